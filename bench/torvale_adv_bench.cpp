// A whole TORVALE_ADV run at full size, in the benchmark's own process: 12000 (and 100000)
// observations and prior items, 20 estimated parameters, block-diagonal weights, a
// block-diagonal observation-error covariance matrix in a COMPRESSEDMATRIX file, mean true
// errors and 1000 simulated sets. The files are made once per size (not timed) in a temporary
// directory.
//
// With TORVALE_ADV_BENCH_FILES set to a directory, the files of each size are made in its
// subdirectory named by the size and left behind, so that the built program can be run on
// them (root name "bench"), for instance under /usr/bin/time -v to see its peak memory.
// bench/compare_torvale_adv.sh makes them so (this benchmark run with that variable set) and
// times the program on them beside its floor and an R script doing the same analyses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/io.h"
#include "runtime/services.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/fit_case.h"
#include "support/module_resets.h"
#include "support/work_dir.h"
#include "torvale_adv/torvale_adv.h"

namespace {

constexpr int kPriors = 20;
constexpr int kParameters = 20;
constexpr int kSets = 1000;
constexpr int kCovarianceBlock = 6;  // order of the blocks of the observation-error covariance
constexpr const char* kRoot = "bench";

// total: observations and prior items.
fit_case::Spec bench_spec(int total) {
    fit_case::Spec spec;
    spec.nobs = total - kPriors;
    spec.mpr = kPriors;
    spec.pinc.assign(kParameters, 1);
    spec.correlated_block = 3;
    spec.seed = static_cast<std::uint64_t>(total);
    return spec;
}

// Blocks of order kCovarianceBlock along the diagonal: variance 1 + i/n, neighbours within a
// block correlated 0.4 (a tridiagonal correlation of 0.4 is positive definite).
void write_covariance(const std::string& file, int n) {
    std::vector<std::pair<long, double>> entries;
    const auto variance = [n](int i) { return 1.0 + static_cast<double>(i) / n; };
    for (int j = 1; j <= n; ++j) {
        const int block_first = (j - 1) / kCovarianceBlock * kCovarianceBlock + 1;
        const int block_last = std::min(block_first + kCovarianceBlock - 1, n);
        for (int i = std::max(block_first, j - 1); i <= std::min(block_last, j + 1); ++i) {
            const double v = i == j ? variance(i) : 0.4 * std::sqrt(variance(i) * variance(j));
            entries.emplace_back(static_cast<long>(j - 1) * n + i, v);
        }
    }
    rt::OpenSpec spec = rt::named_file(file, rt::OpenStatus::Replace);
    const int unit = 40;
    rt::open_or_stop(unit, spec);
    rt::write(unit, "(A)", "COMPRESSEDMATRIX VOBS_BENCH");
    rt::write(unit, "(3I10)", static_cast<int>(entries.size()), n, n);
    for (const auto& [position, value] : entries) rt::write(unit, "(I12,1X,ES23.15)", position, value);
    rt::close(unit);
}

void write_control(const fit_case::Fit& fit) {
    std::string text = "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=" + std::to_string(kSets) +
                       "  READ_ET=yes  READ_COV=yes\nEND TORVALE_ADV_CONTROL_DATA\n"
                       "BEGIN MEAN_TRUE_ERROR TABLE\n  NROW=" +
                       std::to_string(fit.ntot) + " NCOL=2 COLUMNLABELS\n  MTENAME MTEVALUE\n";
    for (int i = 0; i < fit.ntot; ++i)
        text += "  " + fit.names[static_cast<std::size_t>(i)] + " " + (i % 7 == 0 ? "0.01" : "0.0") + "\n";
    text += "END MEAN_TRUE_ERROR\nBEGIN MATRIX_FILES\n  MATRIXFILE=bench.vobs\nEND MATRIX_FILES\n";
    rt::testing::write_file(std::string(kRoot) + ".tvadv", text);
}

void write_case(int total) {
    const fit_case::Spec spec = bench_spec(total);
    const fit_case::Fit fit = fit_case::make_fit(spec);
    fit_case::write_files(fit, spec, kRoot);
    write_covariance("bench.vobs", fit.ntot);
    write_control(fit);
}

void BM_TorvaleAdvWholeRun(benchmark::State& state) {
    const char* keep = std::getenv("TORVALE_ADV_BENCH_FILES");
    std::optional<rt::testing::WorkDir> temporary;
    std::filesystem::path old_directory = std::filesystem::current_path();
    const int total = static_cast<int>(state.range(0));
    if (keep) {
        const std::filesystem::path directory = std::filesystem::path(keep) / std::to_string(total);
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
    } else {
        temporary.emplace();
    }
    write_case(total);

    std::string screen;
    for (auto _ : state) {
        library_testing::reset_all_modules();
        screen.clear();
        rt::set_screen_capture(&screen);
        rt::set_arguments({"torvale_adv", kRoot});
        try {
            torvale_adv::run_torvale_adv();
        } catch (const rt::StopRequest&) {
            rt::set_screen_capture(nullptr);
            state.SkipWithError(
                ("the run stopped: " + screen.substr(screen.size() > 2000 ? screen.size() - 2000 : 0)).c_str());
            break;
        }
        rt::set_screen_capture(nullptr);
    }
    rt::reset_units();
    temporary.reset();
    if (keep) std::filesystem::current_path(old_directory);
}

}  // namespace

BENCHMARK(BM_TorvaleAdvWholeRun)->Arg(12000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
