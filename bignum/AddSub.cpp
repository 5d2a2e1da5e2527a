// Addition and subtraction at a word offset, negation and one-bit shifts.
#include "bignum/Kernels.h"
#include "bignum/WordLoops.h"

#include <cassert>

namespace bignum {

namespace {

// a = a +- b * 2^(32k) over the sign-extended length of a.
void addOrSubtractShifted(Word* a, const Word* b, std::uint32_t k, bool subtract) {
    assert(a != b);
    // An empty length (a[0] == 0) reads as zero in one word, so the sign extension below has a
    // defined top word.
    std::uint32_t na = a[0] == 0 ? (a[1] = 0, 1) : a[0];
    std::uint32_t nb = b[0];
    if (nb == 0) {
        a[0] = na;
        normalizeBlock(a);
        return;
    }
    // The working length must cover a plus a carry word, and b shifted up k words plus a carry
    // word; e.g. na = 2, nb = 3, k = 1 gives n = 5, which the caller's reserve must already hold.
    std::uint32_t n = na + 1 > nb + k + 1 ? na + 1 : nb + k + 1;
    // Copying a's sign into the new top words keeps its value while it is widened to n words.
    Word extension = loops::signOf(a[na]);
    for (std::uint32_t i = na + 1; i <= n; ++i) a[i] = extension;
    a[0] = n;
    // Words of b below its lowest nonzero word add nothing.
    std::uint32_t first = firstActiveWord(b);
    loops::accumulate(a + 1 + k + (first - 1), n - k - (first - 1), b + first, nb - (first - 1), true, 0,
                      subtract);
    normalizeBlock(a);
}

} // namespace

void addShifted(Word* a, const Word* b, std::uint32_t k) { addOrSubtractShifted(a, b, k, false); }
void subShifted(Word* a, const Word* b, std::uint32_t k) { addOrSubtractShifted(a, b, k, true); }

// Two's complement negation: low zero words stay zero, the lowest nonzero word is negated and
// every word above it is inverted, e.g. {0, 5} becomes {0, 0xFFFFFFFB}.
std::uint32_t negateWords(Word* a) {
    std::uint32_t n = a[0];
    Word top = a[n];
    std::uint32_t i = 1;
    while (i <= n && a[i] == 0) ++i;
    if (i > n) return n; // zero stays zero
    a[i] = 0u - a[i];
    for (std::uint32_t j = i + 1; j <= n; ++j) a[j] = ~a[j];
    // Negating the most negative n-word value still leaves bit 31 set, so a zero sign word is
    // added; the caller must have reserved it.
    if (i == n && top == 0x80000000u) {
        // -(-2^(32n-1)) needs one more word for its sign.
        a[++n] = 0;
        a[0] = n;
    }
    return normalizeBlock(a);
}

} // namespace bignum

using bignum::Word;

BigNumber& BigNumber::operator+=(long v) {
    std::uint32_t n = words[0] == 0 ? 1 : words[0];
    reserve(n + 2);
    // addShifted reads the sign from the top word, so the value must be in normal form first.
    normalize();
    Word addend[3];
    bignum::storeLong(addend, v);
    bignum::addShifted(words, addend, 0);
    return *this;
}

BigNumber BigNumber::operator-(long v) const {
    BigNumber result(*this);
    result.reserve(words[0] + 3);
    result.normalize();
    Word subtrahend[3];
    bignum::storeLong(subtrahend, v);
    bignum::subShifted(result.words, subtrahend, 0);
    return result;
}

BigNumber& BigNumber::operator>>=(int bits) {
    assert(bits >= 0);
    normalize();
    if (bits <= 0) return *this;
    std::uint32_t n = words[0];
    Word sign = bignum::loops::signOf(words[n]);
    std::uint32_t wordShift = static_cast<std::uint32_t>(bits) / 32;
    unsigned bitShift = static_cast<unsigned>(bits) % 32;
    // Once every word is shifted out, only the sign remains: 0 for non-negative values, 0xFFFFFFFF
    // (-1) for negative ones, as floor division requires.
    if (wordShift >= n) {
        words[0] = 1;
        words[1] = sign;
        return *this;
    }
    std::uint32_t kept = n - wordShift;
    for (std::uint32_t i = 1; i <= kept; ++i) {
        Word low = words[i + wordShift];
        Word high = i + wordShift < n ? words[i + wordShift + 1] : sign;
        // bitShift 0 is handled apart because shifting a 32-bit word by 32 is undefined.
        words[i] = bitShift == 0 ? low : (low >> bitShift) | (high << (32 - bitShift));
    }
    words[0] = kept;
    normalize();
    return *this;
}

BigNumber& BigNumber::negate() {
    normalize();
    // This spare word is needed when negateWords lengthens a most-negative value.
    reserve(words[0] + 1);
    bignum::negateWords(words);
    return *this;
}
