#!/usr/bin/env bash
# Times the built TORVALE_ADV, its floor (bench/torvale_adv_floor.cpp: the same input read, the
# same deviates drawn and the same output written, without the analysis) and the R reference
# (bench/torvale_adv_reference.R) on the same benchmark files, one after the other on this
# machine, and prints them side by side: wall time, processor time (user + system) and peak
# resident memory, each from /usr/bin/time -v.
#
#   bash bench/compare_torvale_adv.sh [SIZE ...]    (default: 12000 example:1000000)
#
# A SIZE is a size of the benchmark, or example:NSETS for the bundled example (14 observations
# and prior items) with NSETS simulated sets and their print off: a run whose time goes to the
# sets and the ordering of their correlations. The floor and the R reference run on the
# benchmark's files only.
#
# Environment:
#   BUILD    the build directory (default build/release; suite_bench, torvale_adv and
#            torvale_adv_floor built)
#   WORK     where the files are made, one subdirectory per size, and kept (default: a new
#            temporary directory); files already there are used again
#   OTHER    another torvale_adv executable to time as well (an older build, for instance)
#   REPEAT   runs of each program; the fastest is shown (default 1)
#   SKIP_R   set to 1 to leave the R reference out
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD:-build/release}
case $build in /*) ;; *) build=$top/$build ;; esac
work=${WORK:-$(mktemp -d)}
repeat=${REPEAT:-1}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(12000 example:1000000)

# seconds of an elapsed time written h:mm:ss or m:ss.ss
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }

# measure LABEL DIRECTORY COMMAND...: the fastest of REPEAT runs, one line of figures
measure() {
  local label=$1 dir=$2
  shift 2
  local best="" line log
  log=$(mktemp)
  for _ in $(seq "$repeat"); do
    if ! (cd "$dir" && /usr/bin/time -v "$@" > /dev/null 2> "$log"); then
      echo "$label: the run failed" >&2
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    local wall user sys peak
    wall=$(seconds "$(grep 'Elapsed (wall clock)' "$log" | awk '{print $NF}')")
    user=$(grep 'User time' "$log" | awk '{print $NF}')
    sys=$(grep 'System time' "$log" | awk '{print $NF}')
    peak=$(grep 'Maximum resident' "$log" | awk '{print $NF}')
    line=$(awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
      'BEGIN { printf "%-26s %10.2f %10.2f %10.0f", l, w, u + s, p / 1024 }')
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$wall $line"
    fi
  done
  rm -f "$log"
  echo "${best#* }"
}

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# example_row NSETS: the bundled example with NSETS sets, timed as the other rows are
example_row() {
  local nsets=$1 dir=$work/example-$1
  if [ ! -f "$dir/example.tvadv" ]; then
    mkdir -p "$dir"
    cp "$top"/examples/example.* "$dir"/
    sed -i -e "s/NSETS=[0-9]*/NSETS=$nsets/" -e 's/PRINT_SIMWGTRESIDUALS=yes/PRINT_SIMWGTRESIDUALS=no/' \
      "$dir/example.tvadv"
    if ! grep -q "NSETS=$nsets " "$dir/example.tvadv" || grep -q 'PRINT_SIMWGTRESIDUALS=yes' "$dir/example.tvadv"; then
      echo "compare_torvale_adv.sh: cannot set NSETS=$nsets with the print off in $dir/example.tvadv" >&2
      exit 1
    fi
  fi
  echo
  echo "the bundled example, $nsets sets, their print off (files in $dir)"
  printf '%-26s %10s %10s %10s\n' "" "wall s" "cpu s" "peak MB"
  measure "torvale_adv" "$dir" "$build/programs/torvale_adv/torvale_adv" example
  if [ -n "${OTHER:-}" ]; then
    measure "torvale_adv ($(basename "$(dirname "$OTHER")"))" "$dir" "$OTHER" example
  fi
}

for size in "${sizes[@]}"; do
  case $size in
    example:*)
      example_row "${size#example:}"
      continue
      ;;
  esac
  dir=$work/$size
  if [ ! -f "$dir/bench.tvadv" ]; then
    TORVALE_ADV_BENCH_FILES=$work "$build/bench/suite_bench" --benchmark_filter="BM_TorvaleAdvWholeRun/$size(/|\$)" > /dev/null
  fi
  echo
  echo "$size observations and prior items, 20 parameters, 1000 sets (files in $dir)"
  printf '%-26s %10s %10s %10s\n' "" "wall s" "cpu s" "peak MB"
  ours=$(measure "torvale_adv" "$dir" "$build/programs/torvale_adv/torvale_adv" bench)
  echo "$ours"
  floor=$(measure "floor: read, draw, write" "$dir" "$build/bench/torvale_adv_floor" bench)
  echo "$floor"
  if [ -n "${OTHER:-}" ]; then
    measure "torvale_adv ($(basename "$(dirname "$OTHER")"))" "$dir" "$OTHER" bench
  fi
  if [ "${SKIP_R:-0}" != 1 ]; then
    theirs=$(measure "R reference" "$dir" Rscript "$top/bench/torvale_adv_reference.R" .)
    echo "$theirs"
    awk -v a="$(awk '{print $(NF-2)}' <<< "$ours")" -v b="$(awk '{print $(NF-2)}' <<< "$theirs")" \
      'BEGIN { if (a > 0) printf "R reference / torvale_adv, wall time: %.1f times\n", b / a }'
  fi
  awk -v a="$(awk '{print $(NF-2)}' <<< "$ours")" -v b="$(awk '{print $(NF-2)}' <<< "$floor")" \
    'BEGIN { if (b > 0) printf "torvale_adv / floor, wall time: %.2f times\n", a / b }'
done
