#!/usr/bin/env bash
# Builds and runs the whole test suite: an optimised build, a debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and, when Clang 16 is on the machine, an
# optimised build with Clang and a short fuzzing run. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The code follows .clang-format (checked with the formatter of Clang 16, when it is here).
if command -v clang-format-16 >/dev/null 2>&1; then
  bash tools/format.sh --check
else
  echo "clang-format-16 not found: the format check is skipped"
fi

run_suite build/release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF

# With Clang 16: the whole suite built by the second compiler, then the library under
# libFuzzer for a short while and every saved regression input.
if command -v clang++-16 >/dev/null 2>&1; then
  CXX=clang++-16 run_suite build/clang -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=OFF
  bash tools/fuzz.sh
else
  echo "clang++-16 not found: the Clang build and the fuzzing are skipped"
fi
