// Boundary cases of decimal text, division and the one-bit operations,
// each checked against a value known independently of the code under test
// (its literal, or GMP).
#include "GmpOracle.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bignum::Word;
using oracle::Mpz;
using oracle::sameValue;

// Word 0 holds the count of value words, and the value words follow it, least significant first.
// This returns just those value words, so a test can compare the exact two's complement layout.
std::vector<Word> valueWords(const BigNumber& x) { return std::vector<Word>(x.words + 1, x.words + 1 + x.words[0]); }

BigNumber decimal(const char* text) {
    BigNumber x;
    x.setDecimal(text);
    return x;
}

std::string print(const BigNumber& x) {
    TextBuffer out;
    return x.toDecimal(out);
}

TEST(BigNumberDecimal, TextsReadAndPrintBack) {
    struct Row {
        const char* text;
        const char* printed; // the value as the usual decimal text
    } rows[] = {
        {"", "0"},
        {"+", "0"},
        {"-", "0"},
        {"-0", "0"},
        {"007", "7"},
        {"-007", "-7"},
        {"+42", "42"},
        {"12abc", "12"},
        {"12\n34", "12"},
        {" 5", "0"},   // no white space is skipped
        {"--5", "0"},
        {"+-5", "0"},
        {"999999999", "999999999"},   // one chunk
        {"1000000000", "1000000000"}, // two chunks, the first of one digit
        {"2147483648", "2147483648"},
        {"4294967296", "4294967296"},
        {"1000000000000000000", "1000000000000000000"}, // an inner chunk of zeros
        {"-1", "-1"},
        {"-1000000000000000000000000000007", "-1000000000000000000000000000007"},
        {"0000000000000000000000000000000000123", "123"},
    };
    for (const Row& row : rows) {
        BigNumber x = decimal(row.text);
        EXPECT_EQ(print(x), row.printed) << '"' << row.text << '"';
        // Comparing through sameValue as well as the printed text also checks normal form: a
        // nonzero length, spare capacity and no redundant sign word. Printing alone would not show
        // these.
        EXPECT_TRUE(sameValue(x, Mpz(row.printed))) << '"' << row.text << '"';
    }
    // The row table cannot hold a null pointer, so it is tested here: a nonzero value must become
    // zero.
    BigNumber x(5);
    x.setDecimal(nullptr);
    EXPECT_TRUE(x.isZero());
}

TEST(BigNumberDecimal, WordsOfTheLimits) {
    // Bit 31 of 0x80000000 would read as negative, so +2^31 needs a zero sign word. The value
    // -2^31 fits in the single word 0x80000000. The same holds for 0xFFFFFFFF against -1.
    EXPECT_EQ(valueWords(decimal("2147483648")), (std::vector<Word>{0x80000000, 0}));
    EXPECT_EQ(valueWords(decimal("-2147483648")), (std::vector<Word>{0x80000000}));
    EXPECT_EQ(valueWords(decimal("4294967295")), (std::vector<Word>{0xFFFFFFFF, 0}));
    EXPECT_EQ(valueWords(decimal("-1")), (std::vector<Word>{0xFFFFFFFF}));
}

TEST(BigNumberDecimal, DefaultModulusRoundTrip) {
    const char* modulus =
        "451156535994296893343573670063670073400726197122482160966877367842554940747040635258492425493892985125"
        "486139629363219940957950070398285196179431657301020027315448119627961531542888375103313299853485572236"
        "318833037932324872597218852314958406430957865837903944727833365544271697947264813544622290287616";
    // Guards the literal, which is split over three strings, against a lost or doubled piece.
    ASSERT_EQ(std::strlen(modulus), 300u);
    BigNumber x = decimal(modulus);
    EXPECT_TRUE(sameValue(x, Mpz(modulus)));
    EXPECT_EQ(print(x), modulus);
}

// Lengths around the conversion levels, up to texts whose top level is 9 or
// more (a level-9 power has 9 * 2^9 = 4608 digits).
TEST(BigNumberDecimal, LongRoundTrips) {
    // A fixed seed, not testSeed(), so these lengths always get the same digits.
    std::mt19937 rng(20261212);
    // 17 to 19 straddle two 9-digit chunks and 36 to 37 four chunks. 4607 to 4609 straddle the
    // level-9 power. 9217 is 2 * 4608 + 1 and 41473 is 9 * 4608 + 1.
    for (std::size_t digits : {17u, 18u, 19u, 36u, 37u, 4607u, 4608u, 4609u, 9217u, 41473u}) {
        std::string text(digits, '0');
        for (char& c : text) c = static_cast<char>('0' + rng() % 10);
        // A nonzero first digit keeps the printed text equal to the input, since leading zeros are
        // dropped on output.
        text[0] = '9';
        text[digits / 2] = '0'; // some zero chunks inside
        for (std::string signedText : {text, "-" + text}) {
            BigNumber x = decimal(signedText.c_str());
            EXPECT_TRUE(sameValue(x, Mpz(signedText.c_str()))) << digits << " digits";
            EXPECT_EQ(print(x), signedText) << digits << " digits";
        }
    }
}

TEST(BigNumberDivision, TruncatingRemainders) {
    struct Row {
        const char *x, *m, *remainder;
    } rows[] = {
        {"7", "2", "1"},
        {"-7", "2", "-1"},
        {"7", "-2", "1"},
        {"-7", "-2", "-1"},
        {"18446744073709551616", "2", "0"}, // 2^64
        {"12345", "123456789012345678901234567890", "12345"},
        {"-12345", "123456789012345678901234567890", "-12345"},
        {"-2147483648", "2147483648", "0"},
        {"2147483648", "-2147483648", "0"},
    };
    for (const Row& row : rows) {
        BigNumber x = decimal(row.x);
        x %= decimal(row.m);
        // Remainders truncate, so they take the dividend's sign: -7 % 2 is -1 and 7 % -2 is 1.
        EXPECT_EQ(print(x), row.remainder) << row.x << " % " << row.m;
    }
    EXPECT_EQ(print(decimal("-7") % 2L), "-1");
    EXPECT_EQ(print(decimal("98765432109876543210987") % 2L), "1");
    BigNumber self = decimal("123456789123456789123456789");
    const BigNumber& alias = self; // the same object on both sides
    // Dividend and divisor are one object here, and x % x must still come out as zero.
    self %= alias;
    EXPECT_TRUE(self.isZero());
}

// A dividend longer than the divisor by 2 words takes the shifting method,
// by 3 words the table method; both agree with GMP.
TEST(BigNumberDivision, MethodBoundary) {
    std::mt19937 rng(7);
    for (std::size_t extra : {2u, 3u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Word> divisor(5), dividend(5 + extra);
            for (Word& w : divisor) w = rng();
            for (Word& w : dividend) w = rng();
            // Clearing bit 31 of each top word keeps both values positive at exactly the word
            // counts built. The assertion below relies on this.
            divisor.back() &= 0x7FFFFFFF;
            dividend.back() &= 0x7FFFFFFF;
            Mpz mx, mm, want;
            // Order -1, native endianness and no nails read the words least significant first, the
            // same layout as BigNumber.
            mpz_import(mx, dividend.size(), -1, sizeof(Word), 0, 0, dividend.data());
            mpz_import(mm, divisor.size(), -1, sizeof(Word), 0, 0, divisor.data());
            if (round % 2 != 0) mpz_neg(mx, mx);
            // mpz_tdiv_r truncates like %=, so its remainder has the dividend's sign even on odd
            // rounds, where the dividend is negative.
            mpz_tdiv_r(want, mx, mm);
            BigNumber x = oracle::fromMpz(mx);
            ASSERT_EQ(x.length(), 5 + extra);
            x %= oracle::fromMpz(mm);
            EXPECT_TRUE(sameValue(x, want)) << "extra words " << extra;
        }
    }
}

TEST(BigNumberDivision, QuotientByTable) {
    BigNumber table = decimal("1000000000");
    // buildShiftTable turns the divisor into a table in place. divideByTable then leaves the
    // quotient in q and the remainder in x: (10^18 + 5) / 10^9 gives 10^9 rem 5.
    bignum::buildShiftTable(table);
    BigNumber x = decimal("1000000000000000005"), q;
    bignum::divideByTable(table, x, q);
    EXPECT_EQ(print(q), "1000000000");
    EXPECT_EQ(print(x), "5");

    // A quotient whose top word has bit 31 set stays non-negative.
    BigNumber one(1L);
    bignum::buildShiftTable(one);
    x = decimal("18446744069414584320"); // 0xFFFFFFFF00000000
    bignum::divideByTable(one, x, q);
    EXPECT_EQ(print(q), "18446744069414584320");
    // The top word 0xFFFFFFFF has bit 31 set, so a zero sign word must follow it for the quotient
    // to stay positive.
    EXPECT_EQ(valueWords(q), (std::vector<Word>{0, 0xFFFFFFFF, 0}));
    EXPECT_TRUE(x.isZero());

    // Signs: the quotient truncates toward zero.
    BigNumber negativeTable = decimal("-7");
    bignum::buildShiftTable(negativeTable);
    x = decimal("100");
    bignum::divideByTable(negativeTable, x, q);
    // 100 / -7 truncates to -14, and -14 * -7 = 98 leaves the remainder 2, which has the
    // dividend's sign.
    EXPECT_EQ(print(q), "-14");
    EXPECT_EQ(print(x), "2");
}

TEST(BigNumberDivision, ZeroDivisorThrowsAndLeavesTheDividend) {
    const char* dividendText = "-98765432109876543210987654321098765432109876543210";
    BigNumber zero;
    BigNumber zeroTable;
    // Building a table from zero must not throw. It sits outside EXPECT_THROW, so only the
    // division may raise the error.
    bignum::buildShiftTable(zeroTable);
    BigNumber unnormalisedZero;
    unnormalisedZero.reserve(3);
    // Three zero words give a zero that is not in normal form. A divisor must be seen as zero by
    // its value, not by its length.
    unnormalisedZero.words[0] = 3;
    unnormalisedZero.words[1] = unnormalisedZero.words[2] = unnormalisedZero.words[3] = 0;

    struct Form {
        const char* name;
        void (*run)(BigNumber& x, BigNumber& q, const BigNumber& zero, const BigNumber& zeroTable);
    } forms[] = {
        {"%=", [](BigNumber& x, BigNumber&, const BigNumber& z, const BigNumber&) { x %= z; }},
        {"% 0L", [](BigNumber& x, BigNumber& q, const BigNumber&, const BigNumber&) { q = x % 0L; }},
        {"remainderByTable",
         [](BigNumber& x, BigNumber&, const BigNumber&, const BigNumber& t) { bignum::remainderByTable(t, x); }},
        {"divideByTable",
         [](BigNumber& x, BigNumber& q, const BigNumber&, const BigNumber& t) { bignum::divideByTable(t, x, q); }},
        {"remainderByShifting",
         [](BigNumber& x, BigNumber&, const BigNumber& z, const BigNumber&) { bignum::remainderByShifting(z, x); }},
    };
    for (const Form& form : forms) {
        for (const BigNumber* divisor : {&zero, &unnormalisedZero}) {
            // q starts at 77 and x's words are recorded, so any write to either before the throw
            // shows as a failure.
            BigNumber x = decimal(dividendText), q(77L);
            std::vector<Word> before = valueWords(x);
            EXPECT_THROW(form.run(x, q, *divisor, zeroTable), std::domain_error) << form.name;
            EXPECT_EQ(valueWords(x), before) << form.name;
            // The quotient keeps its earlier value even for forms that would assign to it.
            EXPECT_EQ(print(q), "77") << form.name;
        }
    }
}

TEST(BigNumberArithmetic, SignBoundaries) {
    BigNumber x = decimal("-2147483648");
    x.negate();
    // Negating -2^31 gives +2^31, which needs a zero sign word. Negating back must drop that word
    // again.
    EXPECT_EQ(valueWords(x), (std::vector<Word>{0x80000000, 0}));
    x.negate();
    EXPECT_EQ(valueWords(x), (std::vector<Word>{0x80000000}));

    BigNumber square;
    multiply(square, x, x);
    // (-2^31)^2 = 2^62, a positive product of two negative factors.
    EXPECT_EQ(print(square), "4611686018427387904"); // 2^62

    struct Shift {
        const char* value;
        int bits;
        const char* shifted; // floor(value / 2^bits)
    } shifts[] = {
        {"-1", 1, "-1"},
        {"-3", 1, "-2"},
        {"4294967296", 1, "2147483648"},
        {"-4294967296", 1, "-2147483648"},
        {"-18446744073709551617", 40, "-16777217"},
        {"18446744073709551617", 200, "0"},
        {"-18446744073709551617", 200, "-1"},
        {"12345", 0, "12345"},
    };
    for (const Shift& row : shifts) {
        BigNumber y = decimal(row.value);
        y >>= row.bits;
        EXPECT_EQ(print(y), row.shifted) << row.value << " >> " << row.bits;
        EXPECT_TRUE(sameValue(y, Mpz(row.shifted)));
    }
    BigNumber twoTo32 = decimal("4294967296");
    twoTo32 >>= 1;
    // 2^32 >> 1 = 2^31 keeps two words, because 0x80000000 alone would read as negative.
    EXPECT_EQ(valueWords(twoTo32), (std::vector<Word>{0x80000000, 0}));
}

} // namespace
