// powMod against GMP's mpz_powm, plus the sign rules and the error case.
#include "bignum/BigNumber.h"
#include "bignum/Kernels.h"
#include "tests/bignum/GmpOracle.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using oracle::Mpz;
using oracle::testSeed;

BigNumber number(const char* decimal) { return oracle::fromMpz(Mpz(decimal)); }

// Storage is given back when the result would use less than half of it.
::testing::AssertionResult storageFitted(const BigNumber& x) {
    const std::uint32_t n = x.length();
    const std::uint32_t fitted = static_cast<std::uint32_t>(bignum::blockSize(bignum::requestFor(n)) / 4 - 1);
    if (n < x.capacity / 2 && x.capacity != fitted)
        return ::testing::AssertionFailure() << "length " << n << " in capacity " << x.capacity;
    return ::testing::AssertionSuccess();
}

// Known answers worked out by hand unless marked: the result is the truncating remainder of
// base^exponent by |modulus|, so it takes the base's sign for odd exponents;
// a negative exponent means (1 / base)^|exponent| with an integer quotient.
TEST(PowMod, SignRulesAndSmallCases) {
    struct Case {
        const char* base;
        const char* exponent;
        const char* modulus;
        const char* expected;
    };
    const Case cases[] = {
        {"-2", "3", "5", "-3"},
        {"-2", "2", "5", "4"},
        {"3", "2", "-5", "4"},
        {"-3", "3", "-5", "-2"},
        {"12", "1", "5", "2"},
        {"0", "0", "7", "1"},
        {"0", "5", "7", "0"},
        {"-7", "0", "7", "1"},
        {"9", "0", "1", "0"},
        {"9", "0", "-1", "0"},
        {"-9", "3", "1", "0"},
        {"10", "3", "1000", "0"},
        {"-10", "3", "1000", "0"},
        {"2", "4294967296", "1000000007", "974674403"},  // top word 1, low word 0 (Python pow)
        {"3", "4294967297", "1000000007", "837073382"},  // top word 1, low word 1 (Python pow)
        {"2", "-3", "7", "0"},
        {"0", "-1", "7", "0"},
        {"1", "-3", "7", "1"},
        {"-1", "-3", "7", "-1"},
        {"-1", "-2", "7", "1"},
        {"-1", "-3", "1", "0"},
        {"-4294967296", "2", "4294967311", "225"},       // (-2^32)^2 with a two-word modulus
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " ^ " + c.exponent + " mod " + c.modulus);
        BigNumber x = number(c.base);
        const BigNumber e = number(c.exponent);
        const BigNumber m = number(c.modulus);
        x.powMod(e, m);
        EXPECT_TRUE(oracle::sameValue(x, Mpz(c.expected)));
        EXPECT_TRUE(storageFitted(x));
    }
}

// base^e mod |m| by GMP, with the sign rule applied.
void expectedPower(mpz_t r, const mpz_t base, const mpz_t exponent, const mpz_t modulus) {
    Mpz magnitude, m;
    mpz_abs(magnitude, base);
    mpz_abs(m, modulus);
    mpz_powm(r, magnitude, exponent, m);
    mpz_mod(r, r, m);
    if (mpz_sgn(base) < 0 && mpz_odd_p(exponent)) mpz_neg(r, r);
}

TEST(PowMod, MatchesGmpOnRandomOperands) {
    const unsigned seed = testSeed();
    oracle::GmpRandom random(seed);

    enum Exponent { Zero, One, TopWordOne, Digits100, Digits300 };
    enum Base { BaseZero, BelowModulus, Negative, LongerThanModulus };
    const unsigned moduliWords[] = {1, 2, 3, 32, 33, 100};

    for (unsigned words : moduliWords) {
        for (int exponentKind = Zero; exponentKind <= Digits300; ++exponentKind) {
            // A longer exponent only adds words to the same loop; at 100
            // words it would dominate the run time.
            if (words > 33 && exponentKind == Digits300) continue;
            for (int baseKind = BaseZero; baseKind <= LongerThanModulus; ++baseKind) {
                // Exactly `words` words: the top bit of the magnitude is bit
                // 32 * words - 2, clear of the sign bit. Runs of ones and
                // zeros (rrandomb) stress the carries of the reduction.
                Mpz m, e, b, limit;
                mpz_rrandomb(m.v, random, 32 * words - 1);
                if ((exponentKind + baseKind) % 2 == 1) mpz_neg(m.v, m.v);
                switch (exponentKind) {
                case Zero: mpz_set_ui(e.v, 0); break;
                case One: mpz_set_ui(e.v, 1); break;
                case TopWordOne:
                    mpz_urandomb(e.v, random, 64);
                    mpz_setbit(e.v, 64);
                    break;
                case Digits100:
                case Digits300:
                    mpz_ui_pow_ui(limit.v, 10, exponentKind == Digits100 ? 100 : 300);
                    mpz_urandomm(e.v, random, limit.v);
                    break;
                }
                switch (baseKind) {
                case BaseZero: mpz_set_ui(b.v, 0); break;
                case BelowModulus: mpz_urandomb(b.v, random, 32 * words - 1); break;
                case Negative:
                    mpz_urandomb(b.v, random, 32 * words + 7);
                    mpz_neg(b.v, b.v);
                    break;
                case LongerThanModulus: mpz_urandomb(b.v, random, 32 * (3 * words + 1)); break;
                }

                SCOPED_TRACE("seed " + std::to_string(seed) + ": " + oracle::decimalOf(b.v) + " ^ " +
                             oracle::decimalOf(e.v) + " mod " + oracle::decimalOf(m.v));
                BigNumber x = oracle::fromMpz(b);
                const BigNumber exponent = oracle::fromMpz(e);
                const BigNumber modulus = oracle::fromMpz(m);
                x.powMod(exponent, modulus);
                Mpz expected;
                expectedPower(expected, b, e, m);
                ASSERT_TRUE(oracle::sameValue(x, expected));
                EXPECT_TRUE(storageFitted(x));
                EXPECT_TRUE(oracle::sameValue(exponent, e));
                EXPECT_TRUE(oracle::sameValue(modulus, m));
            }
        }
    }
}

TEST(PowMod, OperandThatIsTheTarget) {
    BigNumber x(7);
    x.powMod(x, BigNumber(10)); // 7^7 = 823543
    EXPECT_TRUE(oracle::sameValue(x, Mpz("3")));
    BigNumber y(123456789);
    y.powMod(BigNumber(2), y);
    EXPECT_TRUE(oracle::sameValue(y, Mpz("0")));
}

TEST(PowMod, ZeroModulusThrowsBeforeAnyChange) {
    // Zero in normal form, and zero stored in three words.
    BigNumber longZero;
    longZero.reserve(3);
    longZero.words[0] = 3;
    longZero.words[1] = longZero.words[2] = longZero.words[3] = 0;
    const BigNumber zeros[] = {BigNumber(0), longZero};
    const char* bases[] = {"0", "12345", "-98765432109876543210"};
    const char* exponents[] = {"0", "3", "-1"};
    for (const BigNumber& zero : zeros) {
        for (const char* base : bases) {
            for (const char* exponent : exponents) {
                BigNumber x = number(base);
                EXPECT_THROW(x.powMod(number(exponent), zero), std::domain_error);
                EXPECT_TRUE(oracle::sameValue(x, Mpz(base)));
            }
        }
    }
}

} // namespace
