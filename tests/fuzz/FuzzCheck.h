// Shared by the fuzz targets: a failed check prints its text and traps.
// libFuzzer reports the trap as a crash and keeps the input that caused it
// (not abort: the program's own handler takes SIGABRT, to restore the
// terminal, and would end the process before libFuzzer saw it).
#pragma once

#include <cstdio>

#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                         \
    }                                                                           \
  } while (false)

// The program's own texts (the integrity line, failure lines, chat output)
// would flood the fuzzer's log; they go nowhere instead.
inline void silenceStandardOutput() { FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr); }
