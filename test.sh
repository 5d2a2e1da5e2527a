#!/usr/bin/env bash
# Installs what is missing, builds, runs the whole suite, then the sanitizer builds:
# address + undefined behaviour over everything, thread over the threaded tests.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
suite() { # build-dir label-filter cmake-args...
  local dir=$1 labels=$2; shift 2
  echo "=== $dir ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${labels:+-L "$labels"}
}

suite build ""
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
suite build-asan "" -DSEALCHAT_SANITIZE=address -DSEALCHAT_BENCHMARKS=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
suite build-tsan threads -DSEALCHAT_SANITIZE=thread -DSEALCHAT_BENCHMARKS=OFF

echo "=== build-fuzz ==="
scripts/fuzz.sh "${SEALCHAT_FUZZ_SECONDS:-60}"
