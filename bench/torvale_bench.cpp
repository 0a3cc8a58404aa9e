// A whole TORVALE run at the largest size the program takes: 12000 observations, 50
// estimated parameters, diagonal weights and the default settings (Cook's D, DFBETAS and
// four sets of random numbers), in the benchmark's own process on files made once in a
// temporary directory. The run keeps O(n p) arrays only (the residual covariance by its
// factors); bench/compare_torvale.sh times the built program on the same case, next to R.
// Then the sort of one set of 12000 random numbers alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/services.h"
#include "runtime/units.h"
#include "support/fit_case.h"
#include "support/module_resets.h"
#include "support/work_dir.h"
#include "torvale/torvale.h"

namespace {

constexpr int kObservations = 12000;
constexpr int kParameters = 50;

void BM_TorvaleRun(benchmark::State& state) {
    rt::testing::WorkDir dir;
    fit_case::Spec spec;
    spec.nobs = kObservations;
    spec.mpr = 0;
    spec.pinc.assign(kParameters, 1);
    spec.correlated_block = 0;
    fit_case::write_files(fit_case::make_fit(spec), spec, "bench");
    std::string screen;
    for (auto _ : state) {
        library_testing::reset_all_modules();
        rt::set_arguments({"torvale", "bench"});
        screen.clear();
        rt::set_screen_capture(&screen);
        torvale::run_torvale();
        rt::close_all();
        rt::set_screen_capture(nullptr);
    }
}
BENCHMARK(BM_TorvaleRun)->Unit(benchmark::kMillisecond)->Iterations(5);

// One set as the program draws it: sums of twelve uniforms, which repeat at this size.
void BM_TorvaleExchangeSort(benchmark::State& state) {
    std::vector<double> drawn(kObservations);
    int seed = torvale::DEFAULT_SEED;
    for (double& value : drawn) {
        value = -6.0;
        for (int k = 0; k < 12; ++k) value += torvale::UNIFORM_LCG(seed);
    }
    std::vector<double> values;
    std::vector<int> order(kObservations);
    for (auto _ : state) {
        values = drawn;
        torvale::exchange_sort(values, order);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_TorvaleExchangeSort)->Unit(benchmark::kMillisecond);

}  // namespace
