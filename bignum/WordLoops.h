// Inner loops shared by the kernels: carry chains over runs of 32-bit words
// (no length words here, just pointers and counts). Used only inside bignum/.
//
// The chains add two words at a time through 64-bit add-with-carry where
// the target has it; words stay 32-bit little-endian in storage, so a pair
// of adjacent words is simply read as one 64-bit value. No loop here uses
// a hardware multiply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace bignum {
namespace loops {

using Word = std::uint32_t;
constexpr Word allOnes = 0xFFFFFFFFu;

inline Word signOf(Word top) { return (top >> 31) != 0 ? allOnes : 0u; }

#if defined(__x86_64__)
inline std::uint64_t loadPair(const Word* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storePair(Word* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }
#endif

// dst[0..n) += src[0..n) + carry; returns the carry out (0 or 1).
inline unsigned addWords(Word* dst, const Word* src, std::size_t n, unsigned carry) {
    std::size_t i = 0;
#if defined(__x86_64__)
    unsigned char c = static_cast<unsigned char>(carry);
    for (; i + 8 <= n; i += 8) {
        unsigned long long s0, s1, s2, s3;
        c = _addcarry_u64(c, loadPair(dst + i), loadPair(src + i), &s0);
        c = _addcarry_u64(c, loadPair(dst + i + 2), loadPair(src + i + 2), &s1);
        c = _addcarry_u64(c, loadPair(dst + i + 4), loadPair(src + i + 4), &s2);
        c = _addcarry_u64(c, loadPair(dst + i + 6), loadPair(src + i + 6), &s3);
        storePair(dst + i, s0);
        storePair(dst + i + 2, s1);
        storePair(dst + i + 4, s2);
        storePair(dst + i + 6, s3);
    }
    for (; i + 2 <= n; i += 2) {
        unsigned long long s;
        c = _addcarry_u64(c, loadPair(dst + i), loadPair(src + i), &s);
        storePair(dst + i, s);
    }
    carry = c;
#endif
    for (; i < n; ++i) {
        std::uint64_t s = std::uint64_t(dst[i]) + src[i] + carry;
        dst[i] = static_cast<Word>(s);
        carry = static_cast<unsigned>(s >> 32);
    }
    return carry;
}

// dst[0..n) -= src[0..n) + borrow; returns the borrow out (0 or 1).
inline unsigned subWords(Word* dst, const Word* src, std::size_t n, unsigned borrow) {
    std::size_t i = 0;
#if defined(__x86_64__)
    unsigned char b = static_cast<unsigned char>(borrow);
    for (; i + 8 <= n; i += 8) {
        unsigned long long d0, d1, d2, d3;
        b = _subborrow_u64(b, loadPair(dst + i), loadPair(src + i), &d0);
        b = _subborrow_u64(b, loadPair(dst + i + 2), loadPair(src + i + 2), &d1);
        b = _subborrow_u64(b, loadPair(dst + i + 4), loadPair(src + i + 4), &d2);
        b = _subborrow_u64(b, loadPair(dst + i + 6), loadPair(src + i + 6), &d3);
        storePair(dst + i, d0);
        storePair(dst + i + 2, d1);
        storePair(dst + i + 4, d2);
        storePair(dst + i + 6, d3);
    }
    for (; i + 2 <= n; i += 2) {
        unsigned long long d;
        b = _subborrow_u64(b, loadPair(dst + i), loadPair(src + i), &d);
        storePair(dst + i, d);
    }
    borrow = b;
#endif
    for (; i < n; ++i) {
        std::uint64_t d = std::uint64_t(dst[i]) - src[i] - borrow;
        dst[i] = static_cast<Word>(d);
        borrow = static_cast<unsigned>(d >> 63);
    }
    return borrow;
}

// Adds the word `extension` (0 or all ones, a sign extension) plus carry
// into dst[from..to), stopping as soon as nothing more can change.
inline void addExtension(Word* dst, std::size_t from, std::size_t to, Word extension, unsigned carry) {
    if (extension == 0) {
        for (std::size_t i = from; carry != 0 && i < to; ++i) carry = ++dst[i] == 0;
    } else {
        // Adding all ones plus a carry of 1 adds nothing; without the carry
        // it subtracts 1 (a borrow that runs through zero words).
        for (std::size_t i = from; carry == 0 && i < to; ++i) carry = dst[i]-- != 0;
    }
}

// Subtracts the word `extension` plus borrow from dst[from..to), stopping as
// soon as nothing more can change.
inline void subExtension(Word* dst, std::size_t from, std::size_t to, Word extension, unsigned borrow) {
    if (extension == 0) {
        for (std::size_t i = from; borrow != 0 && i < to; ++i) borrow = dst[i]-- == 0;
    } else {
        // Subtracting all ones plus a borrow subtracts 2^32 (no change);
        // without the borrow it adds 1.
        for (std::size_t i = from; borrow == 0 && i < to; ++i) borrow = ++dst[i] != 0;
    }
}

// dst[0..dstLength) +-= src[0..srcLength) * 2^(32 offset), src signed (its
// top word carries the sign) or unsigned, all modulo 2^(32 dstLength).
inline void accumulate(Word* dst, std::size_t dstLength, const Word* src, std::size_t srcLength,
                       bool srcSigned, std::size_t offset, bool subtract) {
    if (offset >= dstLength || srcLength == 0) return;
    std::size_t count = srcLength;
    if (count > dstLength - offset) count = dstLength - offset;
    Word extension = srcSigned ? signOf(src[srcLength - 1]) : 0u;
    if (subtract) {
        unsigned borrow = subWords(dst + offset, src, count, 0);
        subExtension(dst, offset + count, dstLength, extension, borrow);
    } else {
        unsigned carry = addWords(dst + offset, src, count, 0);
        addExtension(dst, offset + count, dstLength, extension, carry);
    }
}

// Length of an unsigned run without its top zero words.
inline std::size_t significantLength(const Word* w, std::size_t n) {
    while (n > 0 && w[n - 1] == 0) --n;
    return n;
}

} // namespace loops
} // namespace bignum
