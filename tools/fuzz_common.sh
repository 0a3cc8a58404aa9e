# Pieces shared by tools/fuzz.sh and tools/fuzz_campaign.sh (sourced, not run): the build of
# the fuzz targets, their list, and the corpus, dictionary and limits of each.
#
# Every target reads its files from memory, so the inputs are small and quick: a run of 10 s
# on one input is a hang. A target whose name ends in _unclamped takes the counts that size
# the caller's arrays from the input and keeps those arrays small, so that one allocation of
# more than 64 MB is the reader's own, sized from a count it did not check: a finding.

fuzz_build=${fuzz_build:-$PWD/build/fuzz}
fuzz_source=$PWD/tests/fuzz

# The compiler of the fuzz targets.
fuzz_cxx=${FUZZ_CXX:-clang++-16}

# Whether $fuzz_cxx compiles and links a fuzz target with the sanitizers, as the build needs:
# Clang without its runtime libraries (libFuzzer and the sanitizers: Debian's
# libclang-rt-16-dev) does not. When it fails, the compiler's messages go to standard error.
fuzz_toolchain_works() {
  local dir status=0
  dir=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$dir/probe.cpp"
  # shellcheck disable=SC2086
  "$fuzz_cxx" ${FUZZ_CXXFLAGS:-} -fsanitize=fuzzer,address,undefined "$dir/probe.cpp" -o "$dir/probe" \
    >"$dir/log" 2>&1 || status=$?
  [ "$status" = 0 ] || cat "$dir/log" >&2
  rm -rf "$dir"
  return "$status"
}

# Configures and builds every target in $fuzz_build with $1 parallel jobs: optimised, with the
# line tables that the sanitizers' stack traces need (file and line of each frame), not the full
# debug information, which takes about a sixth of the build's time. A build that works prints
# nothing; one that fails prints its messages (the build tool's progress lines left out; the
# whole output is kept in build.log of the build folder) and returns non-zero.
fuzz_configure_and_build() {
  if ! fuzz_toolchain_works; then
    echo "fuzz build: $fuzz_cxx does not link a libFuzzer program with the sanitizers (above);" \
      "the fuzz targets need Clang 16 with its runtime libraries (Debian's clang-16 and libclang-rt-16-dev)" >&2
    return 1
  fi
  mkdir -p "$fuzz_build"
  local log=$fuzz_build/build.log
  if ! {
    cmake -S . -B "$fuzz_build" -DCMAKE_CXX_COMPILER="$fuzz_cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
      -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF -DCMAKE_CXX_FLAGS="${FUZZ_CXXFLAGS:-}" &&
      cmake --build "$fuzz_build" -j "$1" --target fuzz_targets
  } >"$log" 2>&1; then
    grep -Ev '^\[[0-9]+/[0-9]+\] |^\[ *[0-9]+%\] ' "$log" >&2 || true
    echo "fuzz build: the configure or build in $fuzz_build failed (messages above, all of it in $log)" >&2
    return 1
  fi
}

# The targets built, one name a line (fuzz_<name> without its prefix).
fuzz_targets() {
  local exe
  for exe in "$fuzz_build"/tests/fuzz/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && basename "$exe" | sed 's/^fuzz_//'
  done
}

# The source name of a target: an unclamped variant shares its seeds and dictionary with its
# target.
fuzz_base() { echo "${1%_unclamped}"; }

# The options of a run of target $1: limits and dictionary. The malloc limits are those of
# tests/fuzz/fuzz_input.h (kMallocLimitBytes): keep them in step.
fuzz_options() {
  local base
  base=$(fuzz_base "$1")
  echo -max_len=4096 -timeout=10
  if [ "$base" != "$1" ]; then
    echo -malloc_limit_mb=64 -rss_limit_mb=1024
  else
    echo -malloc_limit_mb=256 -rss_limit_mb=2048
  fi
  [ -f "$fuzz_source/$base.dict" ] && echo "-dict=$fuzz_source/$base.dict"
  return 0
}

# The regression inputs of target $1 (an unclamped variant has its own).
fuzz_regressions() {
  local dir="$fuzz_source/regressions/$1"
  [ -d "$dir" ] || return 0
  find "$dir" -maxdepth 1 -type f | sort
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
