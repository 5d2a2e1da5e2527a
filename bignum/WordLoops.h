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

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace bignum {
namespace loops {

using Word = std::uint32_t;
constexpr Word allOnes = 0xFFFFFFFFu;

inline Word signOf(Word top) { return (top >> 31) != 0 ? allOnes : 0u; }

#if defined(__x86_64__)
// Two adjacent words read and written as one 64-bit value. The type may
// alias the 32-bit words it overlays and needs only their alignment. The
// add-with-carry builtins store their sum straight through such a pointer,
// which keeps each step of a chain at one load, one adc/sbb from memory and
// one store (a local temporary makes GCC spill it to the stack).
typedef unsigned long long __attribute__((may_alias, aligned(4))) WordPair;
#endif

// The two chains below are the inner loops of every product and division
// step, always inlined: a call around each costs more than a short chain.

// dst[0..n) += src[0..n) + carry; returns the carry out (0 or 1). dst and
// src may be the same run but must not otherwise overlap.
[[gnu::always_inline]] inline unsigned addWords(Word* dst, const Word* src, std::size_t n, unsigned carry) {
#if defined(__x86_64__)
    WordPair* d = reinterpret_cast<WordPair*>(dst);
    const WordPair* s = reinterpret_cast<const WordPair*>(src);
    const std::size_t pairs = n / 2;
    unsigned char c = static_cast<unsigned char>(carry);
    std::size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        c = _addcarry_u64(c, d[i], s[i], &d[i]);
        c = _addcarry_u64(c, d[i + 1], s[i + 1], &d[i + 1]);
        c = _addcarry_u64(c, d[i + 2], s[i + 2], &d[i + 2]);
        c = _addcarry_u64(c, d[i + 3], s[i + 3], &d[i + 3]);
        c = _addcarry_u64(c, d[i + 4], s[i + 4], &d[i + 4]);
        c = _addcarry_u64(c, d[i + 5], s[i + 5], &d[i + 5]);
        c = _addcarry_u64(c, d[i + 6], s[i + 6], &d[i + 6]);
        c = _addcarry_u64(c, d[i + 7], s[i + 7], &d[i + 7]);
    }
    if (i + 4 <= pairs) {
        c = _addcarry_u64(c, d[i], s[i], &d[i]);
        c = _addcarry_u64(c, d[i + 1], s[i + 1], &d[i + 1]);
        c = _addcarry_u64(c, d[i + 2], s[i + 2], &d[i + 2]);
        c = _addcarry_u64(c, d[i + 3], s[i + 3], &d[i + 3]);
        i += 4;
    }
    for (; i < pairs; ++i) c = _addcarry_u64(c, d[i], s[i], &d[i]);
    if ((n & 1) != 0) c = _addcarry_u32(c, dst[n - 1], src[n - 1], &dst[n - 1]);
    return c;
#else
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t s = std::uint64_t(dst[i]) + src[i] + carry;
        dst[i] = static_cast<Word>(s);
        carry = static_cast<unsigned>(s >> 32);
    }
    return carry;
#endif
}

// dst[0..n) -= src[0..n) + borrow; returns the borrow out (0 or 1). dst and
// src may be the same run but must not otherwise overlap.
[[gnu::always_inline]] inline unsigned subWords(Word* dst, const Word* src, std::size_t n, unsigned borrow) {
#if defined(__x86_64__)
    WordPair* d = reinterpret_cast<WordPair*>(dst);
    const WordPair* s = reinterpret_cast<const WordPair*>(src);
    const std::size_t pairs = n / 2;
    unsigned char b = static_cast<unsigned char>(borrow);
    std::size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        b = _subborrow_u64(b, d[i], s[i], &d[i]);
        b = _subborrow_u64(b, d[i + 1], s[i + 1], &d[i + 1]);
        b = _subborrow_u64(b, d[i + 2], s[i + 2], &d[i + 2]);
        b = _subborrow_u64(b, d[i + 3], s[i + 3], &d[i + 3]);
        b = _subborrow_u64(b, d[i + 4], s[i + 4], &d[i + 4]);
        b = _subborrow_u64(b, d[i + 5], s[i + 5], &d[i + 5]);
        b = _subborrow_u64(b, d[i + 6], s[i + 6], &d[i + 6]);
        b = _subborrow_u64(b, d[i + 7], s[i + 7], &d[i + 7]);
    }
    if (i + 4 <= pairs) {
        b = _subborrow_u64(b, d[i], s[i], &d[i]);
        b = _subborrow_u64(b, d[i + 1], s[i + 1], &d[i + 1]);
        b = _subborrow_u64(b, d[i + 2], s[i + 2], &d[i + 2]);
        b = _subborrow_u64(b, d[i + 3], s[i + 3], &d[i + 3]);
        i += 4;
    }
    for (; i < pairs; ++i) b = _subborrow_u64(b, d[i], s[i], &d[i]);
    if ((n & 1) != 0) b = _subborrow_u32(b, dst[n - 1], src[n - 1], &dst[n - 1]);
    return b;
#else
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t d = std::uint64_t(dst[i]) - src[i] - borrow;
        dst[i] = static_cast<Word>(d);
        borrow = static_cast<unsigned>(d >> 63);
    }
    return borrow;
#endif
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
