// Every BigNumber operation, in every form, against GMP over a table of
// operand sizes around the method thresholds and over special values.
// The seed is printed; set BIGNUM_TEST_SEED to replay a run.
#include "GmpOracle.h"

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bignum::Word;
using oracle::Mpz;
using oracle::sameValue;
using oracle::testSeed;
using oracle::toMpz;

// Random words in shapes that stress carries and the recoding: uniform,
// long runs of ones, sparse bits, runs of zero words.
std::vector<Word> randomWords(std::mt19937& rng, std::size_t n) {
    std::vector<Word> w(n);
    unsigned shape = rng() % 4;
    for (Word& word : w) {
        switch (shape) {
        case 0: word = rng(); break;
        case 1: word = rng() % 8 == 0 ? Word(rng()) : 0xFFFFFFFFu; break;
        case 2: word = rng() % 4 == 0 ? Word(1) << (rng() % 32) : 0u; break;
        default: word = rng() % 3 == 0 ? Word(rng()) : 0u; break;
        }
    }
    if (w.back() == 0) w.back() = rng() | 1u; // keep the requested size
    return w;
}

// A number of n value words with the given sign (magnitude from the words,
// negated when negative).
BigNumber numberOf(const std::vector<Word>& magnitude, bool negative) {
    Mpz v;
    mpz_import(v, magnitude.size(), -1, sizeof(Word), 0, 0, magnitude.data());
    if (negative) mpz_neg(v, v);
    return oracle::fromMpz(v);
}

BigNumber randomNumber(std::mt19937& rng, std::size_t n, bool negative) {
    return numberOf(randomWords(rng, n), negative);
}

// Runs every operation on (x, y) and checks it against GMP.
void checkAllOperations(const BigNumber& x, const BigNumber& y, std::mt19937& rng) {
    Mpz mx, my, want;
    toMpz(mx, x);
    toMpz(my, y);

    // Addition and subtraction at word offsets.
    for (std::uint32_t k : {0u, 1u, 3u}) {
        for (bool subtract : {false, true}) {
            BigNumber a(x);
            a.reserve(std::max(a.length() + 1, y.length() + k + 1) + 1);
            if (subtract)
                bignum::subShifted(a.words, y.words, k);
            else
                bignum::addShifted(a.words, y.words, k);
            mpz_mul_2exp(want, my, 32 * k);
            if (subtract)
                mpz_sub(want, mx, want);
            else
                mpz_add(want, mx, want);
            EXPECT_TRUE(sameValue(a, want)) << (subtract ? "subShifted" : "addShifted") << " k=" << k;
        }
    }

    // One-word operands.
    for (long v : {0L, 1L, -1L, 2147483647L, -2147483647L - 1, long(rng() >> 1), -long(rng() >> 1)}) {
        mpz_sub(want, mx, Mpz(std::to_string(v).c_str()));
        EXPECT_TRUE(sameValue(x - v, want)) << "x - " << v;
        BigNumber a(x);
        a += v;
        mpz_add(want, mx, Mpz(std::to_string(v).c_str()));
        EXPECT_TRUE(sameValue(a, want)) << "x += " << v;
    }

    {
        BigNumber a(x);
        a.negate();
        mpz_neg(want, mx);
        EXPECT_TRUE(sameValue(a, want)) << "negate";
        a = x;
        a >>= 1;
        mpz_fdiv_q_2exp(want, mx, 1);
        EXPECT_TRUE(sameValue(a, want)) << ">>= 1";
    }

    // Products in every argument order and aliasing.
    mpz_mul(want, mx, my);
    {
        BigNumber r;
        multiply(r, x, y);
        EXPECT_TRUE(sameValue(r, want)) << "multiply(r, x, y)";
        multiply(r, y, x);
        EXPECT_TRUE(sameValue(r, want)) << "multiply(r, y, x)";
        r = x;
        multiply(r, r, y);
        EXPECT_TRUE(sameValue(r, want)) << "multiply(x, x, y)";
        r = y;
        multiply(r, x, r);
        EXPECT_TRUE(sameValue(r, want)) << "multiply(y, x, y)";
        r = x;
        multiply(r, r, r);
        Mpz square;
        mpz_mul(square, mx, mx);
        EXPECT_TRUE(sameValue(r, square)) << "multiply(x, x, x)";

        BigNumber addend = randomNumber(rng, 1 + rng() % (x.length() + y.length() + 2), rng() % 2 != 0);
        Mpz sum;
        toMpz(sum, addend);
        mpz_add(sum, sum, want);
        multiplyAdd(addend, x, y);
        EXPECT_TRUE(sameValue(addend, sum)) << "multiplyAdd(r, x, y)";
        r = y;
        multiplyAdd(r, x, r);
        mpz_add(want, want, my);
        EXPECT_TRUE(sameValue(r, want)) << "multiplyAdd(y, x, y)";
    }

    // The general product kernel at word offsets: out +- x * |y| * 2^(32k).
    {
        BigNumber magnitude(y);
        if (magnitude.isNegative()) magnitude.negate();
        Mpz product;
        mpz_abs(product, my);
        mpz_mul(product, product, mx);
        for (std::uint32_t k : {0u, 2u}) {
            for (bool subtract : {false, true}) {
                BigNumber out = randomNumber(rng, 1 + rng() % 40, rng() % 2 != 0);
                Mpz expected;
                toMpz(expected, out);
                mpz_mul_2exp(want, product, 32 * k);
                if (subtract)
                    mpz_sub(expected, expected, want);
                else
                    mpz_add(expected, expected, want);
                out.reserve(std::max(out.length() + 1, x.length() + magnitude.length() + k + 1) + 1);
                if (subtract)
                    bignum::mulSub(out.words, x.words, magnitude.words, k);
                else
                    bignum::mulAdd(out.words, x.words, magnitude.words, k);
                EXPECT_TRUE(sameValue(out, expected)) << (subtract ? "mulSub" : "mulAdd") << " k=" << k;
            }
        }
    }

    // Remainders and quotients (truncating), every method.
    if (mpz_sgn(my.v) != 0) {
        Mpz quotient, remainder;
        mpz_tdiv_qr(quotient, remainder, mx, my);

        BigNumber a(x);
        a %= y;
        EXPECT_TRUE(sameValue(a, remainder)) << "%=";

        BigNumber table(y);
        bignum::buildShiftTable(table);
        EXPECT_EQ(compare(table, y), 0) << "a table still reads as its number";
        a = x;
        bignum::remainderByTable(table, a);
        EXPECT_TRUE(sameValue(a, remainder)) << "remainderByTable";

        a = x;
        bignum::remainderByShifting(y, a);
        EXPECT_TRUE(sameValue(a, remainder)) << "remainderByShifting";

        a = x;
        BigNumber q;
        bignum::divideByTable(table, a, q);
        EXPECT_TRUE(sameValue(a, remainder)) << "divideByTable remainder";
        EXPECT_TRUE(sameValue(q, quotient)) << "divideByTable quotient";
    }

    // Decimal text both ways.
    TextBuffer text;
    std::string want10 = oracle::decimalOf(mx);
    EXPECT_EQ(std::string(x.toDecimal(text)), want10) << "toDecimal";
    BigNumber read;
    read.setDecimal(want10.c_str());
    EXPECT_TRUE(sameValue(read, mx)) << "setDecimal";
}

struct SizeRow {
    std::size_t x, y;
};

// Sizes in words around the method thresholds: bit-serial multipliers (1,
// 2 words), the default block (25, 26), Karatsuba above 100 in both
// operands, slicing of multiplicands above 715 words, the 1.75 cut of
// unbalanced operands (a > 2b - b/4), the table or shifting remainder
// (dividend longer than the divisor by more than 2 words), and a few
// thousand words.
const SizeRow sizeRows[] = {
    {1, 1},      {2, 1},      {2, 2},      {3, 2},     {3, 3},     {5, 3},     {6, 3},
    {25, 25},    {26, 25},    {25, 26},    {40, 2},    {99, 99},   {100, 100}, {101, 100},
    {100, 101},  {101, 101},  {150, 101},  {177, 101}, {178, 101}, {176, 101}, {250, 120},
    {714, 50},   {715, 50},   {716, 50},   {716, 2},   {1431, 7},  {1432, 99}, {714, 714},
    {716, 716},  {716, 409},  {1253, 716}, {2000, 3},  {3000, 1700}, {2600, 2600},
};

TEST(BigNumberDifferential, SizeTableAgainstGmp) {
    std::mt19937 rng(testSeed());
    for (const SizeRow& row : sizeRows) {
        for (int signs = 0; signs < 4; ++signs) {
            BigNumber x = randomNumber(rng, row.x, (signs & 1) != 0);
            BigNumber y = randomNumber(rng, row.y, (signs & 2) != 0);
            SCOPED_TRACE(testing::Message() << "seed " << testSeed() << " sizes " << row.x << "x" << row.y
                                            << " signs " << signs);
            checkAllOperations(x, y, rng);
            if (HasFailure()) return;
        }
    }
}

TEST(BigNumberDifferential, SpecialValuesAgainstGmp) {
    std::mt19937 rng(testSeed() + 1);
    const std::vector<BigNumber> specials = {
        BigNumber(0L),
        BigNumber(1L),
        BigNumber(-1L),
        BigNumber(2147483648L),
        BigNumber(-2147483648L),
        BigNumber(4294967295L),
        numberOf(std::vector<Word>(3, 0xFFFFFFFFu), false),  // all-one words
        numberOf(std::vector<Word>(4, 0xFFFFFFFFu), true),
        numberOf({0x12345678, 0x9ABCDEF0, 0x80000000}, false), // top word 0x80000000
        numberOf({0, 0, 0x80000000}, true),                    // -2^95
        numberOf({0x87654321, 0x0FEDCBA9, 0x11111111, 0xC0000000}, false),
        numberOf({0xFFFFFFFF, 0xC0000000}, true),
        numberOf(std::vector<Word>(120, 0xFFFFFFFFu), false),
        numberOf(std::vector<Word>(730, 0xFFFFFFFFu), true),
    };
    for (std::size_t i = 0; i < specials.size(); ++i) {
        for (std::size_t j = 0; j < specials.size(); ++j) {
            SCOPED_TRACE(testing::Message() << "specials " << i << ", " << j);
            checkAllOperations(specials[i], specials[j], rng);
            if (HasFailure()) return;
        }
    }
}

// The table and bit-serial kernels called directly, at word offsets, on
// operands small enough for every pairing of shapes.
TEST(BigNumberDifferential, TableAndBitSerialKernels) {
    std::mt19937 rng(testSeed() + 2);
    for (std::size_t na : {1u, 2u, 5u, 26u}) {
        for (std::size_t nb : {1u, 2u, 3u, 9u}) {
            for (int round = 0; round < 8; ++round) {
                BigNumber a = randomNumber(rng, na, rng() % 2 != 0);
                std::vector<Word> bWords = randomWords(rng, nb);
                if (round == 0) bWords.back() |= 0xC0000000u; // recoding starts inverted
                if (round == 1) bWords.assign(nb, 0xFFFFFFFFu);
                BigNumber b = numberOf(bWords, false);
                b.words[0] = static_cast<Word>(nb); // a magnitude: every word unsigned
                BigNumber table(a);
                bignum::buildShiftTable(table);
                Mpz ma, mb, product;
                toMpz(ma, a);
                mpz_import(mb, nb, -1, sizeof(Word), 0, 0, bWords.data());
                mpz_mul(product, ma, mb);
                for (std::uint32_t k : {0u, 1u, 4u}) {
                    for (int form = 0; form < 4; ++form) {
                        bool subtract = form % 2 != 0, bits = form >= 2;
                        if (bits && nb > 2) continue; // bit-serial takes at most two words
                        BigNumber out = randomNumber(rng, 1 + rng() % 8, rng() % 2 != 0);
                        Mpz expected, term;
                        toMpz(expected, out);
                        mpz_mul_2exp(term, product, 32 * k);
                        if (subtract)
                            mpz_sub(expected, expected, term);
                        else
                            mpz_add(expected, expected, term);
                        out.reserve(std::max(out.length() + 1, a.length() + std::uint32_t(nb) + k + 1) + 1);
                        if (bits)
                            (subtract ? bignum::mulSubBits : bignum::mulAddBits)(out.words, a.words, b.words, k);
                        else
                            (subtract ? bignum::mulSubTable : bignum::mulAddTable)(out.words, table.words, b.words, k);
                        EXPECT_TRUE(sameValue(out, expected))
                            << (bits ? "bits" : "table") << (subtract ? " sub" : " add") << " sizes " << na << "x"
                            << nb << " k=" << k << " seed " << testSeed();
                    }
                }
            }
        }
    }
}

} // namespace
