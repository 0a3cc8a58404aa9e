#!/usr/bin/env bash
# TORVALE at 12000 observations and 50 parameters (default settings, diagonal weights) next
# to its floor (bench/torvale_floor.cpp: the same input read and the same output written,
# without the analysis) and to the same influence analysis in R (bench/torvale_reference.R),
# on the same files, in the same run: wall time and peak resident memory of each, from
# /usr/bin/time -v.
#
#   bench/compare_torvale.sh [build-dir] [other torvale executable ...]
#
# build-dir (default build/release) must hold the targets torvale, torvale_floor and
# torvale_bench_files.
# Further executables (an older build, say) are timed on the same files as well, and their
# output files compared with those of the first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
shift || true
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/torvale_bench_files" bench

# "<wall seconds> <peak RSS in MB>" of one command; its output is left in out.txt.
measure() {
  /usr/bin/time -v "$@" >out.txt 2>time.txt || { cat time.txt >&2; return 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
              /Maximum resident set size/ { m = $2 / 1024 }
              END { printf "%.2f %.1f\n", s, m }' time.txt
}

report() {  # label, then the command
  local label=$1; shift
  local best_wall="" best_rss=""
  for ((r = 1; r <= runs; ++r)); do
    measure "$@" >measured.txt
    read -r wall rss <measured.txt
    printf '  %-28s run %d: %7.2f s %9.1f MB\n' "$label" "$r" "$wall" "$rss"
    if [[ -z $best_wall ]] || awk "BEGIN { exit !($wall < $best_wall) }"; then best_wall=$wall; best_rss=$rss; fi
    # R reports the time of its stages; keep the best influence time.
    local influence
    influence=$(awk '/^R hatvalues\+cooks\+dfbetas/ { print $NF == "s" ? $(NF-1) : $NF }' out.txt)
    if [[ -n $influence ]] && { [[ -z $best_influence ]] || awk "BEGIN { exit !($influence < $best_influence) }"; }; then
      best_influence=$influence
    fi
  done
  summary+=("$(printf '%-30s %8.2f s %9.1f MB' "$label" "$best_wall" "$best_rss")")
}

summary=()
best_influence=""
echo "Runs (wall time, peak RSS):"
report "torvale" "$build/programs/torvale/torvale" bench
mkdir -p first && cp bench.#torva bench._rd bench._rg bench._rc bench._rb first/
# The floor writes as many rows of influential observations as the run found: those by Cook's
# D, and those of each block of DFBETAS.
cooks=$(awk '/NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED/ { print $NF; exit }' first/bench.#torva)
dfbetas=$(awk '/^ OBS# ID/ { if (seen) exit; seen = 1; next } seen && NF > 0 { ++n } seen && NF == 0 && n { exit }
               END { print n + 0 }' first/bench.#torva)
report "floor: read, write" "$build/bench/torvale_floor" bench "$cooks" "$dfbetas"
printf '  output bytes: torvale %s, floor %s\n' "$(cat bench.#torva bench._r? | wc -c)" "$(cat bench.floor.* | wc -c)"
for other in "$@"; do
  report "torvale ($(basename "$(dirname "$other")")/$(basename "$other"))" "$other" bench
  for f in bench._rd bench._rg bench._rc bench._rb; do
    cmp -s "$f" "first/$f" || echo "  $f differs from the first executable's"
  done
  # The listing differs only in the run times.
  diff <(grep -v -e 'Run end date' -e 'Elapsed run time' bench.#torva) \
       <(grep -v -e 'Run end date' -e 'Elapsed run time' first/bench.#torva) >/dev/null ||
    echo "  bench.#torva differs from the first executable's"
done
report "R: read, lm, 3 influence fns" Rscript "$here/torvale_reference.R" bench
echo
echo "R's own stage times (last run):"
sed 's/^/  /' out.txt
echo
echo "Best of $runs (wall time, peak RSS of that run):"
printf '  %s\n' "${summary[@]}"
printf '  %-30s %8.2f s   (inside the R run above)\n' "R: hatvalues+cooks.distance+dfbetas" "$best_influence"
program=$(awk '{ print $(NF-3) }' <<< "${summary[0]}")
floor=$(awk '{ print $(NF-3) }' <<< "${summary[1]}")
awk -v t="$program" -v f="$floor" -v r="$best_influence" \
  'BEGIN { printf "  torvale / floor: %.2f times; torvale / R influence functions: %.2f times\n", t / f, t / r }'
