// Multiplication from shifts and additions: bit-serial for short
// multipliers, signed-digit recoding over a table of 32 shifted copies of
// the multiplicand, slices for long multiplicands and Karatsuba's split for
// long balanced operands.
//
// Every inner product accumulates into a fixed run of words modulo
// 2^(32 length). The public kernels first extend their target so that the
// exact result fits, which makes the wrap-around of intermediate sums
// harmless.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include <cassert>
#include <cstring>

namespace bignum {

namespace {

using loops::accumulate;
using loops::signOf;

constexpr std::size_t karatsubaWords = 100; // both operands longer: split
constexpr std::size_t sliceWords = 715;     // longer multiplicands are sliced
constexpr std::size_t firstSlice = 478;     // top slice, with a's sign
constexpr std::size_t laterSlice = 477;     // later slices, non-negative

std::size_t maxOf(std::size_t a, std::size_t b) { return a > b ? a : b; }
std::size_t minOf(std::size_t a, std::size_t b) { return a < b ? a : b; }

// A zeroed scratch run of `length` words in a pool number (values from
// words + 1).
Word* zeroedScratch(PooledNumber& number, std::size_t length) {
    number->reserve(static_cast<std::uint32_t>(length + 1));
    std::memset(number->words + 1, 0, length * sizeof(Word));
    number->words[0] = static_cast<Word>(length);
    return number->words + 1;
}

// Sign-extends out to `needed` words (at least one more than it holds) and
// returns the new length; the caller has reserved that room.
std::size_t prepareTarget(Word* out, std::size_t needed) {
    std::size_t n = out[0];
    Word extension = 0;
    if (n == 0) {
        out[1] = 0;
        n = 1;
    } else {
        extension = signOf(out[n]);
    }
    std::size_t length = maxOf(n + 1, needed);
    for (std::size_t i = n + 1; i <= length; ++i) out[i] = extension;
    out[0] = static_cast<Word>(length);
    return length;
}

// out[0..length) +-= a * b * 2^(32 offset), a given by its shift table, b
// the nb unsigned words of the multiplier, recoded into signed digits
// (loops::forEachRecodedTerm): one block added or subtracted per term.
void tableProduct(Word* out, std::size_t length, const Word* table, const Word* b, std::size_t nb,
                  std::size_t offset, bool subtract) {
    const std::size_t n = table[0];
    const std::size_t stride = n + 2;
    const std::size_t zeroWords = firstActiveWord(table) - 1; // zero in every block
    if (zeroWords == n - 1 && table[n] == 0) return;          // a = 0
    // Every block holds a * 2^j in n + 1 value words (its top words sign
    // words where it needs fewer), so every term adds the same number of
    // words from the block's lowest nonzero one, then a's sign above them.
    const std::size_t count = n + 1 - zeroWords;
    const Word extension = signOf(table[n]);
    // The full width reaches up to n + 1 words past a term's word offset,
    // which is at most nb above `offset`. A target sized to the product
    // itself (the Karatsuba split's partial products) can end below that,
    // where only sign words would go: then each term is cut at its end.
    const bool cut = offset + zeroWords + nb + count > length;
    const Word* blockWords[32];
    for (std::size_t j = 0; j < 32; ++j) blockWords[j] = table + j * stride + 1 + zeroWords;
    Word* const base = out + offset + zeroWords;
    auto term = [&](long position, bool minus) __attribute__((always_inline)) {
        const Word* block = blockWords[position & 31];
        Word* at = base + (position >> 5);
        if (cut) {
            loops::accumulate(out, length, block, count, true, static_cast<std::size_t>(at - out), minus != subtract);
            return;
        }
        const std::size_t above = static_cast<std::size_t>(out + length - at) - count;
        if (minus != subtract) {
            unsigned borrow = loops::subWords(at, block, count, 0);
            loops::subExtension(at + count, 0, above, extension, borrow);
        } else {
            unsigned carry = loops::addWords(at, block, count, 0);
            loops::addExtension(at + count, 0, above, extension, carry);
        }
    };
    loops::forEachRecodedTerm(b, nb, term);
}

// out[0..length) +-= a * b * 2^(32 offset), bit-serial: one shifted copy of
// a is added for every set bit of the (at most two-word) multiplier b.
void bitSerialProduct(Word* out, std::size_t length, const Word* a, std::size_t na, bool aSigned,
                      const Word* b, std::size_t nb, std::size_t offset, bool subtract) {
    PooledNumber scratch;
    std::size_t shiftedLength = na + 2;
    Word* shifted = zeroedScratch(scratch, shiftedLength);
    Word extension = aSigned ? signOf(a[na - 1]) : 0u;
    for (std::size_t i = 0; i < nb; ++i) {
        Word w = b[i];
        if (w == 0) continue;
        std::memcpy(shifted, a, na * sizeof(Word));
        shifted[na] = shifted[na + 1] = extension;
        unsigned done = 0; // a is shifted by this many bits
        while (w != 0) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(w));
            if (bit > done) {
                unsigned by = bit - done;
                for (std::size_t t = shiftedLength - 1; t > 0; --t)
                    shifted[t] = (shifted[t] << by) | (shifted[t - 1] >> (32 - by));
                shifted[0] <<= by;
                done = bit;
            }
            accumulate(out, length, shifted, shiftedLength, true, offset + i, subtract);
            w &= w - 1;
        }
    }
}

// The multiplicand's shift table in a pool number; a is signed or unsigned.
void tableOf(PooledNumber& table, const Word* a, std::size_t na, bool aSigned) {
    std::size_t n = na + (aSigned ? 0 : 1);
    table->reserve(static_cast<std::uint32_t>(32 * n + 65));
    std::memcpy(table->words + 1, a, na * sizeof(Word));
    if (!aSigned) table->words[n] = 0;
    table->words[0] = static_cast<Word>(n);
    buildShiftTable(*table);
}

void product(Word* out, std::size_t length, const Word* a, std::size_t na, bool aSigned, const Word* b,
             std::size_t nb, std::size_t offset, bool subtract);

// Karatsuba: with X = 2^(32h), a = Ah X + Al and b = Bh X + Bl,
// a b = H X^2 + (Sa Sb - H - L) X + L where H = Ah Bh, L = Al Bl,
// Sa = Ah + Al, Sb = Bh + Bl: three half-size products instead of four,
// O(n^1.585) word operations.
void karatsuba(Word* out, std::size_t length, const Word* a, std::size_t na, bool aSigned, const Word* b,
               std::size_t nb, std::size_t offset, bool subtract) {
    // Far longer multiplicands are first cut into multiplier-sized pieces
    // from the top.
    while (na > 2 * nb - nb / 4) {
        product(out, length, a + na - nb, nb, aSigned, b, nb, offset + na - nb, subtract);
        na -= nb;
        aSigned = false;
    }
    if (na <= karatsubaWords) {
        product(out, length, a, na, aSigned, b, nb, offset, subtract);
        return;
    }
    const std::size_t h = maxOf(na, nb - 1) / 2;
    const Word* bLow = b;
    const std::size_t nbLow = minOf(h, nb);
    const Word* bHigh = b + h;
    const std::size_t nbHigh = nb - h;

    PooledNumber sumB;
    const std::size_t sumBLength = maxOf(nbHigh, nbLow) + 1;
    Word* sb = zeroedScratch(sumB, sumBLength);
    std::memcpy(sb, bHigh, nbHigh * sizeof(Word));
    accumulate(sb, sumBLength, bLow, nbLow, false, 0, false);

    PooledNumber low;
    std::size_t lowLength;
    Word* lowProduct;
    if (na > h) {
        const Word* aHigh = a + h;
        const std::size_t naHigh = na - h;
        {
            PooledNumber high;
            const std::size_t highLength = naHigh + nbHigh + 1;
            Word* highProduct = zeroedScratch(high, highLength);
            product(highProduct, highLength, aHigh, naHigh, aSigned, bHigh, nbHigh, 0, false);
            accumulate(out, length, highProduct, highLength, true, offset + 2 * h, subtract);
            accumulate(out, length, highProduct, highLength, true, offset + h, !subtract);
        }
        lowLength = 2 * h + 1;
        lowProduct = zeroedScratch(low, lowLength);
        product(lowProduct, lowLength, a, h, false, bLow, nbLow, 0, false);

        PooledNumber sumA;
        const std::size_t sumALength = maxOf(naHigh, h) + 1;
        Word* sa = zeroedScratch(sumA, sumALength);
        std::memcpy(sa, aHigh, naHigh * sizeof(Word));
        Word extension = aSigned ? signOf(aHigh[naHigh - 1]) : 0u;
        for (std::size_t i = naHigh; i < sumALength; ++i) sa[i] = extension;
        accumulate(sa, sumALength, a, h, false, 0, false);
        product(out, length, sa, sumALength, true, sb, sumBLength, offset + h, subtract);
    } else {
        lowLength = na + nbLow + 1;
        lowProduct = zeroedScratch(low, lowLength);
        product(lowProduct, lowLength, a, na, aSigned, bLow, nbLow, 0, false);
        product(out, length, a, na, aSigned, sb, sumBLength, offset + h, subtract);
    }
    accumulate(out, length, lowProduct, lowLength, true, offset + h, !subtract);
    accumulate(out, length, lowProduct, lowLength, true, offset, subtract);
}

// out[0..length) +-= a * b * 2^(32 offset) modulo 2^(32 length); a has na
// words (signed, or unsigned when !aSigned), b has nb unsigned words.
void product(Word* out, std::size_t length, const Word* a, std::size_t na, bool aSigned, const Word* b,
             std::size_t nb, std::size_t offset, bool subtract) {
    nb = loops::significantLength(b, nb);
    if (aSigned) {
        while (na > 1 && a[na - 1] == signOf(a[na - 2])) --na;
    } else {
        na = loops::significantLength(a, na);
    }
    if (na == 0 || nb == 0 || offset >= length) return;
    if (na > karatsubaWords && nb > karatsubaWords) {
        karatsuba(out, length, a, na, aSigned, b, nb, offset, subtract);
        return;
    }
    if (na > sliceWords) {
        // Slices from the top keep each slice's table (32 copies) bounded.
        product(out, length, a + na - firstSlice, firstSlice, aSigned, b, nb, offset + na - firstSlice, subtract);
        std::size_t rest = na - firstSlice;
        while (rest + 1 > sliceWords) {
            product(out, length, a + rest - laterSlice, laterSlice, false, b, nb, offset + rest - laterSlice,
                    subtract);
            rest -= laterSlice;
        }
        product(out, length, a, rest, false, b, nb, offset, subtract);
        return;
    }
    if (nb <= 2) {
        bitSerialProduct(out, length, a, na, aSigned, b, nb, offset, subtract);
        return;
    }
    PooledNumber table;
    tableOf(table, a, na, aSigned);
    tableProduct(out, length, table->words, b, nb, offset, subtract);
}

// r = r + x y (or r = x y when `accumulateInto` is false).
void multiplyInto(BigNumber& r, const BigNumber& x, const BigNumber& y, bool accumulateInto) {
    const BigNumber& multiplicand = y.words[0] > x.words[0] ? y : x;
    const BigNumber& multiplier = y.words[0] > x.words[0] ? x : y;
    PooledNumber a, b;
    *a = multiplicand;
    *b = multiplier;
    a->normalize();
    b->normalize();
    bool negative = b->isNegative();
    std::size_t nb = b->words[0];
    if (negative) {
        // The magnitude keeps the multiplier's own length: -2^31 becomes the
        // unsigned word 0x80000000.
        Word* w = b->words + 1;
        unsigned carry = 1;
        for (std::size_t i = 0; i < nb; ++i) {
            std::uint64_t s = std::uint64_t(static_cast<Word>(~w[i])) + carry;
            w[i] = static_cast<Word>(s);
            carry = static_cast<unsigned>(s >> 32);
        }
    }
    std::size_t na = a->words[0];
    std::size_t nr = accumulateInto ? r.words[0] : 0;
    r.reserve(static_cast<std::uint32_t>(maxOf(nr + 1, na + nb + 1)));
    if (!accumulateInto) r.words[0] = 0;
    std::size_t length = prepareTarget(r.words, na + nb + 1);
    product(r.words + 1, length, a->words + 1, na, true, b->words + 1, nb, 0, negative);
    r.normalize();
}

} // namespace

void buildShiftTable(BigNumber& d) {
    d.normalize();
    const std::uint32_t n = d.words[0];
    d.reserve(32 * n + 65);
    Word* w = d.words;
    const std::size_t stride = n + 2;
    w[n + 1] = signOf(w[n]);
    const Word* __restrict source = w;
    for (unsigned j = 1; j < 32; ++j) {
        Word* __restrict block = w + j * stride; // past block 0, no overlap
        block[1] = source[1] << j;
        // Two words per step: the pair (i, i + 1) shifted left, with the
        // top bits of word i - 1 coming in from below.
        std::size_t i = 2;
        for (; i + 1 <= n + 1; i += 2) {
#if defined(__x86_64__)
            loops::storePair(block + i, loops::loadPair(source + i) << j | source[i - 1] >> (32 - j));
#else
            const std::uint64_t pair = std::uint64_t(source[i + 1]) << 32 | source[i];
            const std::uint64_t shifted = pair << j | source[i - 1] >> (32 - j);
            block[i] = static_cast<Word>(shifted);
            block[i + 1] = static_cast<Word>(shifted >> 32);
#endif
        }
        if (i <= n + 1)
            block[i] = static_cast<Word>(((std::uint64_t(source[i]) << 32) | source[i - 1]) >> (32 - j));
        block[0] = n + 1;
        normalizeBlock(block);
    }
}

void mulAddTable(Word* out, const Word* table, const Word* b, std::uint32_t k) {
    assert(out != table && out != b);
    std::size_t length = prepareTarget(out, std::size_t(table[0]) + b[0] + k + 1);
    tableProduct(out + 1, length, table, b + 1, b[0], k, false);
    normalizeBlock(out);
}

void mulSubTable(Word* out, const Word* table, const Word* b, std::uint32_t k) {
    assert(out != table && out != b);
    std::size_t length = prepareTarget(out, std::size_t(table[0]) + b[0] + k + 1);
    tableProduct(out + 1, length, table, b + 1, b[0], k, true);
    normalizeBlock(out);
}

void mulAddBits(Word* out, const Word* a, const Word* b, std::uint32_t k) {
    assert(out != a && out != b);
    assert(b[0] <= 2);
    std::size_t length = prepareTarget(out, std::size_t(a[0]) + b[0] + k + 1);
    bitSerialProduct(out + 1, length, a + 1, a[0], true, b + 1, b[0], k, false);
    normalizeBlock(out);
}

void mulSubBits(Word* out, const Word* a, const Word* b, std::uint32_t k) {
    assert(out != a && out != b);
    assert(b[0] <= 2);
    std::size_t length = prepareTarget(out, std::size_t(a[0]) + b[0] + k + 1);
    bitSerialProduct(out + 1, length, a + 1, a[0], true, b + 1, b[0], k, true);
    normalizeBlock(out);
}

void mulAdd(Word* out, const Word* a, const Word* b, std::uint32_t k) {
    assert(out != a && out != b);
    std::size_t length = prepareTarget(out, std::size_t(a[0]) + b[0] + k + 1);
    product(out + 1, length, a + 1, a[0], true, b + 1, b[0], k, false);
    normalizeBlock(out);
}

void mulSub(Word* out, const Word* a, const Word* b, std::uint32_t k) {
    assert(out != a && out != b);
    std::size_t length = prepareTarget(out, std::size_t(a[0]) + b[0] + k + 1);
    product(out + 1, length, a + 1, a[0], true, b + 1, b[0], k, true);
    normalizeBlock(out);
}

} // namespace bignum

void multiply(BigNumber& r, const BigNumber& x, const BigNumber& y) { bignum::multiplyInto(r, x, y, false); }

void multiplyAdd(BigNumber& r, const BigNumber& x, const BigNumber& y) { bignum::multiplyInto(r, x, y, true); }
