#include "bignum/PrimeTest.h"

#include "bignum/Kernels.h"
#include "bignum/SmallPrimes.h"
#include "platform/CRuntime.h"

namespace bignum {

constexpr int trialCount = 8;

int smallPrimeIndex(int draw) {
    if (draw <= 0) return 0;
    int index = static_cast<int>(static_cast<double>(draw) * smallPrimeCount /
                                 static_cast<double>(platform::randMax));
    return index < smallPrimeCount ? index : smallPrimeCount - 1;
}

namespace {

bool isOne(const BigNumber& x) { return x.length() == 1 && x.words[1] == 1; }

// One trial with the base in `x` (already reduced below n and nonzero mod n):
// x is overwritten.
bool passesTrial(BigNumber& x, const BigNumber& n, const BigNumber& nMinusOne,
                 const BigNumber& d, unsigned s) {
    x.powMod(d, n);
    if (isOne(x) || compare(x, nMinusOne) == 0) return true;
    for (unsigned i = 1; i < s; ++i) {
        multiply(x, x, x);
        x %= n;
        if (compare(x, nMinusOne) == 0) return true;
        if (isOne(x)) return false; // a nontrivial square root of 1
    }
    return false;
}

} // namespace
} // namespace bignum

bool isProbablePrime(const BigNumber& n) {
    using namespace bignum;
    if (n.isNegative()) return false;
    if ((n.words[1] & 1u) == 0) return n.length() == 1 && n.words[1] == 2;
    if (n.length() == 1 && n.words[1] < 3) return false;

    PooledNumber nMinusOne;
    *nMinusOne = n - 1;
    PooledNumber d;
    *d = *nMinusOne;
    unsigned s = 0;
    while ((d->words[1] & 1u) == 0) { // d > 0, since n >= 3
        *d >>= 1;
        ++s;
    }

    PooledNumber x;
    for (int trial = 0; trial < trialCount; ++trial) {
        std::uint32_t entry = smallPrimes[smallPrimeIndex(platform::rand())];
        *x = BigNumber(static_cast<long>(entry));
        *x %= n;
        *x += 1;
        if (compare(*x, n) == 0) continue; // the base is n itself, which tells nothing about n
        if (!passesTrial(*x, n, *nMinusOne, *d, s)) return false;
    }
    return true;
}
