// Storage blocks, their size policy, the scratch pool, construction,
// copying, normalisation and comparison.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include "platform/CRuntime.h"

#include <cstdlib>
#include <cstring>

namespace bignum {

// Freed scratch blocks are kept here as a stack: take pops the most recently returned block and
// giveBack pushes one, so blocks are reused without new allocation.
TemporaryPool temporaryPool;

namespace {

constexpr std::size_t alignment = 16;
// The first size blockSize hands out; capacityOf gives it 104 / 4 - 1 = 25 value words.
constexpr std::size_t smallestBlock = 104;
constexpr std::size_t largestBlock = 0x7FFFFFFF;

// Resizes a block, keeping its contents and zeroing the added bytes.
// Storage exhaustion is not reported to callers: it ends the process.
void* resizeBlock(void* block, std::size_t oldSize, std::size_t newSize) {
    // Sizes beyond this limit end the process, as a failed allocation does.
    if (newSize > 0x7FFFFFEF - alignment) std::abort();
    void* moved = platform::alignedRealloc(block, newSize, alignment);
    if (moved == nullptr) std::abort();
    if (newSize > oldSize)
        std::memset(static_cast<char*>(moved) + oldSize, 0, newSize - oldSize);
    return moved;
}

// One word of the block holds the length, so a 104-byte block has 25 value words.
std::uint32_t capacityOf(std::size_t size) { return static_cast<std::uint32_t>(size / 4 - 1); }

} // namespace

// Sizes alternate between doubling and growing by half, both applied to size + 8: 104, 216, 328,
// 664 and so on. A growth that would reach 2^31 gives largestBlock.
std::size_t blockSize(std::size_t request) {
    std::size_t size = smallestBlock;
    bool doubling = true;
    while (size < request) {
        std::size_t grown = doubling ? (size + 8) * 2 : (size + 8) + (size + 8) / 2;
        if (grown >= (std::size_t(1) << 31)) return largestBlock;
        size = grown - 8;
        doubling = !doubling;
    }
    return size;
}

// Bytes for the length word, valueWords value words and one spare word, so the capacity that
// results is above valueWords, as reserve requires.
std::size_t requestFor(std::uint32_t valueWords) {
    if (valueWords >= 0x1FFFFFFE) return largestBlock;
    return 4 * std::size_t(valueWords) + 8;
}

// An empty pool gives a number with no block; callers must reserve before using it.
BigNumber TemporaryPool::take() {
    if (count == 0) return BigNumber(nullptr, 0);
    --count;
    return BigNumber(entries[count].words, entries[count].capacity);
}

// The number is left without a block, so its destructor frees nothing that the pool still holds.
void TemporaryPool::giveBack(BigNumber& number) {
    if (number.words == nullptr) return;
    if (count == room) {
        // Grows by the size policy, room for the entries plus two.
        std::size_t size = blockSize(sizeof(Entry) * (count + 2));
        entries = static_cast<Entry*>(resizeBlock(entries, room * sizeof(Entry), size));
        room = size / sizeof(Entry);
    }
    entries[count++] = Entry{number.words, number.capacity};
    number.words = nullptr;
    number.capacity = 0;
}

TemporaryPool::~TemporaryPool() {
    for (std::size_t i = 0; i < count; ++i) platform::alignedFree(entries[i].words);
    platform::alignedFree(entries);
    entries = nullptr;
    count = room = 0;
}

// Returns the index of the lowest nonzero value word, or 1 when every word is zero.
std::uint32_t firstActiveWord(const Word* block) {
    std::uint32_t n = block[0];
    for (std::uint32_t i = 1; i <= n; ++i)
        if (block[i] != 0) return i;
    return 1;
}

bool isZeroBlock(const Word* block) {
    for (std::uint32_t i = 1; i <= block[0]; ++i)
        if (block[i] != 0) return false;
    return true;
}

// A length of 0 is read as the value 0 in one word.
std::uint32_t normalizeBlock(Word* a) {
    std::uint32_t n = a[0];
    if (n == 0) {
        a[1] = 0;
        n = 1;
    }
    // A top word equal to the sign word of the word below adds nothing to the value. For example,
    // [3, 5, 0, 0] shrinks to [1, 5].
    while (n > 1) {
        Word extension = loops::signOf(a[n - 1]);
        if (a[n] != extension) break;
        --n;
    }
    a[0] = n;
    return n;
}

// The 64-bit two's complement is stored in two words and then trimmed, so 5 takes one word. The
// block needs room for two value words, which the smallest block has.
void storeLong(Word* block, long v) {
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    block[0] = 2;
    block[1] = static_cast<Word>(bits);
    block[2] = static_cast<Word>(bits >> 32);
    normalizeBlock(block);
}

// memmove copies the length word and n value words, and lets target and source overlap.
void copyBlock(Word* target, const Word* source) {
    std::memmove(target, source, (std::size_t(source[0]) + 1) * sizeof(Word));
}

} // namespace bignum

using bignum::Word;

TextBuffer::~TextBuffer() { platform::alignedFree(text); }

// One byte beyond room is always allocated, which is why the request is length + 2 and room is
// size - 1.
void TextBuffer::reserve(std::size_t length) {
    if (length <= room && text != nullptr) return;
    std::size_t size = bignum::blockSize(length + 2);
    std::size_t oldSize = text != nullptr ? room + 1 : 0;
    text = static_cast<char*>(bignum::resizeBlock(text, oldSize, size));
    room = size - 1;
}

// resizeBlock zeroes the new block, so a length of 1 makes the value 0.
BigNumber::BigNumber() : words(nullptr), capacity(0) {
    words = static_cast<Word*>(bignum::resizeBlock(nullptr, 0, bignum::smallestBlock));
    capacity = bignum::capacityOf(bignum::smallestBlock);
    words[0] = 1;
}

BigNumber::BigNumber(long v) : BigNumber() { bignum::storeLong(words, v); }

// Starts with no block; reserve in operator= then allocates a fresh one.
BigNumber::BigNumber(const BigNumber& other) : words(nullptr), capacity(0) { *this = other; }

BigNumber& BigNumber::operator=(const BigNumber& other) {
    if (this == &other) return *this;
    std::uint32_t n = other.words[0];
    reserve(n);
    bignum::copyBlock(words, other.words);
    if (n == 0) normalize();
    return *this;
}

// The source is left with no block and may only be destroyed or assigned to.
BigNumber::BigNumber(BigNumber&& other) noexcept : words(other.words), capacity(other.capacity) {
    other.words = nullptr;
    other.capacity = 0;
}

BigNumber& BigNumber::operator=(BigNumber&& other) noexcept {
    if (this != &other) {
        platform::alignedFree(words);
        words = other.words;
        capacity = other.capacity;
        other.words = nullptr;
        other.capacity = 0;
    }
    return *this;
}

BigNumber::~BigNumber() { platform::alignedFree(words); }

// A block that grows keeps its contents; a block with capacity above valueWords is left as it is.
void BigNumber::reserve(std::uint32_t valueWords) {
    if (words != nullptr && capacity > valueWords) return;
    std::size_t size = bignum::blockSize(bignum::requestFor(valueWords));
    bool fresh = words == nullptr;
    std::size_t oldSize = fresh ? 0 : (std::size_t(capacity) + 1) * sizeof(Word);
    words = static_cast<Word*>(bignum::resizeBlock(words, oldSize, size));
    capacity = bignum::capacityOf(size);
    if (fresh) words[0] = 1;
}

void BigNumber::shrinkToFit() {
    std::size_t size = bignum::blockSize(bignum::requestFor(words[0]));
    if (bignum::capacityOf(size) >= capacity) return;
    // Passing size as the old size skips zero-filling, since the block only shrinks.
    words = static_cast<Word*>(bignum::resizeBlock(words, size, size));
    capacity = bignum::capacityOf(size);
}

void BigNumber::normalize() { bignum::normalizeBlock(words); }

std::uint32_t BigNumber::bitLength() const {
    std::uint32_t n = words[0];
    if (n == 0) return 0;
    Word sign = bignum::loops::signOf(words[n]);
    while (n > 1 && words[n] == sign) --n;
    // For a negative value the sign word is XORed off, so -1 has 0 bits and -2 has 1 bit.
    Word top = words[n] ^ sign;
    if (n > 0x3FFFFFF) std::abort(); // the count would not fit in 32 bits
    std::uint32_t bits = 32 * (n - 1);
    while (top != 0) {
        ++bits;
        top >>= 1;
    }
    return bits;
}

// A block of length 0 compares as zero.
int compare(const BigNumber& a, const BigNumber& b) {
    static const Word zero[2] = {1, 0};
    const Word* x = a.words[0] != 0 ? a.words : zero;
    const Word* y = b.words[0] != 0 ? b.words : zero;
    std::uint32_t nx = x[0], ny = y[0];
    Word signX = bignum::loops::signOf(x[nx]);
    Word signY = bignum::loops::signOf(y[ny]);
    if (signX != signY) return signX != 0 ? -1 : 1;
    std::uint32_t n = nx > ny ? nx : ny;
    // Equal signs: the sign-extended words compare as unsigned from the top
    // (the top words have equal sign bits, so unsigned order is signed order).
    for (std::uint32_t i = n; i >= 1; --i) {
        Word wx = i <= nx ? x[i] : signX;
        Word wy = i <= ny ? y[i] : signY;
        if (wx != wy) return wx < wy ? -1 : 1;
    }
    return 0;
}

// Only the blocks change hands, so no words are copied.
void swap(BigNumber& a, BigNumber& b) {
    Word* words = a.words;
    std::uint32_t capacity = a.capacity;
    a.words = b.words;
    a.capacity = b.capacity;
    b.words = words;
    b.capacity = capacity;
}
