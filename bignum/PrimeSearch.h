// The search for a probable prime upwards from an odd start, sieved by the
// primes of smallPrimes so that only candidates without a small factor are
// given the probable-prime test.
#pragma once

#include "bignum/BigNumber.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bignum {

// The odd numbers from an odd start upwards, less those with a factor among
// the primes of smallPrimes (entry 49, not a prime, adds nothing; 2 divides
// no odd number). A candidate equal to one of those primes is kept.
//
// Method: the start's remainder by every sieving prime is found once, by
// binary long division of its bits (cost: bits of the start times 16382
// steps of a few word operations). From the remainders the sieve marks, in
// a window of 4096 odd candidates at a time, every multiple of every prime;
// moving to the next window costs one subtraction per prime. So a skipped
// candidate costs a few word operations, and only the survivors (about one
// odd number in eleven near 10^300) cost a big-number operation.
class CandidateSieve {
public:
    // start is odd and at least 3. Finds the first candidate: the start
    // itself when it has no small factor (or is a table prime).
    explicit CandidateSieve(const BigNumber& start);

    // The current candidate, odd and without a small factor other than
    // itself.
    const BigNumber& current() const { return candidate; }

    // Moves to the next candidate above the current one.
    void advance();

private:
    static constexpr std::size_t windowCandidates = 4096;

    // Marks the multiples in the window starting at windowStart.
    void sieveWindow();

    BigNumber candidate;
    // Offset of the current candidate from the start, in steps of 2.
    std::uint64_t offset = 0;
    // Offset of the window's first candidate.
    std::uint64_t windowStart = 0;
    // For each sieving prime, the offset from windowStart of its next
    // multiple among the candidates.
    std::vector<std::uint32_t> nextMultiple;
    // One entry per candidate of the window: nonzero when it has a small factor.
    std::vector<unsigned char> composite;
};

// The primes of smallPrimes that sieve odd candidates: every entry but 2 and
// 49, in increasing order.
const std::vector<std::uint32_t>& sievingPrimes();

} // namespace bignum

// Moves candidate (odd, at least 3) to the first number at or above it that
// passes isProbablePrime, testing only the candidates of a CandidateSieve
// from it; the others are composite. Before each test it calls
// `beforeTest`: when that returns false the search stops, leaving in
// candidate the number it was about to test, and returns false. Returns
// true with the number found.
//
// The result is the number the unsieved search (every odd number tested in
// turn) finds, unless that search accepts a composite with a small factor,
// which takes all 8 trials of the test failing to show it (a chance below
// 4^-8 per such composite).
bool searchProbablePrime(BigNumber& candidate, const std::function<bool()>& beforeTest);
