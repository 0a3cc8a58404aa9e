#!/usr/bin/env bash
# Fuzzes the readers: configures a Clang build with libFuzzer and the sanitizers in
# build/fuzz, builds the targets of tests/fuzz, runs each for a few seconds from its seed
# corpus (with its dictionary tests/fuzz/<target>.dict when there is one), then runs every
# file of tests/fuzz/regressions/<target>/ once. Exits non-zero on any crash, leak,
# sanitizer report, out-of-memory or timeout; the inputs that fail are kept in
# build/fuzz/artifacts and the fuzzer's logs in build/fuzz/logs.
#
# Environment: FUZZ_CXX (the compiler, clang++-16), FUZZ_CXXFLAGS (extra compiler flags),
# FUZZ_SECONDS (fuzzing time per target, 10), FUZZ_SEED (the fuzzers' random seed, 1).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cxx=${FUZZ_CXX:-clang++-16}
seconds=${FUZZ_SECONDS:-10}
seed=${FUZZ_SEED:-1}
# Absolute paths: the targets work in a directory of their own.
build=$PWD/build/fuzz
source_dir=$PWD/tests/fuzz

targets=()
for source in "$source_dir"/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  targets+=("$name")
done

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF -DCMAKE_CXX_FLAGS="${FUZZ_CXXFLAGS:-}"
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# The targets write every input to a file: a directory in memory, when there is one, makes
# them several times faster.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/fuzz.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export TMPDIR=$work
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every input is small, so every run is fast: a run of 10 s is a hang.
limits=(-max_len=4096 -timeout=10 -rss_limit_mb=2048)
mkdir -p "$build/logs" "$build/artifacts"
failures=()

# Fuzzing: new inputs go to a corpus of the build; the seeds are read from the source tree.
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  dict=()
  [ -f "$source_dir/$name.dict" ] && dict=(-dict="$source_dir/$name.dict")
  echo "fuzzing $name for ${seconds} s"
  if ! "$build/tests/fuzz/fuzz_$name" "${limits[@]}" -max_total_time="$seconds" -seed="$seed" \
       -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
       "${dict[@]}" "$corpus" "$source_dir/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    failures+=("fuzzing $name (log $log)")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed "s/^/  /" || true
  fi
done

# The fixed regression inputs, each run once on its own.
for name in "${targets[@]}"; do
  dir="$source_dir/regressions/$name"
  [ -d "$dir" ] || continue
  for input in "$dir"/*; do
    [ -f "$input" ] || continue
    log="$build/logs/regression-$name-$(basename "$input").log"
    if "$build/tests/fuzz/fuzz_$name" "${limits[@]}" "$input" >"$log" 2>&1; then
      echo "regression $name/$(basename "$input"): ok"
    else
      tail -n 40 "$log"
      failures+=("regression $input (log $log)")
    fi
  done
done

if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "fuzzing: no findings"
