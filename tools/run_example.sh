#!/usr/bin/env bash
# Builds the two programs (optimised, without the tests and benchmarks, in build/example-build)
# and runs TORVALE and TORVALE_ADV on the bundled example: the files of examples/ are copied
# afresh to build/example-run/, and the runs write their listings and plot files there.
set -euo pipefail
cd "$(dirname "$0")/.."

# Ninja, when the machine has it, as tools/test.sh (an existing build folder keeps the
# generator it was made with).
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

build=$PWD/build/example-build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target torvale torvale_adv

run_dir=build/example-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp examples/* "$run_dir"/

(cd "$run_dir" && "$build/programs/torvale/torvale" example)
(cd "$run_dir" && "$build/programs/torvale_adv/torvale_adv" example)

echo
echo "TORVALE ran on the example in $run_dir:"
echo "  listing:                    $run_dir/example.#torva"
echo "  Cook's D table:             $run_dir/example._rc"
echo "  DFBETAS table:              $run_dir/example._rb"
echo "  independent random numbers: $run_dir/example._rd"
echo "  correlated random numbers:  $run_dir/example._rg"
echo
echo "TORVALE_ADV ran on the example in $run_dir (control file example.tvadv):"
echo "  listing:                    $run_dir/example.#torvaadv"
echo "  ordered residuals table:    $run_dir/example._rdadv"
