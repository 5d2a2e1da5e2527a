#include "bignum/PrimeSearch.h"

#include "bignum/Kernels.h"
#include "bignum/PrimeTest.h"
#include "bignum/SmallPrimes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace bignum {

namespace {

// Sixteen 32-bit lanes: the remainders of sixteen primes advance together
// (GCC and clang split the vector into whatever the target has, so the
// sixteen independent chains also hide each other's latency).
typedef std::int32_t SixteenWords __attribute__((vector_size(64)));
constexpr std::size_t lanesPerGroup = 16;

// sievingPrimes() padded with 3s to a whole number of groups.
const std::vector<std::uint32_t>& paddedPrimes() {
    static const std::vector<std::uint32_t> padded = [] {
        std::vector<std::uint32_t> primes = sievingPrimes();
        primes.resize((primes.size() + lanesPerGroup - 1) / lanesPerGroup * lanesPerGroup, 3);
        return primes;
    }();
    return padded;
}

// remainders[i] = the unsigned value of words[0..n) mod primes[i], by binary
// long division from the top bit: r = 2r + bit, less p when that reaches p.
// Every r stays below p < 2^18. count is a whole number of groups.
void remaindersOf(const Word* words, std::size_t n, const std::uint32_t* primes, std::uint32_t* remainders,
                  std::size_t count) {
    assert(count % lanesPerGroup == 0);
    for (std::size_t first = 0; first < count; first += lanesPerGroup) {
        // Signed lanes: every value is below 2^19. p is taken off and put
        // back where that went below zero (its sign, shifted down, is the
        // mask), which every vector unit does without comparisons.
        SixteenWords p;
        std::memcpy(&p, primes + first, sizeof p); // one unaligned vector read
        SixteenWords r = p - p;
        for (std::size_t w = n; w-- > 0;) {
            Word rest = words[w];
            for (int bit = 0; bit < 32; ++bit) {
                const SixteenWords less = r + r + static_cast<std::int32_t>(rest >> 31) - p;
                rest <<= 1;
                r = less + (p & (less >> 31));
            }
        }
        std::memcpy(remainders + first, &r, sizeof r);
    }
}

} // namespace

const std::vector<std::uint32_t>& sievingPrimes() {
    static const std::vector<std::uint32_t> primes = [] {
        std::vector<std::uint32_t> list;
        for (int i = 0; i < smallPrimeCount; ++i) {
            const std::uint32_t entry = smallPrimes[i];
            if (entry != 2 && entry != 49) list.push_back(entry);
        }
        return list;
    }();
    return primes;
}

CandidateSieve::CandidateSieve(const BigNumber& start) : candidate(start) {
    candidate.normalize();
    assert(!candidate.isNegative() && (candidate.words[1] & 1u) != 0);
    assert(candidate.length() > 1 || candidate.words[1] >= 3);
    const std::vector<std::uint32_t>& primes = paddedPrimes();
    const std::size_t count = sievingPrimes().size();

    std::vector<std::uint32_t> remainders(primes.size());
    remaindersOf(candidate.words + 1, candidate.length(), primes.data(), remainders.data(), primes.size());

    // A start below 2^32, as a number; 0 marks a longer one.
    const std::uint32_t shortStart = candidate.length() == 1 ? candidate.words[1] : 0;
    nextMultiple.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = primes[i];
        const std::uint32_t r = remainders[i];
        // The first k >= 0 with start + 2k = 0 mod p, p odd: (p - r) / 2
        // when r is odd, (2p - r) / 2 when r is even.
        std::uint32_t first = r == 0 ? 0 : ((r & 1u) != 0 ? p - r : 2 * p - r) / 2;
        // A start at or below p reaches p itself first, which is kept.
        if (shortStart != 0 && shortStart <= p) first += p;
        nextMultiple[i] = first;
    }
    composite.resize(windowCandidates);
    sieveWindow();
    if (composite[0] != 0) advance();
}

void CandidateSieve::sieveWindow() {
    std::fill(composite.begin(), composite.end(), 0);
    const std::vector<std::uint32_t>& primes = sievingPrimes();
    for (std::size_t i = 0; i < primes.size(); ++i) {
        std::uint32_t k = nextMultiple[i];
        for (; k < windowCandidates; k += primes[i]) composite[k] = 1;
        nextMultiple[i] = k - static_cast<std::uint32_t>(windowCandidates);
    }
}

void CandidateSieve::advance() {
    const std::uint64_t from = offset;
    do {
        ++offset;
        if (offset - windowStart == windowCandidates) {
            windowStart += windowCandidates;
            sieveWindow();
        }
    } while (composite[offset - windowStart] != 0);
    candidate += static_cast<long>(2 * (offset - from));
}

} // namespace bignum

bool searchProbablePrime(BigNumber& candidate, const std::function<bool()>& beforeTest) {
    bignum::CandidateSieve sieve(candidate);
    for (;;) {
        const bool testing = beforeTest();
        if (testing && !isProbablePrime(sieve.current())) {
            sieve.advance();
            continue;
        }
        candidate = sieve.current();
        return testing;
    }
}
