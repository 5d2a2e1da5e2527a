// Modular exponentiation by the right-to-left binary method. Every product is
// reduced at once by long division against the modulus' shift table (its 32
// shifted copies), built once per call, so operands never exceed 2n + 1 words
// for an n-word modulus. Cost per exponent bit below the top one: a squaring
// and its reduction, plus a product and its reduction for a set bit. For
// moduli of 3 to 1024 words the products and reductions run in 64-bit lanes
// with their carries resolved once per reduction (LaneModulus); the same
// shifted copies are added and subtracted.
#include "bignum/BigNumber.h"
#include "bignum/Kernels.h"

#include <stdexcept>

namespace bignum {
namespace {

void setOne(BigNumber& x) {
    x.words[0] = 1;
    x.words[1] = 1;
}

bool isOdd(const BigNumber& x) { return (x.words[1] & 1u) != 0; }

// result = base^exponent mod m for exponent >= 0; result holds 1 mod m on
// entry and is nonzero, base is non-negative and already below m. base is
// squared in place. multiplyMod(x, y) sets x = x * y mod m.
template <class MultiplyMod>
void powerByBits(BigNumber& result, BigNumber& base, const BigNumber& exponent, MultiplyMod&& multiplyMod) {
    const Word topIndex = exponent.length();
    for (Word i = 1; i <= topIndex; ++i) {
        Word bits = exponent.words[i];
        const bool top = i == topIndex;
        if (top && bits == 0) return;
        // The top word contributes its bits up to its highest set one, the
        // others all 32.
        int used = 32;
        if (top) {
            used = 0;
            for (Word rest = bits; rest != 0; rest >>= 1) ++used;
        }
        for (int bit = 0; bit < used; ++bit) {
            if ((bits >> bit) & 1u) multiplyMod(result, base);
            const bool last = bit + 1 == used;
            if (!last || !top) multiplyMod(base, base);
        }
    }
}

// The value of x^e for e < 0 taken as (1 / x)^|e| with an integer quotient:
// 0 unless x is 1 or -1. Left in result; base is x.
void powerOfReciprocal(BigNumber& result, const BigNumber& base, const BigNumber& exponent) {
    const bool unit = base.length() == 1 && (base.words[1] == 1 || base.words[1] == 0xFFFFFFFFu);
    result.words[0] = 1;
    if (!unit) {
        result.words[1] = 0;
    } else {
        // (-1)^|e| is -1 exactly when e is odd; parity survives negation.
        result.words[1] = (base.words[1] == 1 || !isOdd(exponent)) ? 1u : 0xFFFFFFFFu;
    }
}

// result = base^exponent rem |modulus|: the truncating remainder, so a
// negative base with an odd exponent gives a result of at most 0. result
// needs room for 2n + 2 words, base for max(n_base + 1, 2n + 2).
void powModCore(BigNumber& result, BigNumber& base, const BigNumber& exponent,
                const BigNumber& modulus) {
    PooledNumber table;
    table->reserve(32 * modulus.length() + 97);
    *table = modulus;
    if (table->isNegative()) table->negate();
    buildShiftTable(*table);

    if (exponent.isNegative()) {
        powerOfReciprocal(result, base, exponent);
        remainderByTable(*table, result);
        return;
    }

    setOne(result);
    remainderByTable(*table, result);
    if (result.isZero()) return; // |modulus| = 1

    bool negateResult = false;
    if (base.isNegative()) {
        base.negate();
        negateResult = isOdd(exponent);
    }
    remainderByTable(*table, base);
    if (LaneModulus::servesModulus(*table)) {
        LaneModulus lanes(*table);
        powerByBits(result, base, exponent, [&](BigNumber& x, const BigNumber& y) { lanes.multiplyMod(x, y); });
    } else {
        powerByBits(result, base, exponent, [&](BigNumber& x, const BigNumber& y) {
            multiply(x, x, y);
            remainderByTable(*table, x);
        });
    }
    if (negateResult) result.negate();
}

} // namespace
} // namespace bignum

BigNumber& BigNumber::powMod(const BigNumber& exponent, const BigNumber& modulus) {
    using namespace bignum;
    // Checked before the base is swapped out, so a zero modulus changes nothing.
    if (isZeroBlock(modulus.words)) throw std::domain_error("powMod: zero modulus");

    // The operands must outlive the swap below; copy one that is this object.
    PooledNumber exponentCopy;
    PooledNumber modulusCopy;
    const BigNumber* e = &exponent;
    const BigNumber* m = &modulus;
    if (e == this) {
        *exponentCopy = exponent;
        e = &*exponentCopy;
    }
    if (m == this) {
        *modulusCopy = modulus;
        m = &*modulusCopy;
    }

    // The base moves into a scratch number; this object takes the scratch
    // block and receives the result.
    PooledNumber base;
    swap(*base, *this);
    const Word modulusWords = m->length();
    reserve(2 * modulusWords + 2);
    const Word baseWords = base->length() + 1;
    base->reserve(baseWords > 2 * modulusWords + 2 ? baseWords : 2 * modulusWords + 2);

    powModCore(*this, *base, *e, *m);

    if (length() < capacity / 2) shrinkToFit();
    return *this;
}
