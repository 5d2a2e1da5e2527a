// Strong probable-prime test (Miller-Rabin) with bases drawn at random from
// smallPrimes.
#pragma once

#include "bignum/BigNumber.h"

namespace bignum {

// Maps one draw of platform::rand() (0..32767) to an index into smallPrimes:
// floor(draw * 16384 / 32767) in double precision, so that 32766 gives the
// last entry. The top draw 32767 would point one past the end and also gives
// the last entry; out-of-range draws are clamped.
int smallPrimeIndex(int draw);

} // namespace bignum

// True when n passes 8 trials of the strong probable-prime test, false as
// soon as a trial shows n composite. n is left unchanged.
//
// Method: n - 1 = 2^s * d with d odd; each trial draws one value of
// platform::rand(), takes the base a = (smallPrimes[index] mod n) + 1 and
// passes when a^d mod n is 1 or n - 1, or when one of the next s - 1
// squarings reaches n - 1. A composite fails a trial unless a is one of its
// few strong liars, so it is usually rejected after one exponentiation; a
// prime passes all 8 (cost: 8 exponentiations plus up to 8(s - 1) squarings
// modulo n).
//
// Plain answers without drawing: false for n < 3 and for even n, except that
// 2 is prime. For n up to 180499 a drawn base can be a multiple of n; such a
// base says nothing about n, so its trial passes rather than rejecting a
// prime.
bool isProbablePrime(const BigNumber& n);
