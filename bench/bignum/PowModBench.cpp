// Modular exponentiation and the probable-prime test, each beside the same
// computation written with GMP calls. Compare the pairs as ratios.
#include "bignum/BigNumber.h"
#include "bignum/PrimeSearch.h"
#include "bignum/PrimeTest.h"
#include "bignum/SmallPrimes.h"
#include "platform/CRuntime.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char defaultModulus[] =
    "451156535994296893343573670063670073400726197122482160966877367842554940747040635258492425493892985125486139629363"
    "219940957950070398285196179431657301020027315448119627961531542888375103313299853485572236318833037932324872597218"
    "852314958406430957865837903944727833365544271697947264813544622290287616";

// This is both the size of the pool of search starts and the repetition count of the search
// benchmarks, so each repetition gets its own start.
constexpr int searchStarts = 32;

std::string text(const mpz_t v) {
    // mpz_sizeinbase in base 10 may overstate by one digit, and room is added for a sign and the
    // terminator. The resize then cuts the string at the real end.
    std::string out(mpz_sizeinbase(v, 10) + 2, '\0');
    mpz_get_str(&out[0], 10, v);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Operands drawn once from a fixed seed, in both representations.
struct Operands {
    mpz_t modulus, exponent, secretBase, prime, composite;
    std::vector<std::string> starts; // random odd 300-digit search starts
    BigNumber modulusNumber, exponentNumber, secretBaseNumber, primeNumber, compositeNumber;

    Operands() {
        gmp_randstate_t random;
        gmp_randinit_default(random);
        // A fixed seed gives every run the same operands, so results from separate runs stay
        // comparable.
        gmp_randseed_ui(random, 20261212);
        mpz_inits(modulus, exponent, secretBase, prime, composite, nullptr);
        mpz_t low, span, start;
        mpz_inits(low, span, start, nullptr);

        mpz_set_str(modulus, defaultModulus, 10);
        // The exponent is drawn uniformly from 0 up to 10^100 less one.
        mpz_ui_pow_ui(span, 10, 100);
        mpz_urandomm(exponent, random, span);
        mpz_urandomb(secretBase, random, 995);
        // Setting bit 994 of a 995-bit draw makes the base exactly 995 bits long.
        mpz_setbit(secretBase, 994);

        mpz_ui_pow_ui(low, 10, 299);
        // low = 10^299 and span = 9·10^299, so low plus a draw below span is a 300-digit number.
        mpz_mul_ui(span, low, 9);
        mpz_urandomm(prime, random, span);
        mpz_add(prime, prime, low);
        mpz_nextprime(prime, prime);
        // Odd 300-digit draws are repeated until GMP's test with 30 rounds calls one composite.
        // Only odd numbers are used, so a trivial even rejection is never what gets timed.
        do {
            mpz_urandomm(composite, random, span);
            mpz_add(composite, composite, low);
            mpz_setbit(composite, 0);
        } while (mpz_probab_prime_p(composite, 30) != 0);
        for (int i = 0; i < searchStarts; ++i) {
            mpz_urandomm(start, random, span);
            mpz_add(start, start, low);
            mpz_setbit(start, 0);
            starts.push_back(text(start));
        }

        // The BigNumber copies are read from GMP's own decimal text, so both versions work on
        // identical values.
        modulusNumber.setDecimal(text(modulus).c_str());
        exponentNumber.setDecimal(text(exponent).c_str());
        secretBaseNumber.setDecimal(text(secretBase).c_str());
        primeNumber.setDecimal(text(prime).c_str());
        compositeNumber.setDecimal(text(composite).c_str());
        mpz_clears(low, span, start, nullptr);
        gmp_randclear(random);
    }
};

Operands& operands() {
    // This is built on first use, inside the first benchmark that calls operands() but before its
    // timed loop, so the setup work is never timed.
    static Operands values;
    return values;
}

// The probable-prime test written with GMP calls: the same draws, bases,
// decomposition and squaring loop as isProbablePrime.
bool gmpIsProbablePrime(const mpz_t n) {
    // Handles n below 3 and even n: only 2 passes, while 0, 1 and every even n above 2 fail.
    if (mpz_cmp_ui(n, 3) < 0 || mpz_even_p(n)) return mpz_cmp_ui(n, 2) == 0;
    mpz_t nMinusOne, d, x;
    mpz_inits(nMinusOne, d, x, nullptr);
    mpz_sub_ui(nMinusOne, n, 1);
    // s counts the trailing zero bits of n-1 and d is the odd part. For n = 13, n-1 = 12 = 1100 in
    // binary, so s = 2 and d = 3.
    const mp_bitcnt_t s = mpz_scan1(nMinusOne, 0);
    mpz_tdiv_q_2exp(d, nMinusOne, s);
    bool prime = true;
    for (int trial = 0; trial < 8 && prime; ++trial) {
        mpz_set_ui(x, bignum::smallPrimes[bignum::smallPrimeIndex(platform::rand())]);
        // Reducing the small prime mod n and adding one puts the base in 1..n. A base equal to n
        // is 0 mod n and tells nothing, so that trial is skipped.
        mpz_mod(x, x, n);
        mpz_add_ui(x, x, 1);
        if (mpz_cmp(x, n) == 0) continue;
        mpz_powm(x, x, d, n);
        // The trial passes at once when base^d is 1 or n-1. Otherwise up to s-1 squarings look for
        // n-1, and reaching 1 first proves n composite.
        bool passed = mpz_cmp_ui(x, 1) == 0 || mpz_cmp(x, nMinusOne) == 0;
        for (mp_bitcnt_t i = 1; i < s && !passed; ++i) {
            mpz_mul(x, x, x);
            mpz_mod(x, x, n);
            if (mpz_cmp(x, nMinusOne) == 0) passed = true;
            else if (mpz_cmp_ui(x, 1) == 0) break;
        }
        prime = passed;
    }
    mpz_clears(nMinusOne, d, x, nullptr);
    return prime;
}

void PublicValue_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        // x is rebuilt each iteration because powMod is applied to x itself and its result is read
        // from x.words.
        BigNumber x(5);
        x.powMod(o.exponentNumber, o.modulusNumber);
        benchmark::DoNotOptimize(x.words);
    }
}

void PublicValue_Gmp(benchmark::State& state) {
    Operands& o = operands();
    mpz_t x, five;
    mpz_inits(x, five, nullptr);
    mpz_set_ui(five, 5);
    for (auto _ : state) {
        mpz_powm(x, five, o.exponent, o.modulus);
        benchmark::DoNotOptimize(x);
    }
    mpz_clears(x, five, nullptr);
}

void SharedSecret_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        BigNumber x(o.secretBaseNumber);
        x.powMod(o.exponentNumber, o.modulusNumber);
        benchmark::DoNotOptimize(x.words);
    }
}

void SharedSecret_Gmp(benchmark::State& state) {
    Operands& o = operands();
    mpz_t x;
    mpz_init(x);
    for (auto _ : state) {
        mpz_powm(x, o.secretBase, o.exponent, o.modulus);
        benchmark::DoNotOptimize(x);
    }
    mpz_clear(x);
}

// One trial of the probable-prime test at the default modulus' size: a base
// raised to the modulus less one (a 995-bit exponent), modulo the modulus.
void TrialOnDefaultModulus_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    // The exponent is formed once, outside the timed loop.
    const BigNumber exponent = o.modulusNumber - 1;
    for (auto _ : state) {
        BigNumber x(3);
        x.powMod(exponent, o.modulusNumber);
        benchmark::DoNotOptimize(x.words);
    }
}

void TrialOnDefaultModulus_Gmp(benchmark::State& state) {
    Operands& o = operands();
    mpz_t x, three, exponent;
    mpz_inits(x, three, exponent, nullptr);
    mpz_set_ui(three, 3);
    mpz_sub_ui(exponent, o.modulus, 1);
    for (auto _ : state) {
        mpz_powm(x, three, exponent, o.modulus);
        benchmark::DoNotOptimize(x);
    }
    mpz_clears(x, three, exponent, nullptr);
}

void PrimeTestOfPrime_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        // Using the verdict keeps the call from being dropped. A wrong verdict marks the run as
        // errored instead of reporting a time.
        if (!isProbablePrime(o.primeNumber)) state.SkipWithError("prime rejected");
    }
}

void PrimeTestOfPrime_Gmp(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        if (!gmpIsProbablePrime(o.prime)) state.SkipWithError("prime rejected");
    }
}

void PrimeTestOfComposite_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        if (isProbablePrime(o.compositeNumber)) state.SkipWithError("composite accepted");
    }
}

void PrimeTestOfComposite_Gmp(benchmark::State& state) {
    Operands& o = operands();
    for (auto _ : state) {
        if (gmpIsProbablePrime(o.composite)) state.SkipWithError("composite accepted");
    }
}

// The key agreement's search from a random odd 300-digit start: the first
// probable prime at or above it. Each repetition takes the next start, the
// same sequence of starts for both versions; compare the medians (and p90
// and max, since the distance to the next prime varies a lot from start to
// start).
long searchFrom(BigNumber& candidate) {
    long tested = 0;
    // The count of callback calls becomes the "tested" counter. The callback returns true every
    // time.
    searchProbablePrime(candidate, [&tested] {
        ++tested;
        return true;
    });
    return tested;
}

void PrimeSearch_BigNumber(benchmark::State& state) {
    Operands& o = operands();
    static int next = 0;
    // The start is picked before the timed loop, once per call of this function.
    const std::string& start = o.starts[next++ % searchStarts];
    for (auto _ : state) {
        BigNumber candidate;
        // The candidate is rebuilt from text each iteration because the search receives it by
        // reference.
        candidate.setDecimal(start.c_str());
        state.counters["tested"] = static_cast<double>(searchFrom(candidate));
    }
}

// GMP's own next-prime search on the same starts: mpz_nextprime(start - 1)
// is the smallest prime at or above the start.
void PrimeSearch_GmpNextPrime(benchmark::State& state) {
    Operands& o = operands();
    static int next = 0;
    const std::string& start = o.starts[next++ % searchStarts];
    mpz_t below, found;
    mpz_inits(below, found, nullptr);
    mpz_set_str(below, start.c_str(), 10);
    mpz_sub_ui(below, below, 1);
    for (auto _ : state) {
        mpz_nextprime(found, below);
        benchmark::DoNotOptimize(found);
    }
    mpz_clears(below, found, nullptr);
}

// Order statistics of the repetitions beside the mean and median.
double percentile(const std::vector<double>& v, double fraction) {
    std::vector<double> sorted(v);
    std::sort(sorted.begin(), sorted.end());
    // The index is rounded to the nearest rank. With 32 repetitions and fraction 0.9, 0.9·31 + 0.5
    // = 28.4 gives index 28, the 29th smallest.
    const std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}
double p90(const std::vector<double>& v) { return percentile(v, 0.9); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The exponentiation and test pairs run at the library's default iteration counts and are reported
// in milliseconds.
BENCHMARK(PublicValue_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(PublicValue_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(SharedSecret_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(SharedSecret_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeTestOfPrime_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeTestOfPrime_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeTestOfComposite_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeTestOfComposite_Gmp)->Unit(benchmark::kMillisecond);
BENCHMARK(TrialOnDefaultModulus_BigNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(TrialOnDefaultModulus_Gmp)->Unit(benchmark::kMillisecond);
// One iteration per repetition runs each start exactly once. Only the aggregates are printed, with
// p90 and max added to the usual mean, median and deviation.
BENCHMARK(PrimeSearch_BigNumber)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(searchStarts)
    ->ComputeStatistics("p90", p90)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);
// Four iterations per repetition repeat the same start, and the reported time is their average per
// iteration.
BENCHMARK(PrimeSearch_GmpNextPrime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(searchStarts)
    ->ComputeStatistics("p90", p90)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
