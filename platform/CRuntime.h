// Stand-ins for the C run-time facilities the program is written against:
// the pseudo-random generator, the elapsed-time clock, the time of day,
// millisecond sleeps and the aligned heap used for big-number storage.
#pragma once

#include <cstddef>

namespace platform {

// Largest value rand() returns, as on the target's C library.
constexpr int randMax = 32767;

// Uniform value 0..randMax. Drawn from the operating system's cryptographic
// random source: the private key exponent and the initialisation vectors
// come from here, and a clock-seeded generator would let an eavesdropper
// guess them. Safe to call from any thread.
int rand();

// Accepted for the entry point's seeding call; the cryptographic source
// needs no seed, so this has no effect (see seedRandomForTests).
void srand(unsigned seed);

// Tests only: switches rand() to a repeatable generator started from seed,
// so a test can replay a sequence of draws. Not called by the program.
void seedRandomForTests(unsigned seed);

// Elapsed wall time since the process started, clockTicksPerSecond ticks a
// second (not CPU time, so a deadline measured with it is a real deadline).
constexpr long clockTicksPerSecond = 1000;
long clock();

// Seconds since 1970 (the time of day); also stored through `out` when it
// is not null.
long long time64(long long* out);

// Suspends the calling thread for the given number of milliseconds.
void Sleep(unsigned milliseconds);

// Resizes a block from the aligned heap, keeping its contents up to the
// smaller of the two sizes; a null block gets a fresh one. Returns null
// when the storage cannot be had (the block is then left as it was).
// alignment must be a power of two no larger than 16.
void* alignedRealloc(void* block, std::size_t size, std::size_t alignment);
void alignedFree(void* block);

} // namespace platform
