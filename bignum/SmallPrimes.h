// The table the probable-prime test draws its trial bases from.
#pragma once

#include <cstdint>

namespace bignum {

constexpr int smallPrimeCount = 16384;

// In increasing order: every prime from 2 to 180497, with 49 inserted between
// 47 and 53 (entry 14 is 47, entry 15 is 49, entry 16 is 53, the last entry is
// 180497). The entries serve only as bases, where any value works, so the one
// composite entry is harmless.
extern const std::uint32_t smallPrimes[smallPrimeCount];

} // namespace bignum
