// Shared by the fuzz targets: a failed check aborts with its text, which
// libFuzzer reports as a crash and keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                             \
    }                                                                           \
  } while (false)

// The program's own texts (the integrity line, failure lines, chat output)
// would flood the fuzzer's log; they go nowhere instead.
inline void silenceStandardOutput() { FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr); }
