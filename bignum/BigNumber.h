// Signed arbitrary-precision integers in 32-bit two's complement words.
//
// Storage block: words[0] holds the length n, words[1..n] the value, least
// significant word first; the sign is bit 31 of words[n]. Words above n are
// scratch (kernels sign-extend into them), so a block always keeps one spare
// word: capacity > n after every assignment.
//
// Normal form, left by every public operation: n >= 1, zero is n = 1 with
// words[1] = 0, and words[n] is never a redundant sign word (0 above a word
// with bit 31 clear, 0xFFFFFFFF above a word with bit 31 set).
//
// Products are formed from shifts and additions only. The library is
// single-threaded: the scratch pool, the shift tables of the decimal
// conversion and its scratch numbers are process-wide and unlocked, so two
// threads must never be inside it at once.
//
// Errors: a zero divisor or modulus throws std::domain_error before the
// dividend changes; running out of storage aborts the process. Nothing else
// fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bignum {
class TemporaryPool;
}

// Growable NUL-terminated character buffer owned by the caller of toDecimal.
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Makes room for `length` characters plus the terminating NUL; keeps
    // the characters already held. Storage grows by the block size policy.
    void reserve(std::size_t length);

    char* data() { return text; }
    // The text, or "" while nothing has been written.
    const char* c_str() const { return text != nullptr ? text : ""; }
    std::size_t capacity() const { return room; }

private:
    char* text = nullptr;
    std::size_t room = 0; // characters that fit before the NUL
};

class BigNumber {
public:
    // The storage block (see above); null only for a scratch number taken
    // from an empty pool before its first reserve.
    std::uint32_t* words;
    // Value words the block can hold; the block has capacity + 1 words.
    std::uint32_t capacity;

    // Zero, in a fresh 104-byte block (capacity 25).
    BigNumber();
    // The value v, in a fresh 104-byte block.
    explicit BigNumber(long v);
    // Copies never share storage; the target grows to hold the source.
    BigNumber(const BigNumber& other);
    BigNumber& operator=(const BigNumber& other);
    // Takes the block of `other`, which is left without one (capacity 0):
    // it may then only be assigned to, reserved or destroyed.
    BigNumber(BigNumber&& other) noexcept;
    BigNumber& operator=(BigNumber&& other) noexcept;
    ~BigNumber();

    // Number of value words (words[0]).
    std::uint32_t length() const { return words[0]; }
    bool isNegative() const { return (words[words[0]] >> 31) != 0; }
    bool isZero() const { return words[0] == 1 && words[1] == 0; }

    // Grows the block so that capacity > valueWords (to blockSize(4L + 8)
    // bytes); never shrinks. Length and value are kept, added words are 0.
    // A number without a block gets a fresh one holding 0.
    void reserve(std::uint32_t valueWords);
    // Gives back storage when blockSize(4n + 8) is smaller than the block.
    void shrinkToFit();
    // Brings words[0..] to normal form; a length of 0 reads as 0.
    void normalize();
    // Significant bits of the value (of its complement when negative);
    // 0 for 0 and -1.
    std::uint32_t bitLength() const;

    // Reads decimal text: an optional '+' or '-', then the longest run of
    // digits; everything after the run is ignored and text without digits
    // reads as 0. No white space is skipped. Never fails.
    BigNumber& setDecimal(const char* text);
    // Writes the decimal text ('-' for negatives, no leading zeros, "0" for
    // zero) into out and returns its first character. The value is unchanged.
    const char* toDecimal(TextBuffer& out) const;

    BigNumber& operator+=(long v);
    BigNumber operator-(long v) const;
    // Arithmetic shift right (floor division by 2^bits); bits >= 0.
    BigNumber& operator>>=(int bits);
    BigNumber& negate();

    // Truncating remainder: the result has the sign of the dividend and a
    // smaller magnitude than the divisor. Throws std::domain_error for a
    // zero divisor, leaving the value unchanged.
    BigNumber& operator%=(const BigNumber& divisor);
    BigNumber operator%(long divisor) const;

    // Replaces the value x with x^exponent mod |modulus| (the sign follows
    // a negative base for an odd exponent). exponent and modulus are left
    // unchanged and must be objects other than this one. Throws
    // std::domain_error for a zero modulus.
    BigNumber& powMod(const BigNumber& exponent, const BigNumber& modulus);

private:
    friend class bignum::TemporaryPool;
    // Adopts a block (null with capacity 0 for a number without one).
    BigNumber(std::uint32_t* block, std::uint32_t blockCapacity)
        : words(block), capacity(blockCapacity) {}
};

// r = x * y. r may be the same object as x or y. The longer factor is the
// multiplicand (x on a tie).
void multiply(BigNumber& r, const BigNumber& x, const BigNumber& y);
// r = r + x * y, with the same choice of multiplicand. r may alias x or y.
void multiplyAdd(BigNumber& r, const BigNumber& x, const BigNumber& y);
// -1, 0 or +1 as a < b, a = b, a > b. The operands need not be normalised;
// a length of 0 reads as 0.
int compare(const BigNumber& a, const BigNumber& b);
// Exchanges the two numbers' blocks without copying.
void swap(BigNumber& a, BigNumber& b);
