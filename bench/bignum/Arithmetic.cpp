// BigNumber against GMP in the same run: products, remainders, the modular
// product of the key agreement's exponentiation, and decimal text. Compare
// each BM_*_BigNumber line with its BM_*_Gmp twin.
#include "bignum/Kernels.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using bignum::Word;

// A positive number of exactly n words whose top word has bit 31 set (the
// normal form then holds a zero sign word above it).
std::vector<Word> randomWords(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Word> w(n);
    for (Word& word : w) word = rng();
    w.back() |= 0x80000000u;
    return w;
}

BigNumber numberOf(const std::vector<Word>& w) {
    BigNumber x;
    x.reserve(static_cast<std::uint32_t>(w.size() + 1));
    for (std::size_t i = 0; i < w.size(); ++i) x.words[i + 1] = w[i];
    x.words[w.size() + 1] = 0;
    x.words[0] = static_cast<Word>(w.size() + 1);
    x.normalize();
    return x;
}

void mpzOf(mpz_t out, const std::vector<Word>& w) { mpz_import(out, w.size(), -1, sizeof(Word), 0, 0, w.data()); }

std::string randomDigits(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(n, '0');
    for (char& c : text) c = static_cast<char>('0' + rng() % 10);
    text[0] = '7';
    return text;
}

void BM_Multiply_BigNumber(benchmark::State& state) {
    std::size_t n = static_cast<std::size_t>(state.range(0));
    BigNumber x = numberOf(randomWords(n, 1)), y = numberOf(randomWords(n, 2)), r;
    for (auto _ : state) {
        multiply(r, x, y);
        benchmark::DoNotOptimize(r.words);
    }
}

void BM_Multiply_Gmp(benchmark::State& state) {
    std::size_t n = static_cast<std::size_t>(state.range(0));
    mpz_t x, y, r;
    mpz_inits(x, y, r, nullptr);
    mpzOf(x, randomWords(n, 1));
    mpzOf(y, randomWords(n, 2));
    for (auto _ : state) {
        mpz_mul(r, x, y);
        benchmark::DoNotOptimize(r->_mp_d);
    }
    mpz_clears(x, y, r, nullptr);
}

// x mod m for a 64-word x and a 32-word m, the operator building the
// divisor's table each time.
void BM_Remainder64By32_BigNumber(benchmark::State& state) {
    BigNumber x = numberOf(randomWords(64, 3)), m = numberOf(randomWords(32, 4)), r;
    for (auto _ : state) {
        r = x;
        r %= m;
        benchmark::DoNotOptimize(r.words);
    }
}

// The same with the divisor's table prepared once, as the exponentiation
// does.
void BM_Remainder64By32Prepared_BigNumber(benchmark::State& state) {
    BigNumber x = numberOf(randomWords(64, 3)), table = numberOf(randomWords(32, 4)), r;
    bignum::buildShiftTable(table);
    for (auto _ : state) {
        r = x;
        bignum::remainderByTable(table, r);
        benchmark::DoNotOptimize(r.words);
    }
}

void BM_Remainder64By32_Gmp(benchmark::State& state) {
    mpz_t x, m, r;
    mpz_inits(x, m, r, nullptr);
    mpzOf(x, randomWords(64, 3));
    mpzOf(m, randomWords(32, 4));
    for (auto _ : state) {
        mpz_tdiv_r(r, x, m);
        benchmark::DoNotOptimize(r->_mp_d);
    }
    mpz_clears(x, m, r, nullptr);
}

// One step of the modular exponentiation: a product of two 32-word numbers
// below the modulus, then its remainder by the modulus' prepared table.
void BM_ModularProduct32_BigNumber(benchmark::State& state) {
    BigNumber table = numberOf(randomWords(32, 5)), x = numberOf(randomWords(32, 6)), y = numberOf(randomWords(32, 7));
    bignum::buildShiftTable(table);
    bignum::remainderByTable(table, x);
    bignum::remainderByTable(table, y);
    BigNumber r;
    for (auto _ : state) {
        multiply(r, x, y);
        bignum::remainderByTable(table, r);
        benchmark::DoNotOptimize(r.words);
    }
}

// The same step as the exponentiation now takes it: in 64-bit lanes with
// the carries resolved once (AVX2 where the machine has it, or the portable
// path with the argument 1).
void BM_ModularProduct32Lanes_BigNumber(benchmark::State& state) {
    BigNumber table = numberOf(randomWords(32, 5)), x = numberOf(randomWords(32, 6)), y = numberOf(randomWords(32, 7));
    bignum::buildShiftTable(table);
    bignum::remainderByTable(table, x);
    bignum::remainderByTable(table, y);
    bignum::LaneModulus::Options options;
    options.portable = state.range(0) != 0;
    bignum::LaneModulus lanes(table, options);
    BigNumber r;
    r.reserve(2 * 33 + 2);
    for (auto _ : state) {
        r = x;
        lanes.multiplyMod(r, y);
        benchmark::DoNotOptimize(r.words);
    }
}

void BM_ModularProduct32_Gmp(benchmark::State& state) {
    mpz_t m, x, y, r;
    mpz_inits(m, x, y, r, nullptr);
    mpzOf(m, randomWords(32, 5));
    mpzOf(x, randomWords(32, 6));
    mpzOf(y, randomWords(32, 7));
    mpz_mod(x, x, m);
    mpz_mod(y, y, m);
    for (auto _ : state) {
        mpz_mul(r, x, y);
        mpz_tdiv_r(r, r, m);
        benchmark::DoNotOptimize(r->_mp_d);
    }
    mpz_clears(m, x, y, r, nullptr);
}

// Reading and printing back a decimal text of the given number of digits.
void BM_DecimalReadPrint_BigNumber(benchmark::State& state) {
    std::string text = randomDigits(static_cast<std::size_t>(state.range(0)), 8);
    BigNumber x;
    TextBuffer out;
    for (auto _ : state) {
        x.setDecimal(text.c_str());
        benchmark::DoNotOptimize(x.toDecimal(out));
    }
}

void BM_DecimalReadPrint_Gmp(benchmark::State& state) {
    std::string text = randomDigits(static_cast<std::size_t>(state.range(0)), 8);
    std::vector<char> out(text.size() + 2);
    mpz_t x;
    mpz_init(x);
    for (auto _ : state) {
        mpz_set_str(x, text.c_str(), 10);
        benchmark::DoNotOptimize(mpz_get_str(out.data(), 10, x));
    }
    mpz_clear(x);
}

BENCHMARK(BM_Multiply_BigNumber)->Arg(32)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Multiply_Gmp)->Arg(32)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Remainder64By32_BigNumber);
BENCHMARK(BM_Remainder64By32Prepared_BigNumber);
BENCHMARK(BM_Remainder64By32_Gmp);
BENCHMARK(BM_ModularProduct32_BigNumber);
BENCHMARK(BM_ModularProduct32Lanes_BigNumber)->Arg(0)->Arg(1);
BENCHMARK(BM_ModularProduct32_Gmp);
BENCHMARK(BM_DecimalReadPrint_BigNumber)->Arg(300)->Arg(100000);
BENCHMARK(BM_DecimalReadPrint_Gmp)->Arg(300)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
