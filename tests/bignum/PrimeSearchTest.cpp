// The sieved search for a probable prime, against GMP: its result is the
// smallest prime at or above the start (mpz_nextprime(start - 1)), it tests
// exactly the odd numbers without a factor among smallPrimes, and it finds
// what the unsieved search (every odd number tested) finds. The seed is
// printed; set BIGNUM_TEST_SEED to replay a run.
#include "bignum/PrimeSearch.h"
#include "bignum/PrimeTest.h"
#include "platform/CRuntime.h"
#include "tests/bignum/GmpOracle.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using oracle::Mpz;
using oracle::testSeed;

BigNumber numberOf(mpz_srcptr v) { return oracle::fromMpz(v); }

// A random odd start of exactly `digits` decimal digits.
void randomOddStart(mpz_t start, oracle::GmpRandom& random, unsigned digits) {
    Mpz low, span;
    mpz_ui_pow_ui(low, 10, digits - 1);
    mpz_mul_ui(span, low, 9);
    mpz_urandomm(start, random, span);
    mpz_add(start, start, low);
    mpz_setbit(start, 0);
}

struct Searched {
    bool found;
    long tests;
};

// searchProbablePrime from `start`, counting the tests; `limit` tests at most.
Searched search(BigNumber& candidate, long limit = -1) {
    long tests = 0;
    const bool found = searchProbablePrime(candidate, [&] {
        if (tests == limit) return false;
        ++tests;
        return true;
    });
    return {found, tests};
}

// Odd numbers from start to end (both odd, inclusive) without a small factor.
long survivorsBetween(mpz_srcptr start, mpz_srcptr end) {
    long count = 0;
    Mpz n;
    for (mpz_set(n, start); mpz_cmp(n, end) <= 0; mpz_add_ui(n, n, 2))
        if (!oracle::hasSmallFactor(n)) ++count;
    return count;
}

// Checks one search from an odd start against GMP: the result, and one test
// per candidate without a small factor up to it.
void expectNextPrime(mpz_srcptr start) {
    SCOPED_TRACE("start " + oracle::decimalOf(start));
    Mpz want;
    mpz_sub_ui(want, start, 1);
    mpz_nextprime(want, want);
    BigNumber candidate = numberOf(start);
    const Searched searched = search(candidate);
    EXPECT_TRUE(searched.found);
    EXPECT_TRUE(oracle::sameValue(candidate, want));
    EXPECT_EQ(searched.tests, survivorsBetween(start, want));
}

TEST(PrimeSearch, SeededThreeHundredDigitStartsFindGmpsNextPrime) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    platform::seedRandomForTests(seed);
    oracle::GmpRandom random(seed);
    for (int i = 0; i < 20; ++i) {
        Mpz start;
        randomOddStart(start, random, 300);
        expectNextPrime(start);
    }
}

// Starts two below a known prime, at it and two above it. The primes: table
// entries (a candidate equal to one is kept, not skipped as a multiple),
// the first prime past the table, Mersenne primes (OEIS A000043), and
// 300-digit primes GMP finds from seeded random points.
TEST(PrimeSearch, StartsBesideAKnownPrime) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    platform::seedRandomForTests(seed);
    std::vector<std::string> primes = {"3", "5", "7", "11", "47", "53", "180497", "180503"};
    for (unsigned exponent : {61u, 127u, 521u, 607u}) {
        Mpz mersenne;
        mpz_setbit(mersenne, exponent);
        mpz_sub_ui(mersenne, mersenne, 1);
        primes.push_back(oracle::decimalOf(mersenne));
    }
    oracle::GmpRandom random(seed);
    for (int i = 0; i < 2; ++i) {
        Mpz prime;
        randomOddStart(prime, random, 300);
        mpz_nextprime(prime, prime);
        primes.push_back(oracle::decimalOf(prime));
    }
    for (const std::string& text : primes) {
        const Mpz prime(text.c_str());
        ASSERT_NE(mpz_probab_prime_p(prime, 30), 0) << text;
        for (long offset : {-2L, 0L, 2L}) {
            Mpz start;
            if (offset < 0) mpz_sub_ui(start, prime, 2);
            else mpz_add_ui(start, prime, static_cast<unsigned long>(offset));
            if (mpz_cmp_ui(start.v, 3) < 0) continue;
            expectNextPrime(start);
        }
    }
}

// The unsieved search as it was: every odd number given the test in turn.
BigNumber unsievedSearch(const BigNumber& start) {
    BigNumber candidate(start);
    while (!isProbablePrime(candidate)) candidate += 2;
    return candidate;
}

TEST(PrimeSearch, SievedAndUnsievedSearchesFindTheSameNumber) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    platform::seedRandomForTests(seed);
    oracle::GmpRandom random(seed + 1);
    for (int i = 0; i < 6; ++i) {
        Mpz start;
        randomOddStart(start, random, 100);
        SCOPED_TRACE("start " + oracle::decimalOf(start));
        const BigNumber unsieved = unsievedSearch(numberOf(start));
        BigNumber sieved = numberOf(start);
        EXPECT_TRUE(search(sieved).found);
        EXPECT_EQ(compare(sieved, unsieved), 0);
    }
}

// When beforeTest refuses, the search stops with the candidate it was
// about to test: the next odd number without a small factor.
TEST(PrimeSearch, StopsAtTheCandidateItWouldTestNext) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    platform::seedRandomForTests(seed);
    oracle::GmpRandom random(seed + 2);
    Mpz start, survivor, prime;
    randomOddStart(start, random, 300);
    mpz_sub_ui(prime, start, 1);
    mpz_nextprime(prime, prime);
    oracle::nextSieveSurvivor(survivor, start);
    for (long limit = 0; limit < 4; ++limit) {
        SCOPED_TRACE("start " + oracle::decimalOf(start) + ", tests allowed " + std::to_string(limit));
        BigNumber candidate = numberOf(start);
        const Searched searched = search(candidate, limit);
        if (mpz_cmp(prime, survivor) < 0) {
            // The prime was among the candidates tested.
            EXPECT_TRUE(searched.found);
            EXPECT_TRUE(oracle::sameValue(candidate, prime));
        } else {
            EXPECT_FALSE(searched.found);
            EXPECT_EQ(searched.tests, limit);
            EXPECT_TRUE(oracle::sameValue(candidate, survivor));
        }
        mpz_add_ui(survivor, survivor, 2);
        oracle::nextSieveSurvivor(survivor, survivor);
    }
}

// The sieve's candidates from a 300-digit start across two window
// boundaries (4096 odd numbers each), against trial division by GMP.
TEST(CandidateSieve, SkipsExactlyTheNumbersWithASmallFactor) {
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    oracle::GmpRandom random(seed + 3);
    Mpz start, n;
    randomOddStart(start, random, 300);
    SCOPED_TRACE("start " + oracle::decimalOf(start));
    bignum::CandidateSieve sieve(numberOf(start));
    long checked = 0;
    for (mpz_set(n, start); checked < 9000; mpz_add_ui(n, n, 2), ++checked) {
        if (oracle::hasSmallFactor(n)) continue;
        ASSERT_TRUE(oracle::sameValue(sieve.current(), n)) << "after " << checked << " odd numbers";
        sieve.advance();
    }
}

// From 3 up to past the table's end the candidates are the odd primes: a
// table prime is kept, every odd composite below 180503^2 has a table factor.
TEST(CandidateSieve, SmallStartsKeepTheTablePrimes) {
    const std::uint32_t limit = 400000;
    std::vector<bool> composite(limit + 1, false);
    for (std::uint64_t i = 2; i * i <= limit; ++i)
        if (!composite[i])
            for (std::uint64_t j = i * i; j <= limit; j += i) composite[j] = true;
    for (long start : {3L, 9L, 49L, 51L, 180491L}) {
        SCOPED_TRACE("start " + std::to_string(start));
        bignum::CandidateSieve sieve{BigNumber(start)};
        for (std::uint32_t n = static_cast<std::uint32_t>(start); n < limit; n += 2) {
            if (composite[n]) continue;
            ASSERT_TRUE(oracle::sameValue(sieve.current(), Mpz(std::to_string(n).c_str()))) << "prime " << n;
            sieve.advance();
        }
    }
}

} // namespace
