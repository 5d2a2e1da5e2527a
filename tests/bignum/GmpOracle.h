// Conversions between BigNumber and GMP's mpz_t, the independent oracle of
// the big-number tests, plus the normal-form check every result must pass.
#pragma once

#include "bignum/Kernels.h"
#include "bignum/SmallPrimes.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace oracle {

using bignum::Word;

// RAII holder for an mpz_t.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const char* decimal) { mpz_init_set_str(v, decimal, 10); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

// The seed of every random table in these tests: BIGNUM_TEST_SEED from the
// environment, or a fresh one. Printed once, so a failing run can be replayed.
inline unsigned testSeed() {
    static const unsigned seed = [] {
        const char* text = std::getenv("BIGNUM_TEST_SEED");
        unsigned value = text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                         : std::random_device{}();
        std::printf("bignum test seed: %u (set BIGNUM_TEST_SEED to replay)\n", value);
        return value;
    }();
    return seed;
}

// A GMP random state seeded for its scope.
struct GmpRandom {
    gmp_randstate_t state;
    explicit GmpRandom(unsigned seed) {
        gmp_randinit_default(state);
        gmp_randseed_ui(state, seed);
    }
    ~GmpRandom() { gmp_randclear(state); }
    GmpRandom(const GmpRandom&) = delete;
    GmpRandom& operator=(const GmpRandom&) = delete;
    operator __gmp_randstate_struct*() { return state; }
};

// The signed value of a block of words[0] two's complement words.
inline void toMpz(mpz_t out, const BigNumber& x) {
    std::uint32_t n = x.words[0];
    if (n == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    mpz_import(out, n, -1, sizeof(Word), 0, 0, x.words + 1);
    if ((x.words[n] >> 31) != 0) {
        Mpz wrap;
        mpz_setbit(wrap, 32 * std::size_t(n));
        mpz_sub(out, out, wrap);
    }
}

// A BigNumber (normal form) holding v.
inline BigNumber fromMpz(mpz_srcptr v) {
    std::size_t n = mpz_sizeinbase(v, 2) / 32 + 2;
    Mpz twos;
    if (mpz_sgn(v) < 0) {
        mpz_setbit(twos, 32 * n);
        mpz_add(twos, twos, v);
    } else {
        mpz_set(twos, v);
    }
    BigNumber x;
    x.reserve(static_cast<std::uint32_t>(n));
    std::size_t count = 0;
    for (std::size_t i = 1; i <= n; ++i) x.words[i] = 0;
    mpz_export(x.words + 1, &count, -1, sizeof(Word), 0, 0, twos);
    x.words[0] = static_cast<Word>(n);
    x.normalize();
    return x;
}

inline std::string decimalOf(mpz_srcptr v) {
    char* text = mpz_get_str(nullptr, 10, v);
    std::string result(text);
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(text, result.size() + 1);
    return result;
}

// Checks the normal form and the spare word, then the value against GMP.
inline ::testing::AssertionResult sameValue(const BigNumber& got, mpz_srcptr want) {
    std::uint32_t n = got.words[0];
    if (n == 0) return ::testing::AssertionFailure() << "length 0";
    if (got.capacity <= n) return ::testing::AssertionFailure() << "capacity " << got.capacity << " <= length " << n;
    if (n > 1) {
        Word extension = (got.words[n - 1] >> 31) != 0 ? 0xFFFFFFFFu : 0u;
        if (got.words[n] == extension) return ::testing::AssertionFailure() << "redundant sign word, length " << n;
    }
    Mpz value;
    toMpz(value, got);
    if (mpz_cmp(value, want) != 0) {
        if (mpz_sizeinbase(want, 2) < 400)
            return ::testing::AssertionFailure() << "got " << decimalOf(value) << " want " << decimalOf(want);
        return ::testing::AssertionFailure() << "values differ (" << n << " words)";
    }
    return ::testing::AssertionSuccess();
}

// True when an odd n has a factor among the primes of smallPrimes (every
// entry but 2 and 49) other than n itself: the candidates the prime search
// skips. By trial division with GMP.
inline bool hasSmallFactor(mpz_srcptr n) {
    for (int i = 1; i < bignum::smallPrimeCount; ++i) {
        const unsigned long p = bignum::smallPrimes[i];
        if (p != 49 && mpz_cmp_ui(n, p) != 0 && mpz_divisible_ui_p(n, p) != 0) return true;
    }
    return false;
}

// The first odd number at or above an odd n without such a factor.
inline void nextSieveSurvivor(mpz_t out, mpz_srcptr n) {
    mpz_set(out, n);
    while (hasSmallFactor(out)) mpz_add_ui(out, out, 2);
}

} // namespace oracle
