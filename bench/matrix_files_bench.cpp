// The matrix data-exchange files at the sizes of real runs: a dense 3000 x 3000 parameter
// variance-covariance matrix written to and read from a _mv file (6 blocks of 500 columns),
// and a 12000 x 12000 block-diagonal weight matrix (3000 blocks of order 4) written to and
// read from a _wt file. The files go to a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "runtime/fixed_text.h"

namespace {

// Sizes of the two matrices. The _wt matrix holds 12000 * 4 = 48000 stored entries, and the _mv
// matrix holds 3000 * 3000 values.
constexpr int kParameters = 3000;
constexpr int kObservations = 12000;
constexpr int kBlock = 4;

// A directory of its own for the files, removed at the end of the run.
struct ScratchDir {
    // The process id in the directory name keeps runs that happen at the same time from sharing
    // files.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("matrix_files_bench_" + std::to_string(::getpid()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The first call creates the scratch directory. As a function-local static, it is removed when the
// program exits. The returned root name "<dir>/fn" is passed to every writer and reader together
// with its suffix.
const std::string& root() {
    static const ScratchDir dir;
    static const std::string path = (dir.path / "fn").string();
    return path;
}

struct ParameterMatrix {
    std::vector<double> v;
    std::vector<rt::FixedText> names;
    std::vector<int> index;
};

const ParameterMatrix& parameters() {
    static const ParameterMatrix m = [] {
        ParameterMatrix p;
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const std::size_t n = kParameters;
        p.v.resize(n * n);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i <= j; ++i) p.v[i + j * n] = p.v[j + i * n] = u(rng) * (i == j ? 1e3 : 1.0);
        for (int j = 1; j <= kParameters; ++j) {
            // Each name is a 12-character fixed text, from PAR_1 to PAR_3000, and each index is
            // the 1-based parameter number.
            p.names.emplace_back(12, "PAR_" + std::to_string(j));
            p.index.push_back(j);
        }
        return p;
    }();
    return m;
}

const CDMATRIX& weights() {
    static const CDMATRIX w = [] {
        std::mt19937_64 rng(2);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        CDMATRIX m;
        UTL_CONSTRUCTCDMATRIX(kObservations * kBlock, kObservations, kObservations, m, "WTOBS");
        int k = 0;
        for (int b = 0; b < kObservations / kBlock; ++b)
            for (int j = 0; j < kBlock; ++j) {
                const int col = b * kBlock + j + 1;
                // ICOL holds the 1-based position in DVAL and IPOS of the first stored entry of
                // each column. Column 1 starts at 1, column 2 at 5, and so on, because every
                // column holds exactly four entries.
                m.ICOL[col - 1] = k + 1;
                for (int i = 0; i < kBlock; ++i) {
                    // Diagonal entries lie in [9, 11) and off-diagonal entries in [-1, 1).
                    m.DVAL[k] = (i == j ? 10.0 : 0.0) + u(rng);
                    // IPOS is the 1-based column-major position (col - 1) * n + row. For block b =
                    // 1, j = 2, i = 3, col is 7 and row is 8, giving 6 * 12000 + 8 = 72008.
                    m.IPOS[k] = static_cast<std::int64_t>(col - 1) * kObservations + b * kBlock + i + 1;
                    ++k;
                }
            }
        // At this point k has counted every stored entry: 3000 blocks * 4 columns * 4 rows =
        // 48000.
        m.NNZ = k;
        return m;
    }();
    return w;
}

void BM_WriteMv3000(benchmark::State& state) {
    const ParameterMatrix& p = parameters();
    // Each iteration rewrites the same _mv file under the same root.
    for (auto _ : state) UTL_DX_WRITE_MCMV("_mv", kParameters, kParameters, p.index, root(), p.names, p.v);
    state.SetItemsProcessed(state.iterations() * kParameters * kParameters);
}
BENCHMARK(BM_WriteMv3000)->Unit(benchmark::kMillisecond);

void BM_ReadMv3000(benchmark::State& state) {
    const ParameterMatrix& p = parameters();
    // This untimed write makes sure the file the read loop opens exists, even when the read
    // benchmark runs alone.
    UTL_DX_WRITE_MCMV("_mv", kParameters, kParameters, p.index, root(), p.names, p.v);
    // The destination buffers are allocated once, outside the timed loop, and refilled by every
    // read.
    std::vector<rt::FixedText> names(kParameters, rt::FixedText(12));
    std::vector<double> v(p.v.size());
    for (auto _ : state) {
        UTL_DX_READ_MCMV("_mv", kParameters, root(), names, v);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kParameters * kParameters);
}
BENCHMARK(BM_ReadMv3000)->Unit(benchmark::kMillisecond);

void BM_WriteWt12000(benchmark::State& state) {
    const CDMATRIX& w = weights();
    for (auto _ : state) UTL_DX_WRITE_WT(root(), "_wt", w);
    // Items are counted as stored entries (48000 per pass), not as the 12000^2 positions of the
    // full matrix.
    state.SetItemsProcessed(state.iterations() * w.NNZ);
}
BENCHMARK(BM_WriteWt12000)->Unit(benchmark::kMillisecond);

void BM_ReadWt12000(benchmark::State& state) {
    const CDMATRIX& w = weights();
    // This untimed write gives the read loop its file. The matrix a is reused, so each read
    // refills the same object.
    UTL_DX_WRITE_WT(root(), "_wt", w);
    CDMATRIX a;
    for (auto _ : state) {
        UTL_DX_READ_WT(6, root(), "_wt", a);
        benchmark::DoNotOptimize(a.DVAL.data());
    }
    state.SetItemsProcessed(state.iterations() * w.NNZ);
}
BENCHMARK(BM_ReadWt12000)->Unit(benchmark::kMillisecond);

}  // namespace
