// A whole TORVALE run at the largest size the program takes: 12000 observations, 50
// estimated parameters, diagonal weights and the default settings (Cook's D, DFBETAS and
// four sets of random numbers), in the benchmark's own process on files made once in a
// temporary directory. The residual covariance matrix (12000 x 12000 doubles, 1.15 GB) is
// the largest array of the run.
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
BENCHMARK(BM_TorvaleRun)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
