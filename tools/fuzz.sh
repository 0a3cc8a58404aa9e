#!/usr/bin/env bash
# Fuzzes the library for a short while, as CI does: configures a Clang build with libFuzzer
# and the sanitizers in build/fuzz, builds the targets of tests/fuzz, runs each for a few
# seconds from its seed corpus (with its dictionary tests/fuzz/<target>.dict when there is
# one), FUZZ_JOBS targets at a time, then runs every file of
# tests/fuzz/regressions/<target>/ once. Exits non-zero on any crash, leak, sanitizer report,
# allocation over the limit, out-of-memory or timeout; the inputs that fail are kept in
# build/fuzz/artifacts and the fuzzers' logs in build/fuzz/logs. A longer run of every target
# that goes on past its findings: tools/fuzz_campaign.sh.
#
# Environment: FUZZ_CXX (the compiler, clang++-16), FUZZ_CXXFLAGS (extra compiler flags),
# FUZZ_SECONDS (fuzzing time per target, 10), FUZZ_SEED (the fuzzers' random seed, 1),
# FUZZ_JOBS (targets fuzzed at once and build jobs, 3).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz_common.sh
jobs=${FUZZ_JOBS:-3}
seconds=${FUZZ_SECONDS:-10}
seed=${FUZZ_SEED:-1}
build=$fuzz_build

fuzz_configure_and_build "$jobs"
mapfile -t targets < <(fuzz_targets)
mkdir -p "$build/logs" "$build/artifacts"
rm -f "$build"/logs/*.status

# Fuzzing: new inputs go to a corpus of the build; the seeds are read from the source tree.
# Each run leaves its exit status in logs/<target>.status.
fuzz_one() {
  local name=$1 base corpus log status=0
  base=$(fuzz_base "$name")
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  # shellcheck disable=SC2046
  "$build/tests/fuzz/fuzz_$name" $(fuzz_options "$name") -max_total_time="$seconds" -seed="$seed" \
    -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
    "$corpus" "$fuzz_source/corpus/$base" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$name.status"
}

running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

failures=()
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$(cat "$build/logs/$name.status" 2>/dev/null || echo 1)" != 0 ]; then
    echo "fuzzing $name for ${seconds} s: FAILED"
    tail -n 40 "$log"
    failures+=("fuzzing $name (log $log)")
  else
    echo "fuzzing $name for ${seconds} s: ${runs:-?} inputs, $(( ${runs:-0} / seconds )) a second"
  fi
done

# The fixed regression inputs, each run once on its own.
for name in "${targets[@]}"; do
  while IFS= read -r input; do
    [ -n "$input" ] || continue
    log="$build/logs/regression-$name-$(basename "$input").log"
    # shellcheck disable=SC2046
    if "$build/tests/fuzz/fuzz_$name" $(fuzz_options "$name") "$input" >"$log" 2>&1; then
      echo "regression $name/$(basename "$input"): ok"
    else
      tail -n 40 "$log"
      failures+=("regression $input (log $log)")
    fi
  done < <(fuzz_regressions "$name")
done

if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "fuzzing: no findings"
