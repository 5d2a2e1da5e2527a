// The probable-prime test and its table of bases. GMP is the oracle: for a
// seeded sequence of draws it replays the trials with mpz_powm, so each
// answer is checked against the bases actually drawn.
#include "bignum/PrimeTest.h"
#include "bignum/SmallPrimes.h"
#include "platform/CRuntime.h"
#include "tests/bignum/GmpOracle.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using oracle::Mpz;
using oracle::testSeed;
using bignum::smallPrimeCount;
using bignum::smallPrimeIndex;
using bignum::smallPrimes;

const char defaultModulus[] =
    "451156535994296893343573670063670073400726197122482160966877367842554940747040635258492425493892985125486139629363"
    "219940957950070398285196179431657301020027315448119627961531542888375103313299853485572236318833037932324872597218"
    "852314958406430957865837903944727833365544271697947264813544622290287616";

// The expected table is rebuilt with a sieve of Eratosthenes up to 180497, the largest entry, and
// 49 is pushed right after 47, so the table must be exactly the primes up to 180497 plus that
// single composite, with smallPrimeCount entries.
TEST(SmallPrimes, IsTheSieveWith49After47) {
    const std::uint32_t limit = 180497;
    std::vector<bool> composite(limit + 1, false);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 2; i <= limit; ++i) {
        if (composite[i]) continue;
        expected.push_back(i);
        if (i == 47) expected.push_back(49);
        // Marking starts at i*i, computed in 64 bits because 180497 squared is about 3.3e10 and
        // would overflow a 32-bit product.
        for (std::uint64_t j = std::uint64_t(i) * i; j <= limit; j += i) composite[j] = true;
    }
    ASSERT_EQ(expected.size(), std::size_t(smallPrimeCount));
    for (int i = 0; i < smallPrimeCount; ++i) ASSERT_EQ(smallPrimes[i], expected[i]) << "entry " << i;
}

// Draws outside 0..32767 are clamped too, so -1 maps to index 0 and 40000 to the top index. Worked
// value: 16384 * 16384 / 32767 = 8192.25, floored to 8192.
TEST(SmallPrimes, DrawToIndex) {
    struct Case {
        int draw;
        int index;
    };
    // floor(draw * 16384 / 32767); the top draw is kept inside the table.
    const Case cases[] = {{0, 0},         {1, 0},         {2, 1},         {16383, 8191}, {16384, 8192},
                          {32765, 16382}, {32766, 16383}, {32767, 16383}, {-1, 0},       {40000, 16383}};
    for (const Case& c : cases) EXPECT_EQ(smallPrimeIndex(c.draw), c.index) << "draw " << c.draw;
}

// The answer of 8 trials for odd n >= 3 under the given draws: a base that is
// a multiple of n proves nothing and its trial passes.
bool replayedAnswer(const mpz_t n, const std::vector<int>& draws) {
    // Negatives, 0, 1 and every even number are composite here, and 2 is the only prime among
    // them.
    if (mpz_cmp_ui(n, 3) < 0 || mpz_even_p(n)) return mpz_cmp_ui(n, 2) == 0;
    Mpz nMinusOne, d, a, x;
    mpz_sub_ui(nMinusOne.v, n, 1);
    // n - 1 is split as 2^s * d with d odd; mpz_scan1 gives s as the index of the lowest set bit.
    const mp_bitcnt_t s = mpz_scan1(nMinusOne.v, 0);
    mpz_tdiv_q_2exp(d.v, nMinusOne.v, s);
    for (int draw : draws) {
        // The base is the table prime reduced mod n plus one, so it lies in 1..n. For n = 3 and
        // the prime 5, 5 mod 3 = 2 gives base 3 = n and the trial is skipped.
        mpz_set_ui(a.v, smallPrimes[smallPrimeIndex(draw)]);
        mpz_mod(a.v, a.v, n);
        mpz_add_ui(a.v, a.v, 1);
        // A prime that is a multiple of n gives base 1 instead, and that trial passes through x =
        // 1.
        if (mpz_cmp(a.v, n) == 0) continue;
        mpz_powm(x.v, a.v, d.v, n);
        // The strong test passes when a^d is 1 or n - 1, or when one of the next s - 1 squarings
        // reaches n - 1.
        bool passed = mpz_cmp_ui(x.v, 1) == 0 || mpz_cmp(x.v, nMinusOne.v) == 0;
        for (mp_bitcnt_t i = 1; i < s && !passed; ++i) {
            mpz_powm_ui(x.v, x.v, 2, n);
            passed = mpz_cmp(x.v, nMinusOne.v) == 0;
        }
        // One failing trial proves n composite; only when all 8 trials pass is the answer true.
        if (!passed) return false;
    }
    return true;
}

// isProbablePrime(n) under the seed, against the GMP replay of the same draws.
struct Checked {
    bool actual;
    bool replayed;
};

// The generator is seeded twice, once to record the 8 draws and once before isProbablePrime, so
// both start from the same draw sequence.
Checked checkUnderSeed(const std::string& decimal, unsigned seed) {
    Mpz n(decimal.c_str());
    BigNumber x = oracle::fromMpz(n);
    platform::seedRandomForTests(seed);
    std::vector<int> draws;
    for (int i = 0; i < 8; ++i) draws.push_back(platform::rand());
    platform::seedRandomForTests(seed);
    Checked result{isProbablePrime(x), replayedAnswer(n.v, draws)};
    // The check also makes sure the test leaves its argument unchanged.
    EXPECT_TRUE(oracle::sameValue(x, n)) << "n changed";
    return result;
}

TEST(IsProbablePrime, KnownNumbers) {
    enum Answer { Prime, Composite, ByDraws };
    struct Case {
        const char* n;
        Answer answer;
        const char* note;
    };
    const Case cases[] = {
        {"-7", Composite, "negative"},
        {"0", Composite, "zero"},
        {"1", Composite, "one"},
        {"2", Prime, "the even prime"},
        {"4", Composite, "even"},
        {defaultModulus, Composite, "even 300-digit default modulus of the key agreement"},
        {"3", Prime, "bases of 3 are often multiples of 3"},
        {"5", Prime, "small prime"},
        {"7", Prime, "small prime"},
        {"9", ByDraws, "8 is a strong liar"},
        {"15", ByDraws, "small composite"},
        {"180497", Prime, "the largest table entry"},
        {"1000003", Prime, "3 mod 4, s = 1"},
        {"1000033", Prime, "1 mod 4, s = 5"},
        {"1000036000099", Composite, "1000003 * 1000033, no table base is a liar"},
        {"2147483647", Prime, "2^31 - 1"},
        {"2305843009213693951", Prime, "2^61 - 1"},
        {"170141183460469231731687303715884105727", Prime, "2^127 - 1"},
        {"561", Composite, "Carmichael number (OEIS A002997)"},
        {"41041", Composite, "Carmichael number (OEIS A002997)"},
        {"825265", Composite, "Carmichael number (OEIS A002997)"},
        {"321197185", Composite, "Carmichael number (OEIS A002997)"},
        {"3215031751", Composite, "strong pseudoprime to bases 2, 3, 5, 7 (OEIS A014233)"},
        {"3825123056546413051", Composite, "strong pseudoprime to the primes up to 31 (OEIS A014233)"},
        {"318665857834031151167461", Composite, "strong pseudoprime to the primes up to 37 (OEIS A014233)"},
        {"3317044064679887385961981", Composite, "strong pseudoprime to the primes up to 41 (OEIS A014233)"},
    };
    // Each case runs under four consecutive seeds, so the trials see different draws.
    const unsigned seed = testSeed();
    for (const Case& c : cases) {
        for (unsigned round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.n) + " (" + c.note + "), seed " + std::to_string(seed + round));
            const Checked checked = checkUnderSeed(c.n, seed + round);
            // For cases with a known answer, the replay must agree first; otherwise the drawn
            // bases would all be strong liars and comparing against the replay would prove
            // nothing. ByDraws cases compare only the test with the replay.
            if (c.answer != ByDraws) {
                ASSERT_EQ(checked.replayed, c.answer == Prime) << "the drawn bases are all strong liars";
            }
            EXPECT_EQ(checked.actual, checked.replayed);
        }
    }
}

// The primes come from mpz_nextprime at random points at or above 10^299. The composites are odd
// 300-digit draws that GMP reports as definitely composite.
TEST(IsProbablePrime, RandomPrimesPassAndRandomOddCompositesFail) {
    const unsigned seed = testSeed();
    oracle::GmpRandom random(seed);
    Mpz low, span, n;
    mpz_ui_pow_ui(low.v, 10, 299);
    mpz_mul_ui(span.v, low.v, 9);

    for (int i = 0; i < 2; ++i) {
        mpz_urandomm(n.v, random, span.v);
        mpz_add(n.v, n.v, low.v);
        mpz_nextprime(n.v, n.v);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", prime " + oracle::decimalOf(n.v));
        const Checked checked = checkUnderSeed(oracle::decimalOf(n.v), seed + i);
        EXPECT_TRUE(checked.actual);
    }
    for (int found = 0; found < 6;) {
        mpz_urandomm(n.v, random, span.v);
        mpz_add(n.v, n.v, low.v);
        mpz_setbit(n.v, 0);
        // mpz_probab_prime_p returns 0 only for a certain composite, so any draw it calls prime or
        // probably prime is drawn again.
        if (mpz_probab_prime_p(n.v, 30) != 0) continue;
        ++found;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", composite " + oracle::decimalOf(n.v));
        const Checked checked = checkUnderSeed(oracle::decimalOf(n.v), seed + found);
        EXPECT_FALSE(checked.actual);
        EXPECT_FALSE(checked.replayed);
    }
}

} // namespace
