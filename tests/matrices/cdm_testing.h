// Shared pieces of the compressed-matrix tests: the fixture that captures the screen and
// observes stops, dense views of records, and seeded random matrices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_build.h"
#include "matrices/cdmatrix.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "utilities/messages.h"

namespace cdm_testing {

using MatrixTest = library_testing::LibraryTest;

// Column-major dense matrix with 1-based access.
struct Dense {
    int nr = 0;
    int nc = 0;
    std::vector<double> v;

    Dense() = default;
    Dense(int r, int c) : nr(r), nc(c), v(static_cast<std::size_t>(r) * c, 0.0) {}
    Dense(int r, int c, std::vector<double> values) : nr(r), nc(c), v(std::move(values)) {}
    double& operator()(int i, int j) { return v[(i - 1) + static_cast<std::size_t>(j - 1) * nr]; }
    double operator()(int i, int j) const { return v[(i - 1) + static_cast<std::size_t>(j - 1) * nr]; }
};

inline Dense dense(const CDMATRIX& a) {
    Dense d(a.NR, a.NC);
    UTL_CDMATRIX2ARR_D(d.v, a);
    return d;
}

inline CDMATRIX compress(const Dense& d) {
    CDMATRIX a;
    UTL_ARR2CDMATRIX_D(d.nr, d.nc, d.v, a);
    return a;
}

// A record given entry by entry (positions in the order given), for shapes the builders
// cannot make: stored zeros, one triangle only.
struct Entry {
    int row;
    int col;
    double value;
};
inline CDMATRIX record(int nr, int nc, const std::vector<Entry>& entries, const char* name = "") {
    CDMATRIX a;
    UTL_CONSTRUCTCDMATRIX(std::max<int>(static_cast<int>(entries.size()), 1), nr, nc, a, name);
    int k = 0;
    for (const Entry& e : entries) {
        ++k;
        a.DVAL[k - 1] = e.value;
        a.IPOS[k - 1] = static_cast<std::int64_t>(e.col - 1) * nr + e.row;
        if (a.ICOL[e.col - 1] == 0) a.ICOL[e.col - 1] = k;
    }
    a.NNZ = k;
    return a;
}

inline std::vector<std::int64_t> positions(const CDMATRIX& a) { return {a.IPOS.begin(), a.IPOS.begin() + a.NNZ}; }
inline std::vector<double> values(const CDMATRIX& a) { return {a.DVAL.begin(), a.DVAL.begin() + a.NNZ}; }

// A random matrix in which about `density` of the elements are nonzero.
inline Dense random_sparse(std::mt19937_64& rng, int nr, int nc, double density) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::bernoulli_distribution keep(density);
    Dense d(nr, nc);
    for (double& x : d.v) x = keep(rng) ? u(rng) : 0.0;
    return d;
}

// A random symmetric positive-definite n x n matrix: M M' + n I.
inline Dense random_spd(std::mt19937_64& rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense m(n, n);
    for (double& x : m.v) x = u(rng);
    Dense a(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0.0;
            for (int k = 1; k <= n; ++k) s += m(i, k) * m(j, k);
            a(i, j) = s + (i == j ? n : 0.0);
        }
    return a;
}

// Plain triple-loop product of dense matrices.
inline Dense multiply(const Dense& a, const Dense& b) {
    Dense c(a.nr, b.nc);
    for (int i = 1; i <= a.nr; ++i)
        for (int j = 1; j <= b.nc; ++j) {
            double s = 0.0;
            for (int k = 1; k <= a.nc; ++k) s = s + a(i, k) * b(k, j);
            c(i, j) = s;
        }
    return c;
}

}  // namespace cdm_testing
