#!/usr/bin/env python3
"""Finds the built-in default modulus: the smallest safe prime p = 2q + 1
(p and q both prime) at or above a 300-digit start drawn from a fixed seed,
so the search can be repeated and gives the same number every time.

Candidates are sieved on both q and 2q + 1 by the primes below 20,000, then
tested with Miller-Rabin (40 random bases each). The tests check the result
again with an independent library.

    scripts/find-safe-prime.py [SEED]
"""
import random
import sys

DIGITS = 300


def small_primes(limit):
    sieve = bytearray([1]) * limit
    sieve[0:2] = b"\0\0"
    for i in range(2, int(limit ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [i for i in range(3, limit) if sieve[i]]


def is_probable_prime(n, rng, rounds=40):
    if n < 2 or n % 2 == 0:
        return n == 2
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(rounds):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def find_safe_prime(seed):
    rng = random.Random(seed)
    sieve_primes = small_primes(20000)
    # p = 2q + 1 with 10^299 <= p < 10^300; q odd, and p = 2q + 1 is then 3 mod 4.
    q = rng.randrange(10 ** (DIGITS - 1) // 2, (10 ** DIGITS - 1) // 2) | 1
    while True:
        p = 2 * q + 1
        if all(q % r and p % r for r in sieve_primes) and pow(2, p - 1, p) == 1:
            if is_probable_prime(q, rng) and is_probable_prime(p, rng):
                return p
        q += 2


if __name__ == "__main__":
    p = find_safe_prime(int(sys.argv[1]) if len(sys.argv) > 1 else 2026)
    assert len(str(p)) == DIGITS
    print(p)
