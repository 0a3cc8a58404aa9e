#!/usr/bin/env bash
# Builds and runs the whole test suite: the format check, an optimised build, a debug build
# with AddressSanitizer and UndefinedBehaviorSanitizer, and, when Clang 16 is on the machine,
# an optimised build with Clang and (when its libFuzzer is there too) a short fuzzing run.
# A stage whose tool is missing is skipped with a note. Exits non-zero on any failure.
#
#   --quick      the optimised build and its tests only (the edit loop)
#   --jobs N     parallel build and test jobs (also JOBS=N; default: the number of cores)
#
# At the end it prints how long each stage took (configure and build, tests), and the processor
# time it took on all cores together.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,11s/^# \{0,1\}//p' "$0"; }

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --jobs) [ $# -ge 2 ] || { usage >&2; exit 2; }; jobs=$2; shift ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
case $jobs in '' | *[!0-9]* | 0) echo "test.sh: --jobs needs a positive number, not '$jobs'" >&2; exit 2 ;; esac

# Ninja, when the machine has it, for the builds this script configures (an existing build
# folder keeps the generator it was made with).
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

timings=()
# The processor time (user and system, in seconds) of this script's finished child processes
# and theirs, or nothing where /proc does not give it.
children_cpu() {
  local stat ticks
  stat=$(cat "/proc/$$/stat" 2>/dev/null) || return 0
  ticks=$(getconf CLK_TCK 2>/dev/null) || return 0
  read -r -a stat <<<"${stat##*) }"
  # After the name: state is field 3 of the file, cutime and cstime fields 16 and 17.
  echo $(((stat[13] + stat[14]) / ticks))
}

# Runs "$@" and adds "<label>: <seconds> s" to the timings, with the processor time it took
# (all cores together) where the system gives it.
timed() {
  local label=$1 start=$SECONDS cpu_start cpu_end; shift
  cpu_start=$(children_cpu)
  "$@"
  cpu_end=$(children_cpu)
  if [ -n "$cpu_start" ] && [ -n "$cpu_end" ]; then
    timings+=("$(printf '%-30s %5d s   processor %5d s' "$label:" $((SECONDS - start)) $((cpu_end - cpu_start)))")
  else
    timings+=("$(printf '%-30s %5d s' "$label:" $((SECONDS - start)))")
  fi
}

# run_suite NAME DIR CMAKE-ARGS...: configures and builds DIR, then runs its tests (those of
# the labels that CTEST_EXCLUDE_LABEL does not match, when it is set).
run_suite() {
  local name=$1 dir=$2; shift 2
  local exclude=()
  [ -z "${CTEST_EXCLUDE_LABEL:-}" ] || exclude=(-LE "$CTEST_EXCLUDE_LABEL")
  timed "$name configure and build" build_tree "$dir" "$@"
  timed "$name tests" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${exclude[@]}"
}

build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

report() {
  echo
  echo "Time per stage ($jobs jobs):"
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

if [ "$quick" = 1 ]; then
  run_suite release build/release -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=ON -DSUITE_BENCH=ON
  exit 0
fi

# The code follows .clang-format (checked with the formatter of Clang 16, when it is here).
if command -v clang-format-16 >/dev/null 2>&1; then
  timed "format check" bash tools/format.sh --check
else
  echo "clang-format-16 not found: the format check is skipped"
fi

run_suite release build/release -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=ON -DSUITE_BENCH=ON
# The install tests (a package installed and consumer projects built against it) say nothing
# more under the sanitizers or the second compiler than in the optimised build: left out there.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 CTEST_EXCLUDE_LABEL='^install$' \
  run_suite sanitize build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_TESTS=ON -DSUITE_BENCH=OFF

# With Clang 16: the whole suite built by the second compiler, then the library under
# libFuzzer for a short while and every saved regression input (at least three targets at a
# time, as many as there are jobs). The fuzzing needs Clang's runtime libraries as well
# (libclang-rt-16-dev): without them it is skipped.
if command -v clang++-16 >/dev/null 2>&1; then
  CXX=clang++-16 CTEST_EXCLUDE_LABEL='^install$' run_suite clang build/clang -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=ON -DSUITE_BENCH=OFF
  if probe=$( (source tools/fuzz_common.sh && fuzz_toolchain_works) 2>&1); then
    timed "fuzz build and run" env FUZZ_JOBS="${FUZZ_JOBS:-$((jobs > 3 ? jobs : 3))}" bash tools/fuzz.sh
  else
    echo "${FUZZ_CXX:-clang++-16} does not link a libFuzzer program (libclang-rt-16-dev missing?):" \
      "the fuzzing is skipped. The compiler said:"
    printf '%s\n' "$probe" | head -n 5 | sed 's/^/  /'
  fi
else
  echo "clang++-16 not found: the Clang build and the fuzzing are skipped"
fi
