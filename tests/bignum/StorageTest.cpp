// Storage policy, normal form and comparison of BigNumber.
#include "bignum/Kernels.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using bignum::Word;

// The words are stored as given, low word first, with words[0] holding their count and no
// normalization, so tests can build forms that are not normal.
BigNumber fromWords(std::initializer_list<Word> value) {
    BigNumber x;
    x.reserve(static_cast<std::uint32_t>(value.size()));
    x.words[0] = static_cast<Word>(value.size());
    std::uint32_t i = 1;
    for (Word w : value) x.words[i++] = w;
    return x;
}

// Copies only the value words, words[1] through words[words[0]], leaving out the length word.
std::vector<Word> valueWords(const BigNumber& x) {
    return std::vector<Word>(x.words + 1, x.words + 1 + x.words[0]);
}

// A block of 104 bytes holds 26 words; with one word taken for the length, that gives the capacity
// of 25 seen below. 216 bytes give 53.
TEST(BigNumberStorage, BlockSizesFollowThePolicy) {
    struct Row {
        std::size_t request, size;
    } rows[] = {
        {0, 104},     {104, 104},   {105, 216},   {216, 216},   {217, 328},
        {329, 664},   {665, 1000},  {1001, 2008}, {2009, 3016}, {3017, 6040},
        {6041, 9064}, {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Row& row : rows) EXPECT_EQ(bignum::blockSize(row.request), row.size) << row.request;
}

TEST(BigNumberStorage, CapacityAlwaysExceedsTheLength) {
    BigNumber x;
    EXPECT_EQ(x.capacity, 25u);
    EXPECT_TRUE(x.isZero());
    // A 25-word value needs a spare word, so the block grows to 216 bytes.
    std::vector<Word> value(25, 0x12345678);
    BigNumber y;
    y.reserve(25);
    y.words[0] = 25;
    for (int i = 0; i < 25; ++i) y.words[i + 1] = value[i];
    x = y;
    EXPECT_EQ(x.capacity, 53u);
    EXPECT_EQ(valueWords(x), value);
    // Cutting the length to one word lets shrinkToFit go back to the smallest block, and the low
    // word survives.
    x.words[0] = 1;
    x.shrinkToFit();
    EXPECT_EQ(x.capacity, 25u);
    EXPECT_EQ(x.words[1], 0x12345678u);
}

// The normal form is the shortest two's complement form. 2^31 needs a zero top word to stay
// positive, while -2^31 fits in one word.
TEST(BigNumberStorage, NormalForms) {
    struct Row {
        long long value;
        std::vector<Word> words;
    } rows[] = {
        {0, {0}},
        {-1, {0xFFFFFFFF}},
        {2147483648LL, {0x80000000, 0}},
        {-2147483648LL, {0x80000000}},
        {4294967295LL, {0xFFFFFFFF, 0}},
        {-4294967296LL, {0, 0xFFFFFFFF}},
    };
    for (const Row& row : rows) EXPECT_EQ(valueWords(BigNumber(long(row.value))), row.words) << row.value;

    struct Raw {
        std::vector<Word> stored, normal;
    } raws[] = {
        {{5, 0, 0}, {5}},
        {{0xFFFFFFFB, 0xFFFFFFFF}, {0xFFFFFFFB}},
        {{}, {0}},
        {{0x80000000, 0, 0}, {0x80000000, 0}},
        {{0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0x7FFFFFFF, 0xFFFFFFFF}},
    };
    for (const Raw& raw : raws) {
        BigNumber x;
        x.reserve(static_cast<std::uint32_t>(raw.stored.size()));
        x.words[0] = static_cast<Word>(raw.stored.size());
        for (std::size_t i = 0; i < raw.stored.size(); ++i) x.words[i + 1] = raw.stored[i];
        x.normalize();
        EXPECT_EQ(valueWords(x), raw.normal);
    }
}

// Shorter operands are compared as if sign-extended, so {3, 0, 0} equals {3}, and two all-ones
// words equal one all-ones word (both -1). Each row is also checked reversed for a negated result.
TEST(BigNumberStorage, CompareAcrossLengths) {
    struct Row {
        BigNumber a, b;
        int expected;
    } rows[] = {
        {fromWords({5, 0}), fromWords({7}), -1},
        {fromWords({0x80000000, 0}), fromWords({0x80000000}), 1},
        {fromWords({3, 0, 0}), fromWords({3}), 0},
        {fromWords({0xFFFFFFFF, 0xFFFFFFFF}), fromWords({0xFFFFFFFF}), 0},
        {fromWords({0, 1}), fromWords({0xFFFFFFFF, 0}), 1},
        {fromWords({0, 0xFFFFFFFF}), fromWords({0xFFFFFFFF}), -1},
        {fromWords({}), fromWords({0, 0}), 0},
        {fromWords({}), fromWords({0xFFFFFFFF}), 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(compare(row.a, row.b), row.expected);
        EXPECT_EQ(compare(row.b, row.a), -row.expected);
    }
}

// swap exchanges the blocks, not their words. giveBack takes the block out of scratch, and the
// next PooledNumber receives that same block with its grown capacity.
TEST(BigNumberStorage, PoolRecyclesBlocksAndSwapExchangesThem) {
    BigNumber a(7), b(-9);
    Word* blockA = a.words;
    swap(a, b);
    EXPECT_EQ(b.words, blockA);
    EXPECT_EQ(compare(a, BigNumber(-9)), 0);

    BigNumber scratch = bignum::temporaryPool.take();
    scratch.reserve(1000);
    Word* block = scratch.words;
    bignum::temporaryPool.giveBack(scratch);
    EXPECT_EQ(scratch.words, nullptr);
    {
        bignum::PooledNumber again;
        EXPECT_EQ(again->words, block);
        EXPECT_GT(again->capacity, 1000u);
    }
}

// Sign bits are not counted: a negative value gives the bit length of its complement, so -1 gives
// 0, -2 gives 1 and -2^31 gives 31.
TEST(BigNumberStorage, BitLength) {
    struct Row {
        long value;
        std::uint32_t bits;
    } rows[] = {{0, 0}, {-1, 0}, {1, 1}, {-2, 1}, {2147483647, 31}, {-2147483647L - 1, 31}, {4294967295L, 32}};
    for (const Row& row : rows) EXPECT_EQ(BigNumber(row.value).bitLength(), row.bits) << row.value;
}

} // namespace
