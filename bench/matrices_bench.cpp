// The compressed-matrix algebra at the sizes of real observation-error covariances: the
// symmetric decomposition of a 12000 x 12000 block-diagonal matrix (3000 blocks of order 4)
// and of a dense matrix of order 1000, and the products of the block-diagonal matrix with a
// 12000 x 50 full matrix, beside a plain streaming pass over the same bytes for reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdmatrix.h"
#include "matrices/products.h"
#include "matrices/sym_inverse.h"

namespace {

constexpr int kOrder = 12000;
constexpr int kBlock = 4;
constexpr int kColumns = 50;
constexpr int kDense = 1000;

// A symmetric, strictly diagonally dominant (so positive-definite) n x n block.
std::vector<double> spd_block(std::mt19937_64& rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        for (int i = j + 1; i < n; ++i)
            a[i + static_cast<std::size_t>(j) * n] = a[j + static_cast<std::size_t>(i) * n] = u(rng);
        a[j + static_cast<std::size_t>(j) * n] = n + u(rng);
    }
    return a;
}

// kOrder x kOrder with random blocks of order kBlock along the diagonal, stored column by
// column.
const CDMATRIX& block_diagonal() {
    static const CDMATRIX a = [] {
        std::mt19937_64 rng(1);
        CDMATRIX m;
        const int nnz = kOrder * kBlock;
        UTL_CONSTRUCTCDMATRIX(nnz, kOrder, kOrder, m, "OBSCOV");
        int k = 0;
        for (int b = 0; b < kOrder / kBlock; ++b) {
            const std::vector<double> block = spd_block(rng, kBlock);
            for (int j = 0; j < kBlock; ++j) {
                const int col = b * kBlock + j + 1;
                m.ICOL[col - 1] = k + 1;
                for (int i = 0; i < kBlock; ++i) {
                    m.DVAL[k] = block[i + j * kBlock];
                    m.IPOS[k] = static_cast<std::int64_t>(col - 1) * kOrder + b * kBlock + i + 1;
                    ++k;
                }
            }
        }
        m.NNZ = nnz;
        return m;
    }();
    return a;
}

std::vector<double> random_full(std::size_t n) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

void BM_SvdBlockDiagonal(benchmark::State& state) {
    const CDMATRIX& input = block_diagonal();
    for (auto _ : state) {
        CDMATRIX a = input, b;
        int ifail = 0;
        double lndet = 0.0;
        UTL_SVD(ifail, a, b, lndet);
        benchmark::DoNotOptimize(lndet);
        if (ifail != 0) state.SkipWithError("decomposition failed");
    }
}
BENCHMARK(BM_SvdBlockDiagonal)->Unit(benchmark::kMillisecond);

void BM_SvdDense(benchmark::State& state) {
    std::mt19937_64 rng(3);
    CDMATRIX input;
    UTL_ARR2CDMATRIX_D(kDense, kDense, spd_block(rng, kDense), input);
    for (auto _ : state) {
        CDMATRIX a = input, b;
        int ifail = 0;
        double lndet = 0.0;
        UTL_SVD(ifail, a, b, lndet);
        benchmark::DoNotOptimize(lndet);
        if (ifail != 0) state.SkipWithError("decomposition failed");
    }
}
BENCHMARK(BM_SvdDense)->Unit(benchmark::kMillisecond)->Iterations(3);

// Bytes of the full operand read and of the result written.
void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kOrder) * kColumns *
                            static_cast<std::int64_t>(sizeof(double)));
}

void BM_ProductCompressedTimesFull(benchmark::State& state) {
    const CDMATRIX& a = block_diagonal();
    const std::vector<double> b = random_full(static_cast<std::size_t>(kOrder) * kColumns);
    std::vector<double> c(b.size());
    for (auto _ : state) {
        UTL_MATMUL_SUB_CDM_ODM_D(kOrder, kColumns, a, b, c);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(BM_ProductCompressedTimesFull)->Unit(benchmark::kMicrosecond);

void BM_ProductFullTimesCompressed(benchmark::State& state) {
    const CDMATRIX& b = block_diagonal();
    const std::vector<double> a = random_full(static_cast<std::size_t>(kColumns) * kOrder);
    std::vector<double> c(a.size());
    for (auto _ : state) {
        UTL_MATMUL_SUB_ODM_CDM_D(kColumns, kOrder, a, b, c);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(BM_ProductFullTimesCompressed)->Unit(benchmark::kMicrosecond);

void BM_ProductCompressedTimesVector(benchmark::State& state) {
    const CDMATRIX& a = block_diagonal();
    const std::vector<double> x = random_full(kOrder);
    std::vector<double> y(kOrder);
    for (auto _ : state) {
        UTL_MATMULVEC_SUB_CDM_ODV_D(kOrder, a, x, y);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProductCompressedTimesVector)->Unit(benchmark::kMicrosecond);

// Reference: one multiply-add per element over the same bytes (read the full operand,
// write the result), the speed the products should approach.
void BM_StreamSameBytes(benchmark::State& state) {
    const std::vector<double> b = random_full(static_cast<std::size_t>(kOrder) * kColumns);
    std::vector<double> c(b.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < b.size(); ++i) c[i] = b[i] * 0.5 + 1.0;
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(BM_StreamSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
