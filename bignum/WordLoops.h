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
// Two adjacent words as one 64-bit value (little-endian words on a
// little-endian target). A pair at an odd word offset is only 4-byte
// aligned, so it is never accessed through an `unsigned long long*`, which
// promises 8: it goes through memcpy, which compiles to one unaligned load
// or store.
[[gnu::always_inline]] inline std::uint64_t loadPair(const Word* w) {
    std::uint64_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return pair;
}

[[gnu::always_inline]] inline void storePair(Word* w, std::uint64_t pair) { std::memcpy(w, &pair, sizeof pair); }

// The 64-bit chains are written in assembly: the carry flag cannot live
// from one statement to the next, and the add-with-carry intrinsics take
// their result through an 8-byte-aligned pointer, which a pair of words is
// not, while a local result makes GCC spill every step to the stack. Each
// step is one load, one adc/sbb from memory and one store, with unaligned
// 64-bit accesses (as fast as aligned ones on x86-64). The carry comes in
// through "addb $0xFF" (which sets the flag exactly when the byte is 1) and
// goes out through setc; lea and dec leave the flag alone, so it runs
// through the loop.
#define SEALCHAT_PAIR_STEP(op, offset) \
    "movq " offset "(%[d]), %[t]\n\t" op " " offset "(%[s]), %[t]\n\tmovq %[t], " offset "(%[d])\n\t"
#define SEALCHAT_PAIR_CHAIN(name, op)                                                                        \
    [[gnu::always_inline]] inline unsigned char name(unsigned char carry, Word* dst, const Word* src,          \
                                                    std::size_t pairs) {                                     \
        std::uint64_t scratch;                                                                               \
        if (std::size_t blocks = pairs / 4; blocks != 0)                                                     \
            asm("addb $0xFF, %[c]\n\t"                                                                        \
                "1:\n\t" SEALCHAT_PAIR_STEP(op, "0") SEALCHAT_PAIR_STEP(op, "8") SEALCHAT_PAIR_STEP(op, "16")   \
                    SEALCHAT_PAIR_STEP(op, "24") "leaq 32(%[s]), %[s]\n\tleaq 32(%[d]), %[d]\n\t"           \
                "decq %[n]\n\tjnz 1b\n\tsetc %[c]"                                                          \
                : [c] "+q"(carry), [d] "+r"(dst), [s] "+r"(src), [n] "+r"(blocks), [t] "=&r"(scratch)        \
                :                                                                                            \
                : "cc", "memory");                                                                           \
        if (std::size_t rest = pairs % 4; rest != 0)                                                         \
            asm("addb $0xFF, %[c]\n\t"                                                                        \
                "1:\n\t" SEALCHAT_PAIR_STEP(op, "0") "leaq 8(%[s]), %[s]\n\tleaq 8(%[d]), %[d]\n\t"          \
                "decq %[n]\n\tjnz 1b\n\tsetc %[c]"                                                          \
                : [c] "+q"(carry), [d] "+r"(dst), [s] "+r"(src), [n] "+r"(rest), [t] "=&r"(scratch)          \
                :                                                                                            \
                : "cc", "memory");                                                                           \
        return carry;                                                                                        \
    }

// carry + dst[0..2 pairs) + src[0..2 pairs) into dst; returns the carry out.
SEALCHAT_PAIR_CHAIN(addPairs, "adcq")
// dst[0..2 pairs) - src[0..2 pairs) - borrow into dst; returns the borrow out.
SEALCHAT_PAIR_CHAIN(subPairs, "sbbq")
#undef SEALCHAT_PAIR_CHAIN
#undef SEALCHAT_PAIR_STEP
#endif

// The two chains below are the inner loops of every product and division
// step, always inlined: a call around each costs more than a short chain.

// dst[0..n) += src[0..n) + carry; returns the carry out (0 or 1). dst and
// src may be the same run but must not otherwise overlap.
[[gnu::always_inline]] inline unsigned addWords(Word* dst, const Word* src, std::size_t n, unsigned carry) {
#if defined(__x86_64__)
    unsigned char c = addPairs(static_cast<unsigned char>(carry), dst, src, n / 2);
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
    unsigned char b = subPairs(static_cast<unsigned char>(borrow), dst, src, n / 2);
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

// Signed-digit recoding of the unsigned multiplier b[0..nb): b = the sum of
// terms +-2^position, the first of which may be at 32 nb, above b's top
// bit. Scanning from the top, a run of ones costs one addition above it and
// one subtraction below it, and a single zero inside ones one subtraction:
// about two thirds as many terms as b has one bits.
//
// The scan reads the bits relative to a mode: u = b, or b complemented in
// inverted mode (where bits below 0 read as 1). A term falls on bit j when
// u_j = 1, or when u_(j-1) = u_(j-2) = 1; a term on a zero bit switches the
// mode. A 64-bit window of u gives the terms of 62 positions at once, valid
// down to the first term on a zero bit; the next window starts below it.
//
// Calls segment(terms, low, minus) for the terms of each window, from the
// top down: bit i of terms stands for the term 2^(low + i), added, or
// subtracted when minus is set; low may be negative (no term lies below 0),
// and every term of a call lies above every term of the next.
template <class Segment>
[[gnu::always_inline]] inline void forEachRecodedSegment(const Word* b, std::size_t nb, Segment&& segment) {
    // Bits top - 63 to top of b with bit `top` as bit 63 (positions below
    // 0 read as 0).
    auto window = [&](long top) -> std::uint64_t {
        const long index = top >> 5;
        const unsigned bit = static_cast<unsigned>(top & 31);
        if (index >= 2) {
            const std::uint64_t high = std::uint64_t(b[index]) << 32 | b[index - 1];
            return high << (31 - bit) | std::uint64_t(b[index - 2]) >> (bit + 1);
        }
        auto word = [&](long i) -> std::uint64_t { return i >= 0 ? b[i] : 0u; };
        const std::uint64_t high = word(index) << 32 | word(index - 1);
        return high << (31 - bit) | word(index - 2) >> (bit + 1);
    };
    std::uint64_t modeMask = 0; // all ones in inverted mode
    long j = static_cast<long>(32 * nb) - 1;
    if ((window(j) >> 62) == 3u) {
        segment(std::uint64_t(1), j + 1, false);
        modeMask = ~std::uint64_t(0);
    }
    while (j >= 0) {
        const std::uint64_t u = window(j) ^ modeMask;
        // Bit i stands for position j - 63 + i; bits 0 and 1 only feed the
        // rule, and positions below 0 take no term.
        std::uint64_t terms = (u | ((u << 1) & (u << 2))) & ~std::uint64_t(3);
        if (j < 63) terms &= ~std::uint64_t(0) << (63 - j);
        const std::uint64_t switching = terms & ~u;
        const int lowest = switching != 0 ? 63 - __builtin_clzll(switching) : 2;
        terms &= ~std::uint64_t(0) << lowest;
        if (terms != 0) segment(terms, j - 63, modeMask != 0);
        if (switching == 0) {
            j -= 62;
        } else {
            modeMask = ~modeMask;
            j -= 64 - lowest;
        }
    }
}

// The recoding term by term: term(position, minus) from the top position
// down.
template <class Term>
[[gnu::always_inline]] inline void forEachRecodedTerm(const Word* b, std::size_t nb, Term&& term) {
    forEachRecodedSegment(b, nb, [&](std::uint64_t terms, long low, bool minus) __attribute__((always_inline)) {
        while (terms != 0) {
            const int highest = 63 - __builtin_clzll(terms);
            term(low + highest, minus);
            terms &= ~(std::uint64_t(1) << highest);
        }
    });
}

// The recoding as masks: bit i of plus[w] (minus[w]) set for a term
// +2^(32w + i) (-2^(32w + i)). plus and minus have nb + 3 words, zeroed
// here (the top two only ever receive zeros). Each window's terms are
// merged into the masks at once.
inline void recodedMasks(const Word* b, std::size_t nb, Word* plus, Word* minus) {
    std::memset(plus, 0, (nb + 3) * sizeof(Word));
    std::memset(minus, 0, (nb + 3) * sizeof(Word));
    forEachRecodedSegment(b, nb, [&](std::uint64_t terms, long low, bool subtracted) {
        if (low < 0) {
            terms >>= -low;
            low = 0;
        }
        Word* masks = subtracted ? minus : plus;
        const std::size_t at = static_cast<std::size_t>(low) >> 5;
        const unsigned shift = static_cast<unsigned>(low & 31);
        const std::uint64_t shifted = terms << shift;
        masks[at] |= static_cast<Word>(shifted);
        masks[at + 1] |= static_cast<Word>(shifted >> 32);
        if (shift != 0) masks[at + 2] |= static_cast<Word>(terms >> (64 - shift));
    });
}

// Length of an unsigned run without its top zero words.
inline std::size_t significantLength(const Word* w, std::size_t n) {
    while (n > 0 && w[n - 1] == 0) --n;
    return n;
}

} // namespace loops
} // namespace bignum
