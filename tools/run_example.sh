#!/usr/bin/env bash
# Builds torvale, torvale_2012, torvale_adv and zonetally_QV518RKchild (optimised, without the
# tests and benchmarks, in build/example-build) and runs each on the bundled examples: the
# files of examples/ are copied afresh to build/example-run/, where TORVALE, TORVALE_ADV and
# zonetally (on the zone-budget listing QV518RKchildHA.zblst) run, and those of the fit to
# build/example-run/2012/, where TORVALE_2012 runs (it writes the same file names as TORVALE).
# It ends by naming what each run wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

# Ninja, when the machine has it, as tools/test.sh (an existing build folder keeps the
# generator it was made with).
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

build=$PWD/build/example-build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target torvale torvale_2012 torvale_adv zonetally_QV518RKchild

run_dir=build/example-run
run_2012=$run_dir/2012
rm -rf "$run_dir"
mkdir -p "$run_dir" "$run_2012"
cp examples/* "$run_dir"/
cp examples/example.* "$run_2012"/

(cd "$run_dir" && "$build/programs/torvale/torvale" example)
(cd "$run_2012" && "$build/programs/torvale/torvale_2012" example)
(cd "$run_dir" && "$build/programs/torvale_adv/torvale_adv" example)
(cd "$run_dir" && "$build/programs/zonetally/zonetally_QV518RKchild")

echo
echo "TORVALE ran on the example in $run_dir:"
echo "  listing:                    $run_dir/example.#torva"
echo "  Cook's D table:             $run_dir/example._rc"
echo "  DFBETAS table:              $run_dir/example._rb"
echo "  independent random numbers: $run_dir/example._rd"
echo "  correlated random numbers:  $run_dir/example._rg"
echo
echo "TORVALE_2012 ran on the same files in $run_2012:"
echo "  listing:                    $run_2012/example.#torva"
echo "  Cook's D table:             $run_2012/example._rc"
echo "  DFBETAS table:              $run_2012/example._rb"
echo "  independent random numbers: $run_2012/example._rd"
echo "  correlated random numbers:  $run_2012/example._rg"
echo
echo "TORVALE_ADV ran on the example in $run_dir (control file example.tvadv):"
echo "  listing:                    $run_dir/example.#torvaadv"
echo "  ordered residuals table:    $run_dir/example._rdadv"
echo
echo "zonetally_QV518RKchild ran on the zone-budget listing $run_dir/QV518RKchildHA.zblst:"
echo "  lines file:                 $run_dir/QV518RKchild.lines"
echo "  count file:                 $run_dir/QV518RKchild.count"
echo "  observation table:          $run_dir/QV518RKchildHA._os"
