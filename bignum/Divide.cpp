// Binary long division by shift and subtract, with the divisor either
// prepared as a table of its 32 shifted copies or shifted in place.
//
// The loops work on magnitudes: the dividend is made non-negative first and
// the signs are put back afterwards (truncating division: the remainder
// keeps the dividend's sign, the quotient is negative when the signs
// differ).
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

namespace bignum {

namespace {

using loops::significantLength;

constexpr std::uint32_t largestTableDivisor = 524287; // words

void requireNonzero(const Word* divisor) {
    if (isZeroBlock(divisor)) throw std::domain_error("BigNumber: division by zero");
}

// 1 when x[0..n) > y[0..n), 0 when equal, -1 when smaller (unsigned, from
// the top word).
int compareRun(const Word* x, const Word* y, std::size_t n) {
    while (n > 0) {
        --n;
        if (x[n] != y[n]) return x[n] > y[n] ? 1 : -1;
    }
    return 0;
}

// Replaces a non-negative x with its own magnitude representation: returns
// whether x was negative and leaves x's value words holding |x| unsigned.
bool toMagnitude(BigNumber& x) {
    x.normalize();
    bool negative = x.isNegative();
    if (negative) {
        x.reserve(x.words[0] + 1);
        negateWords(x.words);
    }
    return negative;
}

// Stores an unsigned magnitude of nx significant words back into normal
// form, negated when `negative`.
void fromMagnitude(BigNumber& x, std::size_t nx, bool negative) {
    if (nx == 0) {
        x.words[0] = 1;
        x.words[1] = 0;
        return;
    }
    x.reserve(static_cast<std::uint32_t>(nx + 1));
    x.words[nx + 1] = 0;
    x.words[0] = static_cast<Word>(nx + 1);
    x.normalize();
    if (negative) negateWords(x.words);
}

// Number of significant bits of x[0..n), n being its significant length.
std::size_t bitCount(const Word* x, std::size_t n) {
    return n == 0 ? 0 : 32 * n - static_cast<std::size_t>(__builtin_clz(x[n - 1]));
}

// x[0..nx) = x mod d, and with WithQuotient quotient[p] gains bit j for
// every d * 2^(32p + j) subtracted (quotient is not touched otherwise). x is
// an unsigned magnitude, the table that of a positive d. Returns the new
// significant length of x.
//
// Binary long division: for every word position p from the top and every
// j from 31 down, d * 2^(32p + j) is subtracted when it does not exceed x.
// At each position the blocks with more significant bits than x cannot
// fit, so those comparisons are skipped by counting bits.
template <bool WithQuotient>
std::size_t divideMagnitude(const Word* table, Word* x, std::size_t nx, Word* quotient) {
    const std::size_t stride = std::size_t(table[0]) + 2;
    const std::size_t nd = significantLength(table + 1, table[0]);
    if (nx < nd) return nx;
    const std::size_t divisorBits = bitCount(table + 1, nd);
    // Words of d below its lowest nonzero word never change x.
    const std::size_t zeroWords = firstActiveWord(table) - 1;
    // Each block's value words and their significant count (nd or nd + 1).
    const Word* blockWords[32];
    std::size_t blockLength[32];
    for (std::size_t j = 0; j < 32; ++j) {
        const Word* block = table + j * stride;
        blockWords[j] = block + 1;
        blockLength[j] = significantLength(block + 1, block[0]);
    }
    for (std::size_t p = nx - nd + 1; p-- > 0;) {
        // Start at the largest j whose block has no more bits than x.
        const long fits = static_cast<long>(bitCount(x, nx)) - static_cast<long>(divisorBits + 32 * p);
        // x from word p up: `top` words, compared with each block as it is.
        Word* at = x + p;
        std::size_t top = nx - p;
        for (long j = fits < 31 ? fits : 31; j >= 0; --j) {
            const Word* block = blockWords[j];
            const std::size_t length = blockLength[j];
            if (top < length) continue;
            if (top == length && compareRun(at, block, length) < 0) continue;
            unsigned borrow = loops::subWords(at + zeroWords, block + zeroWords, length - zeroWords, 0);
            if (length < top) loops::subExtension(at, length, top, 0, borrow);
            top = significantLength(at, top);
            if constexpr (WithQuotient) quotient[p] |= Word(1) << j;
        }
        nx = significantLength(x, p + top);
    }
    return nx;
}

// A table of |d| for a negative d given by its table.
void positiveTable(const BigNumber& table, PooledNumber& positive) {
    positive->reserve(table.words[0] + 1);
    copyBlock(positive->words, table.words);
    negateWords(positive->words);
    buildShiftTable(*positive);
}

} // namespace

void remainderByTable(const BigNumber& table, BigNumber& x) {
    requireNonzero(table.words);
    assert(&table != &x);
    if (table.isNegative()) {
        PooledNumber positive;
        positiveTable(table, positive);
        remainderByTable(*positive, x);
        return;
    }
    bool negative = toMagnitude(x);
    std::size_t nx = significantLength(x.words + 1, x.words[0]);
    nx = divideMagnitude<false>(table.words, x.words + 1, nx, nullptr);
    fromMagnitude(x, nx, negative);
}

void divideByTable(const BigNumber& table, BigNumber& x, BigNumber& q) {
    requireNonzero(table.words);
    assert(&table != &x && &q != &x && &q != &table);
    if (table.isNegative()) {
        PooledNumber positive;
        positiveTable(table, positive);
        divideByTable(*positive, x, q);
        q.negate();
        return;
    }
    bool negative = toMagnitude(x);
    std::size_t nx = significantLength(x.words + 1, x.words[0]);
    std::size_t nd = significantLength(table.words + 1, table.words[0]);
    // The quotient's words plus a zero word above them, so that a top word
    // with bit 31 set stays non-negative.
    std::size_t positions = nx >= nd ? nx - nd + 1 : 1;
    q.reserve(static_cast<std::uint32_t>(positions + 1));
    std::memset(q.words + 1, 0, (positions + 1) * sizeof(Word));
    q.words[0] = static_cast<Word>(positions + 1);
    nx = divideMagnitude<true>(table.words, x.words + 1, nx, q.words + 1);
    q.normalize();
    if (negative) negateWords(q.words);
    fromMagnitude(x, nx, negative);
}

void remainderByShifting(const BigNumber& d, BigNumber& x) {
    requireNonzero(d.words);
    PooledNumber divisor;
    *divisor = d;
    toMagnitude(*divisor);
    const Word* dw = divisor->words + 1;
    const std::size_t nd = significantLength(dw, divisor->words[0]);

    bool negative = toMagnitude(x);
    Word* xw = x.words + 1;
    std::size_t nx = significantLength(xw, x.words[0]);
    if (nx >= nd) {
        // One copy of d, starting at d * 2^(32(p + 1)) and shifted down one
        // bit before each comparison, down to d itself.
        const std::size_t positions = nx - nd + 1;
        PooledNumber shiftedNumber;
        const std::size_t shiftedLength = positions + nd;
        shiftedNumber->reserve(static_cast<std::uint32_t>(shiftedLength + 1));
        Word* shifted = shiftedNumber->words + 1;
        std::memset(shifted, 0, positions * sizeof(Word));
        std::memcpy(shifted + positions, dw, nd * sizeof(Word));
        std::size_t low = positions; // words below this are zero
        std::size_t high = shiftedLength;
        for (std::size_t step = 0; step < 32 * positions; ++step) {
            if (low > 0 && shifted[low] << 31 != 0) --low;
            for (std::size_t i = low; i + 1 < high; ++i) shifted[i] = (shifted[i] >> 1) | (shifted[i + 1] << 31);
            shifted[high - 1] >>= 1;
            high = significantLength(shifted, high);
            if (nx < high) continue;
            if (nx == high && compareRun(xw, shifted, high) < 0) continue;
            unsigned borrow = loops::subWords(xw + low, shifted + low, high - low, 0);
            loops::subExtension(xw, high, nx, 0, borrow);
            nx = significantLength(xw, nx);
        }
    }
    fromMagnitude(x, nx, negative);
}

} // namespace bignum

BigNumber& BigNumber::operator%=(const BigNumber& divisor) {
    bignum::requireNonzero(divisor.words);
    bignum::PooledNumber d;
    *d = divisor; // divisor may be this number
    d->normalize();
    normalize();
    const std::uint32_t nd = d->words[0];
    if (words[0] > nd + 2 && nd < bignum::largestTableDivisor) {
        if (d->isNegative()) {
            d->reserve(nd + 1);
            bignum::negateWords(d->words);
        }
        bignum::buildShiftTable(*d);
        bignum::remainderByTable(*d, *this);
    } else {
        bignum::remainderByShifting(*d, *this);
    }
    return *this;
}

BigNumber BigNumber::operator%(long divisor) const {
    BigNumber result(*this);
    result %= BigNumber(divisor);
    return result;
}
