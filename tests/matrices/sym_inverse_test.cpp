/*
 * Tests UTL_SVD, which works block by block on the pattern of coupled rows read from the lower
 * triangle. It replaces a symmetric positive-definite compressed matrix by its inverse, fills a
 * second record with the symmetric root whose square is that inverse, and returns the log
 * determinant. Results are checked against hand-worked inverses and random block matrices. They
 * are also checked digit for digit against a whole-matrix masked transcription of the tridiagonal
 * reduction, the QL iteration and the assembly. Further tests cover failing input, the separate
 * step routines and the diagonal-only inverse.
 */
#include "matrices/sym_inverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matrices/cdm_testing.h"
#include "matrices/products.h"
#include "support/row_names.h"

namespace sym_inverse_test {

using library_testing::row_name;

using cdm_testing::Dense;
using cdm_testing::positions;
using cdm_testing::values;

class SymInverse : public cdm_testing::MatrixTest {};

// ifail and lndet start at -1 and -99, values that no check below expects, so each check sees what
// UTL_SVD wrote.
struct Result {
    int ifail = -1;
    CDMATRIX a;
    CDMATRIX b;
    double lndet = -99.0;
};

// Works on a copy, so the caller's input stays available for comparison. B is named ROOT first,
// and the failure tests check that the name survives.
Result decompose(const CDMATRIX& input) {
    Result r;
    r.a = input;
    r.b.NAME = "ROOT";
    UTL_SVD(r.ifail, r.a, r.b, r.lndet);
    return r;
}

// The shapes are asserted first, so the loop never reads past either matrix.
void expect_near(const Dense& got, const Dense& want, double tol) {
    ASSERT_EQ(got.nr, want.nr);
    ASSERT_EQ(got.nc, want.nc);
    for (int i = 1; i <= got.nr; ++i)
        for (int j = 1; j <= got.nc; ++j) EXPECT_NEAR(got(i, j), want(i, j), tol) << "(" << i << "," << j << ")";
}

Dense identity(int n) {
    Dense d(n, n);
    for (int i = 1; i <= n; ++i) d(i, i) = 1.0;
    return d;
}

// A block-diagonal symmetric positive-definite matrix with blocks of the given sizes.
Dense block_diagonal(std::mt19937_64& rng, const std::vector<int>& sizes) {
    // n is the sum of the sizes. Each random positive-definite block is copied at offset at, and
    // everything else stays zero; sizes {1, 2} give blocks at row 1 and at rows 2-3.
    int n = 0;
    for (int s : sizes) n += s;
    Dense d(n, n);
    int at = 0;
    for (int s : sizes) {
        const Dense b = cdm_testing::random_spd(rng, s);
        for (int i = 1; i <= s; ++i)
            for (int j = 1; j <= s; ++j) d(at + i, at + j) = b(i, j);
        at += s;
    }
    return d;
}

// ---- the decomposition as the whole-matrix algorithm, for comparison ----
//
// A plain transcription of the reduction, the QL iteration and the assembly over the whole
// N x N matrix, where a position outside the block pattern reads as zero and is never
// written. The library works on one dense block at a time; it must give the same digits.
struct Masked {
    // Full values; get and set only read and write positions inside the block pattern.
    Dense v;
    std::vector<int> block;  // block number of each row/column
    // Position (i, j) is in the pattern when rows i and j have the same block number, which keeps
    // each block square on the diagonal.
    bool stored(int i, int j) const { return block[i] == block[j]; }
    double get(int i, int j) const { return stored(i, j) ? v(i, j) : 0.0; }
    void set(int i, int j, double x) {
        if (stored(i, j)) v(i, j) = x;
    }
};

// Householder reduction to tridiagonal form on 1-based arrays. Rows n down to 2 are reduced in
// turn, and the reflections are then accumulated back into a. That leaves the orthogonal matrix in
// a, the diagonal in d, and in e[i] the element coupling rows i and i-1.
void whole_tridiag(Masked& a, int n, std::vector<double>& d, std::vector<double>& e) {
    for (int i = n; i >= 2; --i) {
        const int l = i - 1;
        double h = 0.0;
        if (l > 1) {
            double scale = 0.0;
            for (int k = 1; k <= l; ++k) scale = scale + std::fabs(a.get(i, k));
            // A row that is already zero left of its diagonal needs no reflection. h stays 0,
            // which later tells the accumulation to skip this row.
            if (scale == 0.0) {
                e[i] = a.get(i, l);
            } else {
                for (int k = 1; k <= l; ++k) {
                    a.set(i, k, a.get(i, k) / scale);
                    h = h + a.get(i, k) * a.get(i, k);
                }
                double f = a.get(i, l);
                // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling.
                double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[i] = scale * g;
                h = h - f * g;
                a.set(i, l, f - g);
                f = 0.0;
                for (int j = 1; j <= l; ++j) {
                    a.set(j, i, a.get(i, j) / h);
                    g = 0.0;
                    for (int k = 1; k <= j; ++k) g = g + a.get(j, k) * a.get(i, k);
                    for (int k = j + 1; k <= l; ++k) g = g + a.get(k, j) * a.get(i, k);
                    e[j] = g / h;
                    f = f + e[j] * a.get(i, j);
                }
                const double hh = f / (h + h);
                for (int j = 1; j <= l; ++j) {
                    f = a.get(i, j);
                    g = e[j] - hh * f;
                    e[j] = g;
                    for (int k = 1; k <= j; ++k) a.set(j, k, a.get(j, k) - f * e[k] - g * a.get(i, k));
                }
            }
        } else {
            e[i] = a.get(i, l);
        }
        // d[i] holds h for now; a nonzero h marks a row whose reflection must be accumulated in
        // the loop below.
        d[i] = h;
    }
    // Row 1 is never reduced, so it is marked as having no reflection.
    d[1] = 0.0;
    e[1] = 0.0;
    for (int i = 1; i <= n; ++i) {
        const int l = i - 1;
        if (d[i] != 0.0) {
            for (int j = 1; j <= l; ++j) {
                double g = 0.0;
                for (int k = 1; k <= l; ++k) g = g + a.get(i, k) * a.get(k, j);
                for (int k = 1; k <= l; ++k) a.set(k, j, a.get(k, j) - g * a.get(k, i));
            }
        }
        // After the accumulation, d takes the tridiagonal's diagonal, and row and column i become
        // part of the orthogonal matrix.
        d[i] = a.get(i, i);
        a.set(i, i, 1.0);
        for (int j = 1; j <= l; ++j) {
            a.set(j, i, 0.0);
            a.set(i, j, 0.0);
        }
    }
}

// Implicit shifted QL on the tridiagonal form. It leaves the eigenvalues in d and turns z, which
// starts as the orthogonal matrix of the reduction, into the eigenvectors as columns.
void whole_ql(std::vector<double>& d, std::vector<double>& e, Masked& z, int n) {
    // Shifts e so that e[i] couples i and i+1, as the iteration reads it, and closes it with e[n]
    // = 0.
    for (int i = 1; i <= n - 1; ++i) e[i] = e[i + 1];
    e[n] = 0.0;
    for (int l = 1; l <= n; ++l) {
        int iter = 0;
        for (;;) {
            int m = l;
            for (; m <= n - 1; ++m) {
                const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                // An off-diagonal counts as negligible when adding it to its neighbours'
                // magnitudes changes nothing in double precision. The first such m ends the
                // unreduced part.
                if (std::fabs(e[m]) + dd == dd) break;
            }
            // m == l means d[l] has converged, and the loop moves to the next eigenvalue.
            if (m == l) break;
            // More than 30 sweeps for one eigenvalue fail the test; ASSERT in a void function
            // returns from it at once.
            ASSERT_LT(iter++, 30);
            // The shift is taken from the leading 2 x 2 of the unreduced part.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::sqrt(g * g + 1.0);
            g = d[m] - d[l] + e[l] / (g >= 0.0 ? g + r : g - r);
            double s = 1.0, c = 1.0, p = 0.0;
            for (int i = m - 1; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                // Dividing by the larger of f and g keeps the square root from overflowing.
                if (std::fabs(f) >= std::fabs(g)) {
                    c = g / f;
                    r = std::sqrt(c * c + 1.0);
                    e[i + 1] = f * r;
                    s = 1.0 / r;
                    c = c * s;
                } else {
                    s = f / g;
                    r = std::sqrt(s * s + 1.0);
                    e[i + 1] = g * r;
                    c = 1.0 / r;
                    s = s * c;
                }
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                // Each plane rotation is applied to columns i and i+1 of z over all rows, so z
                // accumulates the eigenvectors; get and set keep it within the pattern.
                for (int k = 1; k <= n; ++k) {
                    f = z.get(k, i + 1);
                    z.set(k, i + 1, s * z.get(k, i) + c * f);
                    z.set(k, i, c * z.get(k, i) - s * f);
                }
            }
            d[l] = d[l] - p;
            e[l] = g;
            e[m] = 0.0;
        }
    }
}

// Forms Z diag(1/d) Z' on the pattern. With the eigenvalues as d it gives the inverse; with their
// square roots it gives the root whose square is the inverse.
Dense whole_assemble(const Masked& z, const std::vector<double>& d, int n) {
    // scaled(i, j) = z(i, j) / d[j], so the sum below is the sum over k of z(i, k) z(j, k) / d[k].
    Masked scaled = z;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) scaled.set(i, j, z.get(i, j) / d[j]);
    Masked out = z;
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            // Only the upper triangle is summed and then mirrored, so the result is exactly
            // symmetric.
            if (!out.stored(i, j)) continue;
            double s = 0.0;
            for (int k = 1; k <= n; ++k) s = s + z.get(i, k) * scaled.get(j, k);
            out.set(i, j, s);
        }
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) out.set(j, i, out.get(i, j));
    // out began as a copy of z; the positions outside the pattern, which set never touches, are
    // cleared here.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (!out.stored(i, j)) out.v(i, j) = 0.0;
    return out.v;
}

struct WholeResult {
    Dense inverse;
    Dense root;
    double lndet = 0.0;
};

// The reference for UTL_SVD: it numbers each row with its block, then runs the reduction, the
// iteration and both assemblies over the whole matrix.
WholeResult whole_decomposition(const Dense& a, const std::vector<int>& sizes) {
    const int n = a.nr;
    // block is 1-based with entry 0 unused; sizes {1, 2} give block[1] = 0 and block[2] = block[3]
    // = 1.
    Masked z{a, std::vector<int>(static_cast<std::size_t>(n) + 1)};
    int at = 0;
    for (std::size_t b = 0; b < sizes.size(); ++b)
        for (int i = 0; i < sizes[b]; ++i) z.block[++at] = static_cast<int>(b);
    std::vector<double> d(static_cast<std::size_t>(n) + 2), e(static_cast<std::size_t>(n) + 2);
    whole_tridiag(z, n, d, e);
    whole_ql(d, e, z, n);
    WholeResult r;
    r.inverse = whole_assemble(z, d, n);
    // The log determinant sums the logs of the eigenvalues before the next line turns d into their
    // square roots.
    for (int j = 1; j <= n; ++j) r.lndet = r.lndet + std::log(d[j]);
    for (int j = 1; j <= n; ++j) d[j] = std::sqrt(d[j]);
    r.root = whole_assemble(z, d, n);
    return r;
}

// ---- tests ----

TEST_F(SymInverse, DiagonalMatrix) {
    // diag(4, 9) gives the inverse values 1/4 and 1/9, the root values 1/2 and 1/3, and log det
    // log 36. Positions 1 and 4 are (1,1) and (2,2), counted column by column.
    const Result r = decompose(cdm_testing::compress(Dense(2, 2, {4.0, 0.0, 0.0, 9.0})));
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(positions(r.a), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(positions(r.b), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(values(r.a), (std::vector<double>{0.25, 1.0 / 9.0}));
    EXPECT_EQ(values(r.b), (std::vector<double>{0.5, 1.0 / 3.0}));
    EXPECT_NEAR(r.lndet, std::log(36.0), 1e-15);
}

struct HandRow {
    const char* name;
    Dense input;
    Dense inverse;
    double det;
};

// Determinants: 4 - 1 = 3; 4(6 - 1) - 1(2 - 0) = 18; 5 x 3 = 15; and 3 x 5 x (4 - 1) = 45. In the
// last, (4,2) puts row 3 inside the block of rows 2 to 4, although row 3 is uncoupled.
const HandRow kSymInverseByHand[] = {
    {"2x2", Dense(2, 2, {2.0, 1.0, 1.0, 2.0}), Dense(2, 2, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3}), 3.0},
    // One block of order 3.
    {"3x3", Dense(3, 3, {4.0, 1.0, 0.0, 1.0, 3.0, 1.0, 0.0, 1.0, 2.0}),
     Dense(3, 3, {5.0 / 18, -2.0 / 18, 1.0 / 18, -2.0 / 18, 8.0 / 18, -4.0 / 18, 1.0 / 18, -4.0 / 18, 11.0 / 18}),
     18.0},
    // A block of order 2 at rows 2 and 3.
    {"1+2", Dense(3, 3, {5.0, 0.0, 0.0, 0.0, 2.0, 1.0, 0.0, 1.0, 2.0}),
     Dense(3, 3, {0.2, 0.0, 0.0, 0.0, 2.0 / 3, -1.0 / 3, 0.0, -1.0 / 3, 2.0 / 3}), 15.0},
    // A block of order 3 after a single row, coupled only through its corners.
    {"1+3", Dense(4, 4, {3.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 1.0, 0.0, 0.0, 5.0, 0.0, 0.0, 1.0, 0.0, 2.0}),
     Dense(4, 4,
           {1.0 / 3, 0.0, 0.0, 0.0, 0.0, 2.0 / 3, 0.0, -1.0 / 3, 0.0, 0.0, 0.2, 0.0, 0.0, -1.0 / 3, 0.0, 2.0 / 3}),
     45.0},
};

class SymInverseByHand : public SymInverse, public ::testing::WithParamInterface<HandRow> {};

TEST_P(SymInverseByHand, HandComputedTwoByTwoAndThreeByThree) {
    const HandRow& c = GetParam();
    SCOPED_TRACE(c.name);
    const Result r = decompose(cdm_testing::compress(c.input));
    EXPECT_EQ(r.ifail, 0);
    // The inverse is checked to 1e-15 absolute, the log det to 1e-14.
    expect_near(cdm_testing::dense(r.a), c.inverse, 1e-15);
    EXPECT_NEAR(r.lndet, std::log(c.det), 1e-14);
    // B is symmetric and B * B is the inverse.
    const Dense b = cdm_testing::dense(r.b);
    // B must be exactly symmetric, not just symmetric to rounding.
    for (int i = 1; i <= b.nr; ++i)
        for (int j = 1; j <= b.nc; ++j) EXPECT_EQ(b(i, j), b(j, i));
    expect_near(cdm_testing::multiply(b, b), c.inverse, 1e-15);
}

// Each case is named from its index and its label.
INSTANTIATE_TEST_SUITE_P(Cases, SymInverseByHand, ::testing::ValuesIn(kSymInverseByHand),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(SymInverse, BlockPatternComesFromTheLowerTriangle) {
    struct Case {
        std::vector<cdm_testing::Entry> offdiagonal;
        std::vector<std::int64_t> pattern;
    };
    // Coupling (3,1) joins rows 1 to 3, row 2 included, so all nine positions. (2,1) gives
    // {1,2},{3}: 1, 2, 4, 5, 9. (3,2) gives {1},{2,3}: 1, 5, 6, 8, 9. No coupling leaves the
    // diagonal 1, 5, 9.
    const Case cases[] = {
        {{{3, 1, 0.5}, {1, 3, 0.5}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{{2, 1, 0.5}, {1, 2, 0.5}}, {1, 2, 4, 5, 9}},
        {{{3, 2, 0.5}, {2, 3, 0.5}}, {1, 5, 6, 8, 9}},
        {{}, {1, 5, 9}},
    };
    for (const Case& c : cases) {
        std::vector<cdm_testing::Entry> entries = {{1, 1, 2.0}, {2, 2, 2.0}, {3, 3, 2.0}};
        entries.insert(entries.end(), c.offdiagonal.begin(), c.offdiagonal.end());
        Dense d(3, 3);
        for (const auto& e : entries) d(e.row, e.col) = e.value;
        const Result r = decompose(cdm_testing::compress(d));
        ASSERT_EQ(r.ifail, 0);
        EXPECT_EQ(positions(r.a), c.pattern);
        EXPECT_EQ(positions(r.b), c.pattern);
        // Both records hold exactly the pattern's positions, with no spare room.
        EXPECT_EQ(r.a.IDIM, static_cast<int>(c.pattern.size()));
        EXPECT_EQ(r.b.IDIM, static_cast<int>(c.pattern.size()));
        expect_near(cdm_testing::multiply(cdm_testing::dense(r.a), d), identity(3), 1e-15);
    }
}

TEST_F(SymInverse, RandomBlocksInvertAndSquareRoot) {
    std::mt19937_64 rng(2024);
    // The sizes sum to n = 36, and the pattern holds 1 + 16 + 4 + 49 + 1 + 1 + 9 + 144 + 25 = 250
    // entries.
    const std::vector<int> sizes = {1, 4, 2, 7, 1, 1, 3, 12, 5};
    const Dense a = block_diagonal(rng, sizes);
    const int n = a.nr;
    const Result r = decompose(cdm_testing::compress(a));
    ASSERT_EQ(r.ifail, 0);
    int length = 0;
    for (int s : sizes) length += s * s;
    EXPECT_EQ(r.a.NNZ, length);
    EXPECT_EQ(r.b.NNZ, length);

    const Dense inv = cdm_testing::dense(r.a);
    const Dense root = cdm_testing::dense(r.b);
    expect_near(cdm_testing::multiply(a, inv), identity(n), 1e-13);
    // B A B = I, B symmetric.
    expect_near(cdm_testing::multiply(cdm_testing::multiply(root, a), root), identity(n), 1e-13);
    // The weighted product through the compressed operand agrees.
    const std::vector<double> via = UTL_MATMUL_CDM_ODM_D(n, n, r.a, a.v);
    // Multiplying the compressed inverse by the full A through the product routine must give the
    // identity as well.
    expect_near(Dense(n, n, via), identity(n), 1e-13);

    // log det A = sum of the logs of the blocks' determinants; det of the inverse from LU.
    double want = 0.0;
    {
        // Gaussian elimination without pivoting. For a positive-definite matrix every pivot stays
        // positive, so log det is the sum of the pivots' logs.
        Dense lu = a;
        for (int k = 1; k <= n; ++k) {
            want += std::log(lu(k, k));
            for (int i = k + 1; i <= n; ++i) {
                const double m = lu(i, k) / lu(k, k);
                for (int j = k; j <= n; ++j) lu(i, j) -= m * lu(k, j);
            }
        }
    }
    // A tolerance of 1e-11 absolute, over 36 summed logs.
    EXPECT_NEAR(r.lndet, want, 1e-11);
}

TEST_F(SymInverse, SameDigitsAsTheWholeMatrixAlgorithm) {
    std::mt19937_64 rng(99);
    for (const std::vector<int>& sizes :
         {std::vector<int>{3}, {1, 2}, {2, 3, 1}, {1, 1, 4, 2}, {6, 1, 5}, {1, 9}, {2, 2, 2, 2}, {17, 1, 8}}) {
        const Dense a = block_diagonal(rng, sizes);
        const Result r = decompose(cdm_testing::compress(a));
        ASSERT_EQ(r.ifail, 0);
        const WholeResult w = whole_decomposition(a, sizes);
        // Exact equality: the blockwise library and the whole masked matrix must round
        // identically, including a block of order 17.
        EXPECT_EQ(cdm_testing::dense(r.a).v, w.inverse.v);
        EXPECT_EQ(cdm_testing::dense(r.b).v, w.root.v);
        EXPECT_EQ(r.lndet, w.lndet);
    }
}

TEST_F(SymInverse, DecomposingTwiceGivesBackTheMatrixAndItsRoot) {
    std::mt19937_64 rng(5);
    const Dense a = block_diagonal(rng, {3, 1, 2});
    CDMATRIX m = cdm_testing::compress(a);
    m.NAME = "COVARIANCE";
    CDMATRIX b;
    b.NAME = "ROOT";
    int ifail = -1;
    double lndet = 0.0;
    UTL_SVD(ifail, m, b, lndet);
    ASSERT_EQ(ifail, 0);
    // The first call leaves the inverse in m. The second inverts it back and negates the log
    // determinant, and b becomes the root whose square is a.
    const double first = lndet;
    UTL_SVD(ifail, m, b, lndet);
    ASSERT_EQ(ifail, 0);
    EXPECT_NEAR(lndet, -first, 1e-13);
    expect_near(cdm_testing::dense(m), a, 1e-13);
    const Dense root = cdm_testing::dense(b);
    expect_near(cdm_testing::multiply(root, root), a, 1e-13);
    // Both records keep their names through the two calls.
    EXPECT_EQ(m.NAME.trimmed(), "COVARIANCE");
    EXPECT_EQ(b.NAME.trimmed(), "ROOT");
}

// Eigenvalues 8e307 and 1e308, though the sum of the two diagonal elements exceeds the
// largest double; after a block of order 1, so that the block starts inside the matrix.
TEST_F(SymInverse, MatrixNearTheLargestDouble) {
    // Blocks {1} and {2,3}. The second block has eigenvalues 9e307 +- 1e307, that is 1e308 and
    // 8e307, while its trace, 1.8e308, would overflow.
    const Dense a(3, 3, {2.0, 0.0, 0.0, 0.0, 9e307, 1e307, 0.0, 1e307, 9e307});
    const Result r = decompose(cdm_testing::compress(a));
    EXPECT_EQ(r.ifail, 0);
    const double lndet = std::log(2.0) + std::log(8e307) + std::log(1e308);
    // A relative tolerance, since lndet is about 1417.
    EXPECT_NEAR(r.lndet, lndet, 1e-15 * lndet);
    // B is the inverse square root: B * A * B is the identity.
    const Dense b = cdm_testing::dense(r.b);
    expect_near(cdm_testing::multiply(cdm_testing::multiply(b, a), b), identity(3), 1e-14);
}

TEST_F(SymInverse, NotPositiveDefiniteFailsAndLeavesTheInputAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CDMATRIX input;
        int pattern;   // length of the block pattern
        double lndet;  // the sum before the first failing eigenvalue; NaN when not checked
    };
    // (2,2) is absent, so row 2 fails with eigenvalue 0 after log 2 from row 1 has been summed.
    // [[1,2],[2,1]] has eigenvalues 3 and -1. diag(1, NaN) fails after log 1 = 0. The pattern
    // lengths are 3, 4 and 2.
    const Case cases[] = {
        {"zero eigenvalue", cdm_testing::record(3, 3, {{1, 1, 2.0}, {3, 3, 3.0}}), 3, std::log(2.0)},
        {"negative eigenvalue", cdm_testing::compress(Dense(2, 2, {1.0, 2.0, 2.0, 1.0})), 4, nan},
        {"NaN eigenvalue", cdm_testing::compress(Dense(2, 2, {1.0, 0.0, 0.0, nan})), 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = decompose(c.input);
        EXPECT_EQ(r.ifail, 1);
        EXPECT_EQ(positions(r.a), positions(c.input));
        EXPECT_EQ(r.a.NNZ, c.input.NNZ);
        const std::vector<double> got = values(r.a), want = values(c.input);
        ASSERT_EQ(got.size(), want.size());
        // NaN never equals itself, so a NaN kept in place has to pass through the isnan test.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_TRUE(got[k] == want[k] || (std::isnan(got[k]) && std::isnan(want[k])));
        // B is all zeros in the block pattern of the input, under its own name.
        EXPECT_EQ(r.b.NNZ, c.pattern);
        EXPECT_EQ(values(r.b), std::vector<double>(static_cast<std::size_t>(r.b.NNZ), 0.0));
        EXPECT_EQ(r.b.NAME.trimmed(), "ROOT");
        if (!std::isnan(c.lndet)) {
            EXPECT_EQ(r.lndet, c.lndet);
        }
    }
}

TEST_F(SymInverse, EmptyMatrix) {
    CDMATRIX a;
    // A 0 x 0 matrix with no entries has nothing to fail, and its log det is an empty sum.
    UTL_CONSTRUCTCDMATRIX(0, 0, 0, a);
    const Result r = decompose(a);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.lndet, 0.0);
    EXPECT_EQ(r.a.NNZ, 0);
    EXPECT_EQ(r.b.NNZ, 0);
}

TEST_F(SymInverse, EntryOutsideTheBlocksMeansNotSymmetric) {
    // Only the upper triangle stored: read from the lower triangle it would be diagonal.
    CDMATRIX upper = cdm_testing::record(3, 3, {{1, 1, 2.0}, {1, 2, 0.5}, {2, 2, 2.0}, {3, 3, 2.0}}, "UPPER");
    CDMATRIX b;
    int ifail = 0;
    double lndet = 0.0;
    // The lower triangle gives the blocks {1}, {2} and {3}, so the stored (1,2) lies outside them
    // and stops the call.
    EXPECT_EQ(stop_status([&] { UTL_SVD(ifail, upper, b, lndet); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              "\n"
              " ERROR: Matrix \"UPPER\" is not symmetric: it stores row       1, column       2\n"
              " but not row       2, column       1 (UTL_SVD)\n");

    // A stored zero there changes nothing and is simply dropped.
    CDMATRIX zero = cdm_testing::record(2, 2, {{1, 1, 4.0}, {1, 2, 0.0}, {2, 2, 9.0}});
    // The same shape with 0.0 at (1,2) gives no error, and the positions shrink to 1 and 4.
    UTL_SVD(ifail, zero, b, lndet);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(positions(zero), (std::vector<std::int64_t>{1, 4}));
}

// Each of the three entry points checks that the matrix is square, each with its own message.
TEST_F(SymInverse, NonSquareMatrixStops) {
    CDMATRIX a = cdm_testing::compress(Dense(2, 3, std::vector<double>(6, 1.0)));
    CDMATRIX b;
    int ifail = 0;
    double lndet = 0.0;
    EXPECT_EQ(stop_status([&] { UTL_SVD(ifail, a, b, lndet); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n Programmer error: \"A\" matrix not square in UTL_SVD\n");
    screen.clear();
    EXPECT_EQ(stop_status([&] { UTL_INVERT_DIAG_CDM(ifail, a, b, lndet); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n Programmer ERROR: \"A\" matrix not square in UTL_INVERT_DIAG_CDM\n");
    screen.clear();
    CDMATRIX w;
    EXPECT_EQ(stop_status([&] { UTL_PREPINVERSE(a, w, "W"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              " Programmer error: UTL_PREPINVERSE expecting square matrix as\n"
              " input, but NR not equal to NC for input CDMATRIX structure\n");
}

TEST_F(SymInverse, TooManyIterationsStop) {
    // UTL_SVD refuses a NaN before the iteration; given one, the iteration never converges.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CDMATRIX z;
    // PREPINVERSE gives z the pattern of the 2 x 2. d and e are 0-based vectors of n, and the NaN
    // in d means the negligibility test can never pass.
    UTL_PREPINVERSE(cdm_testing::compress(Dense(2, 2, {1.0, 0.5, 0.5, 1.0})), z, "Z");
    std::vector<double> d = {1.0, nan}, e = {0.0, 0.5};
    EXPECT_EQ(stop_status([&] { UTL_SSVD2(d, e, z); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen,
              "\n"
              " ERROR: Too many iterations in UTL_SSVD2 when calculating eigenvalues.  Check\n"
              " for parameter values outside of their physical limits.  Adjust program control\n"
              " parameters to avoid this condition.  For example, log transform parameters\n"
              " that cannot be negative.\n"
              "\n"
              " Error in UTL_SSVD2\n");
}

TEST_F(SymInverse, StepsGiveEigenvaluesEigenvectorsAndTheInverse) {
    // Blocks {1} and {2,3}: eigenvalues 5, and 1 and 3 of [[2,1],[1,2]].
    const Dense a(3, 3, {5.0, 0.0, 0.0, 0.0, 2.0, 1.0, 0.0, 1.0, 2.0});
    CDMATRIX z;
    // The steps must run in order: PREPINVERSE builds z on the block pattern, TRIDIAG reduces it,
    // SSVD2 leaves eigenvalues in d and eigenvectors in z, and ASSEMBLE forms the inverse.
    UTL_PREPINVERSE(cdm_testing::compress(a), z, "STEPS");
    EXPECT_EQ(z.NAME.trimmed(), "STEPS");
    EXPECT_EQ(positions(z), (std::vector<std::int64_t>{1, 5, 6, 8, 9}));
    std::vector<double> d(3), e(3);
    UTL_SVD_TRIDIAG(z, d, e);
    UTL_SSVD2(d, e, z);
    // The block of order 1 gives exactly 5. The order within block {2,3} is not fixed, hence the
    // sort.
    EXPECT_EQ(d[0], 5.0);
    std::vector<double> pair = {d[1], d[2]};
    std::sort(pair.begin(), pair.end());
    EXPECT_NEAR(pair[0], 1.0, 1e-15);
    EXPECT_NEAR(pair[1], 3.0, 1e-15);
    // The columns of Z are orthonormal eigenvectors: A Z = Z diag(D).
    const Dense v = cdm_testing::dense(z);
    Dense vt(3, 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) vt(i, j) = v(j, i);
    expect_near(cdm_testing::multiply(vt, v), identity(3), 1e-15);
    const Dense az = cdm_testing::multiply(a, v);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(az(i, j), v(i, j) * d[j - 1], 1e-15);

    CDMATRIX out;
    // out takes z's pattern first, and the assembly then fills it.
    UTL_COPY_CDM(out, z);
    UTL_SVD_ASSEMBLE(z, d, out);
    expect_near(cdm_testing::dense(out), Dense(3, 3, {0.2, 0.0, 0.0, 0.0, 2.0 / 3, -1.0 / 3, 0.0, -1.0 / 3, 2.0 / 3}),
                1e-15);
}

TEST_F(SymInverse, StepsRefuseARecordOutsideTheBlockPattern) {
    // Column-major input: (2,1) is 0 and compresses away, which leaves (1,2) outside the diagonal
    // pattern given by the lower triangle.
    CDMATRIX z = cdm_testing::compress(Dense(2, 2, {1.0, 0.0, 0.5, 1.0}));  // (1,2) without (2,1)
    std::vector<double> d(2), e(2);
    EXPECT_EQ(stop_status([&] { UTL_SVD_TRIDIAG(z, d, e); }), rt::EXIT_ERROR);
    EXPECT_NE(screen.find("PROGRAMMING ERROR CALLING SUBROUTINE UTL_SVD_TRIDIAG"), std::string::npos);
}

// ---- the diagonal inverse ----

TEST_F(SymInverse, DiagonalInverseInPlace) {
    CDMATRIX a = cdm_testing::compress(Dense(2, 2, {4.0, 0.0, 0.0, 9.0}));
    a.NAME = "WTOBS";
    CDMATRIX b;
    int ifail = -1;
    double lndet = 0.0;
    // a becomes its inverse in place, while lndet is that of the input: log 4 + log 9.
    UTL_INVERT_DIAG_CDM(ifail, a, b, lndet);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(values(a), (std::vector<double>{0.25, 1.0 / 9.0}));
    EXPECT_EQ(a.NAME.trimmed(), "WTOBS");
    // B is named SQRT followed by a's name, cut to 12 characters.
    EXPECT_EQ(b.NAME.trimmed(), "SQRTWTOBS");
    EXPECT_EQ(b.NR, 2);
    EXPECT_EQ(b.NNZ, 2);
    EXPECT_EQ(positions(b), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(values(b), (std::vector<double>{0.5, 1.0 / 3.0}));
    EXPECT_EQ(b.ICOL, (std::vector<int>{1, 2}));
    EXPECT_EQ(lndet, std::log(4.0) + std::log(9.0));

    a.NAME = "TWELVE_CHARS";
    UTL_INVERT_DIAG_CDM(ifail, a, b, lndet);
    // SQRT + TWELVE_CHARS is 16 characters, and only the first 12 are kept.
    EXPECT_EQ(b.NAME.view(), "SQRTTWELVE_C");
    // Stored zeros off the diagonal are allowed.
    CDMATRIX z = cdm_testing::record(2, 2, {{1, 1, 1.0}, {2, 1, 0.0}, {2, 2, 4.0}});
    UTL_INVERT_DIAG_CDM(ifail, z, b, lndet);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(values(z), (std::vector<double>{1.0, 0.0, 0.25}));
}

TEST_F(SymInverse, DiagonalInverseFailureLeavesTheInputAlone) {
    // The zero at (2,2) compresses away. Failing there leaves a unchanged, lndet at log 2 from row
    // 1, and B empty.
    CDMATRIX a = cdm_testing::compress(Dense(3, 3, {2.0, 0, 0, 0, 0, 0, 0, 0, 3.0}));
    CDMATRIX b;
    int ifail = 0;
    double lndet = 0.0;
    UTL_INVERT_DIAG_CDM(ifail, a, b, lndet);
    EXPECT_EQ(ifail, 1);
    EXPECT_EQ(values(a), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(lndet, std::log(2.0));
    EXPECT_EQ(b.NNZ, 0);

    CDMATRIX neg = cdm_testing::compress(Dense(1, 1, {-1.0}));
    UTL_INVERT_DIAG_CDM(ifail, neg, b, lndet);
    EXPECT_EQ(ifail, 1);
    // Failing at the first diagonal element leaves the log det at 0.
    EXPECT_EQ(lndet, 0.0);
}

TEST_F(SymInverse, DiagonalInverseOfANonDiagonalMatrixStops) {
    CDMATRIX a = cdm_testing::compress(Dense(2, 2, {1.0, 0.5, 0.5, 1.0}));
    CDMATRIX b;
    int ifail = 0;
    double lndet = 0.0;
    EXPECT_EQ(stop_status([&] { UTL_INVERT_DIAG_CDM(ifail, a, b, lndet); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n Programmer ERROR: \"A\" matrix not diagonal in UTL_INVERT_DIAG_CDM\n");
}

// ---- input that the decomposition refuses ----

namespace singular {

// G G' for a random n x k matrix G with k < n: symmetric, positive semi-definite, of rank k,
// so one coupled block with a zero eigenvalue.
Dense rank_deficient(std::mt19937_64& rng, int n, int k) {
    // G G' has rank k, so with k < n the coupled block has a zero eigenvalue in exact arithmetic.
    std::normal_distribution<double> normal;
    Dense g(n, k);
    for (double& x : g.v) x = normal(rng);
    Dense a(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0.0;
            for (int l = 1; l <= k; ++l) s += g(i, l) * g(j, l);
            a(i, j) = s;
        }
    // Exactly symmetric: the products above round alike, but say so.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j) a(j, i) = a(i, j);
    return a;
}

}  // namespace singular

TEST_F(SymInverse, SingularCoupledBlocksFail) {
    struct Case {
        const char* name;
        Dense input;
    };
    // The determinants 1 - 1, 36 - 36 and 0.25 - 0.25 are all 0, and in the 3 x 3 the third row is
    // (2,1,3) + (1,5,6).
    const Case cases[] = {
        {"all ones", Dense(2, 2, {1.0, 1.0, 1.0, 1.0})},
        {"correlation of exactly 1", Dense(2, 2, {4.0, 6.0, 6.0, 9.0})},
        {"correlation of exactly -1", Dense(2, 2, {0.25, -0.5, -0.5, 1.0})},
        {"a third row the sum of the first two", Dense(3, 3, {2.0, 1.0, 3.0, 1.0, 5.0, 6.0, 3.0, 6.0, 9.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = decompose(cdm_testing::compress(c.input));
        EXPECT_EQ(r.ifail, 1);
        EXPECT_EQ(values(r.a), values(cdm_testing::compress(c.input)));
        // B stays all zero on failure.
        EXPECT_EQ(values(r.b), std::vector<double>(static_cast<std::size_t>(r.b.NNZ), 0.0));
    }
    std::mt19937_64 rng(314);
    int succeeded = 0;
    for (int t = 0; t < 200; ++t) {
        const int n = 2 + t % 9;
        // n runs from 2 to 10 and k from 1 to n - 1; t = 0 gives n = 2 and k = 1.
        const int k = 1 + (t / 9) % (n - 1);
        if (decompose(cdm_testing::compress(singular::rank_deficient(rng, n, k))).ifail == 0) ++succeeded;
    }
    // Rounding must not let any of the 200 singular blocks through.
    EXPECT_EQ(succeeded, 0);
}

TEST_F(SymInverse, NearlySingularButRegularBlocksStillInvert) {
    // Eigenvalues 2 - 1e-10 and 1e-10: small, but far above what rounding gives a singular block.
    const double c = 1.0 - 1.0e-10;
    const Result r = decompose(cdm_testing::compress(Dense(2, 2, {1.0, c, c, 1.0})));
    ASSERT_EQ(r.ifail, 0);
    // 1 - c*c, about 2e-10, is formed with cancellation that costs about 1e-6 relatively, and the
    // 1e-5 tolerance covers it.
    EXPECT_NEAR(r.lndet, std::log(1.0 - c * c), 1e-5);
    // A diagonal block of order 1 keeps its tiny positive value.
    EXPECT_EQ(decompose(cdm_testing::compress(Dense(2, 2, {1.0e-300, 0.0, 0.0, 1.0}))).ifail, 0);
}

TEST_F(SymInverse, ValueThatIsNotFiniteFailsWithAMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        CDMATRIX input;
        std::string message;
        int pattern;
    };
    // The lengths of B are 5 for blocks {1},{2,3}, 2 for the diagonal, and 4 for a full 2 x 2. The
    // NaN pair at (3,2) and (2,3) is reported at the lower one.
    const Case cases[] = {
        {"NaN inside a block",
         cdm_testing::record(3, 3, {{1, 1, 2.0}, {2, 2, 2.0}, {3, 2, nan}, {2, 3, nan}, {3, 3, 2.0}}, "COV"),
         "row       3, column       2", 5},
        {"NaN on the diagonal", cdm_testing::record(2, 2, {{1, 1, 1.0}, {2, 2, nan}}, "COV"),
         "row       2, column       2", 2},
        {"infinity", cdm_testing::record(2, 2, {{1, 1, inf}, {2, 1, 0.5}, {1, 2, 0.5}, {2, 2, 1.0}}, "COV"),
         "row       1, column       1", 4},
        // Above the diagonal with nothing below it: still the NaN that is reported.
        {"NaN between blocks", cdm_testing::record(2, 2, {{1, 1, 1.0}, {1, 2, nan}, {2, 2, 1.0}}, "COV"),
         "row       1, column       2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        const Result r = decompose(c.input);
        EXPECT_EQ(r.ifail, 1);
        // A value that is not finite fails before any eigenvalue is summed, so lndet stays 0.
        EXPECT_EQ(r.lndet, 0.0);
        EXPECT_EQ(screen, "\n ERROR: Matrix \"COV\" holds a value that is not a finite number at " + c.message +
                              " (UTL_SVD)\n");
        EXPECT_EQ(r.a.NNZ, c.input.NNZ);
        EXPECT_EQ(r.b.NNZ, c.pattern);
        EXPECT_EQ(values(r.b), std::vector<double>(static_cast<std::size_t>(c.pattern), 0.0));
        EXPECT_EQ(r.b.NAME.trimmed(), "ROOT");
    }
}

TEST_F(SymInverse, EntryInsideABlockUnlikeItsMirrorStops) {
    struct Case {
        const char* name;
        CDMATRIX input;
        std::string message;
    };
    // In the first case (2,1) holds 1.0 and (1,2) holds 1.1. In the second, (3,1) makes one block
    // of rows 1 to 3, where (1,2) holds 0.5 but its unstored mirror reads as 0.
    const Case cases[] = {
        {"a typing error", cdm_testing::record(2, 2, {{1, 1, 2.0}, {2, 1, 1.0}, {1, 2, 1.1}, {2, 2, 2.0}}, "VOBS"),
         "\n ERROR: Matrix \"VOBS\" is not symmetric: row       2, column       1 holds 1.000000000000000E+000\n"
         " but row       1, column       2 holds 1.100000000000000E+000 (UTL_SVD)\n"},
        // The block {1,2,3} comes from (3,1); (1,2) is stored, (2,1) is not.
        {"a mirror not stored",
         cdm_testing::record(3, 3, {{1, 1, 2.0}, {3, 1, 0.1}, {1, 2, 0.5}, {2, 2, 2.0}, {1, 3, 0.1}, {3, 3, 2.0}},
                             "VOBS"),
         "\n ERROR: Matrix \"VOBS\" is not symmetric: row       1, column       2 holds 5.000000000000000E-001\n"
         " but row       2, column       1 holds 0.000000000000000E+000 (UTL_SVD)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        CDMATRIX a = c.input;
        CDMATRIX b;
        int ifail = 0;
        double lndet = 0.0;
        EXPECT_EQ(stop_status([&] { UTL_SVD(ifail, a, b, lndet); }), rt::EXIT_ERROR);
        EXPECT_EQ(screen, c.message);
    }
}

TEST_F(SymInverse, MirrorsThatDifferByRoundingAreSymmetric) {
    struct Case {
        const char* name;
        double lower, upper, diagonal;
    };
    // The mirrors differ relatively by about 8e-7 and 1e-6, and by 1.3e-17 absolute against
    // variances of 1; all three pass.
    const Case cases[] = {
        // One unit in the 7th significant digit, as two 7-digit texts of one value can differ.
        {"7 significant digits", 0.1234567, 0.1234568, 1.0},
        {"last digit of a round value", 1.000001, 1.000000, 4.0},
        // Rounding noise of an entry that should be 0, against variances of 1.
        {"noise around 0", 1.0e-17, -3.0e-18, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = decompose(
            cdm_testing::record(2, 2, {{1, 1, c.diagonal}, {2, 1, c.lower}, {1, 2, c.upper}, {2, 2, c.diagonal}}));
        EXPECT_EQ(r.ifail, 0);
        EXPECT_EQ(screen, "");
    }
    // Just beyond the tolerance is not rounding.
    CDMATRIX a = cdm_testing::record(2, 2, {{1, 1, 1.0}, {2, 1, 0.5}, {1, 2, 0.5 * (1 + 3e-6)}, {2, 2, 1.0}}, "V");
    CDMATRIX b;
    int ifail = 0;
    double lndet = 0.0;
    // A relative difference of 3e-6 between the mirrors stops the call.
    EXPECT_EQ(stop_status([&] { UTL_SVD(ifail, a, b, lndet); }), rt::EXIT_ERROR);
}

}  // namespace sym_inverse_test
