#include "platform/CRuntime.h"

#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Random bytes are fetched from the kernel in batches; each thread keeps its
// own batch so no lock is needed on the common path.
struct RandomBatch {
  unsigned char bytes[256];
  std::size_t next = sizeof bytes;
};

unsigned short drawFromKernel() {
  thread_local RandomBatch batch;
  if (batch.next + 2 > sizeof batch.bytes) {
    std::size_t filled = 0;
    while (filled < sizeof batch.bytes) {
      ssize_t got = getrandom(batch.bytes + filled, sizeof batch.bytes - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        std::abort(); // no safe fallback exists for key material
      }
      filled += static_cast<std::size_t>(got);
    }
    batch.next = 0;
  }
  unsigned short value = static_cast<unsigned short>(batch.bytes[batch.next] |
                                                     (batch.bytes[batch.next + 1] << 8));
  batch.next += 2;
  return value;
}

// The repeatable generator for tests: a 64-bit linear congruential generator
// whose high bits are well mixed enough for test data.
std::atomic<bool> repeatable{false};
std::mutex repeatableLock;
unsigned long long repeatableState = 0;

int drawRepeatable() {
  std::lock_guard<std::mutex> guard(repeatableLock);
  repeatableState = repeatableState * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int>((repeatableState >> 33) & randMax);
}

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

} // namespace

int rand() {
  if (repeatable.load(std::memory_order_acquire)) return drawRepeatable();
  return drawFromKernel() & randMax;
}

void srand(unsigned) {}

void seedRandomForTests(unsigned seed) {
  std::lock_guard<std::mutex> guard(repeatableLock);
  repeatableState = seed;
  repeatable.store(true, std::memory_order_release);
}

long clock() {
  auto elapsed = std::chrono::steady_clock::now() - processStart;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

long long time64(long long* out) {
  long long now = static_cast<long long>(::time(nullptr));
  if (out) *out = now;
  return now;
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// glibc's heap already aligns every block to 16 bytes on the platforms we
// build for, so plain realloc keeps the required alignment.
void* alignedRealloc(void* block, std::size_t size, std::size_t alignment) {
  assert(alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 16);
  (void)alignment;
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  assert(moved == nullptr || reinterpret_cast<std::uintptr_t>(moved) % alignment == 0);
  return moved;
}

void alignedFree(void* block) { std::free(block); }

} // namespace platform
