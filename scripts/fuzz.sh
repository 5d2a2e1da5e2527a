#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address + undefined
# behaviour sanitizers) in build-fuzz, runs the unit tests of that build,
# then every fuzz target for SECONDS each (default 60), two at a time.
# New inputs stay in build-fuzz/tests/fuzz/found/<target> and feed the
# next run; an input that makes a target fail is written to
# build-fuzz/tests/fuzz/artifacts/ and the run fails.
#
#   scripts/fuzz.sh          # a minute each, as ./test.sh runs it
#   scripts/fuzz.sh 3600     # a long run: an hour each
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSEALCHAT_FUZZ=ON -DSEALCHAT_BENCHMARKS=OFF \
  -DSEALCHAT_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" -LE 'e2e|fuzz'
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" -L fuzz
# What each target did, for the record.
for log in build-fuzz/Testing/Temporary/LastTest.log; do
  grep -E '^[0-9]+/[0-9]+ Testing: fuzz_|stat::number_of_executed_units|stat::new_units_added' "$log" || true
done
