// Products of compressed matrices with full matrices and vectors.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "matrices/cdm_internal.h"
#include "matrices/products.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

using namespace mtx::cdm_internal;

// ---- products ----

// Row and column of every stored entry, each inside the matrix.
std::vector<Cell> decoded_cells(const CDMATRIX& a, std::string_view routine) {
    // Decodes each stored position with cell_of against NR; the range check follows the decoding,
    // so a position below 1 or past column NC stops the run before any product uses the cell.
    std::vector<Cell> cells(static_cast<std::size_t>(a.NNZ));
    for (int k = 0; k < a.NNZ; ++k) {
        const std::int64_t p = a.IPOS[k];
        cells[k] = cell_of(p, a.NR);
        require(p >= 1 && cells[k].col <= a.NC, routine, "Stored position outside the matrix");
    }
    return cells;
}

// Consecutive entries that form `runs` runs of one column each, every run covering rows
// row0..row0+len-1 in order: entries first .. first + runs*len - 1.
struct Segment {
    int first;
    int row0;
    int len;
    int runs;
};

// Splits the entries into runs of one column over consecutive rows, merging neighbouring runs with
// the same first row and length into one segment. Example: column 3 rows 2..4 (entries 0..2),
// column 5 rows 2..4 (entries 3..5) and column 6 row 7 give {0, 2, 3, 2} and {6, 7, 1, 1}.
std::vector<Segment> row_segments(const std::vector<Cell>& cells) {
    std::vector<Segment> segments;
    const int n = static_cast<int>(cells.size());
    for (int k = 0; k < n;) {
        int len = 1;
        while (k + len < n && cells[k + len].col == cells[k].col && cells[k + len].row == cells[k].row + len) ++len;
        // Only the immediately preceding segment can absorb a run, so run q of a segment always
        // starts at entry first + q*len.
        if (!segments.empty() && segments.back().row0 == cells[k].row && segments.back().len == len)
            ++segments.back().runs;
        else
            segments.push_back({k, cells[k].row, len, 1});
        k += len;
    }
    return segments;
}

}  // namespace

// ======================================================================================
// Products
// ======================================================================================

void UTL_MATMUL_SUB_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B, std::span<double> C) {
    constexpr std::string_view routine = "UTL_MATMUL_SUB_CDM_ODM_D";
    if (A.NC != NRB)
        screen_stop(
            "(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMUL_SUB_CDM_ODM_D)')");
    check_record(A, routine);
    const int ncb = std::max(NCB, 0);
    const std::size_t nr = static_cast<std::size_t>(A.NR);
    const std::size_t nrb = static_cast<std::size_t>(NRB);
    check_length(B.size(), static_cast<std::int64_t>(nrb) * ncb, routine, "B smaller than NRB * NCB");
    check_length(C.size(), static_cast<std::int64_t>(nr) * ncb, routine, "C smaller than NR * NCB");
    // Only the first NR*NCB elements are cleared and written; any further elements of C are left
    // untouched.
    std::fill(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(nr * ncb), 0.0);

    // C(r,j) := B(c,j) * v + C(r,j) for the entries in stored order. The entries go by
    // segments (runs of one column over the same rows, one after another), four columns of
    // C at a time; every element still receives its terms in stored order.
    const std::vector<Cell> cells = decoded_cells(A, routine);
    const std::vector<Segment> segments = row_segments(cells);
    const double* v = A.DVAL.data();
    // Columns of B and C go in groups of four. Example: NCB = 10 gives groups at 0, 4 and 8 with
    // nj = 4, 4 and 2; a group of fewer than four skips the paired loops and uses only the scalar
    // loop below.
    for (int j0 = 0; j0 < ncb; j0 += 4) {
        const int nj = std::min(4, ncb - j0);
        double* c0 = C.data() + static_cast<std::size_t>(j0) * nr;
        const double* b0 = B.data() + static_cast<std::size_t>(j0) * nrb;
        for (const Segment& sg : segments) {
            int i = 0;
            if (nj == 4) {
                // Four rows by four columns of C are held in eight pairs (two consecutive rows
                // each), loaded once, updated by every run of the segment and stored once.
                for (; i + 4 <= sg.len; i += 4) {
                    double* c = c0 + (sg.row0 - 1 + i);
                    Pair t00 = load_pair(c), t01 = load_pair(c + 2);
                    Pair t10 = load_pair(c + nr), t11 = load_pair(c + nr + 2);
                    Pair t20 = load_pair(c + 2 * nr), t21 = load_pair(c + 2 * nr + 2);
                    Pair t30 = load_pair(c + 3 * nr), t31 = load_pair(c + 3 * nr + 2);
                    for (int q = 0; q < sg.runs; ++q) {
                        const int first = sg.first + q * sg.len;
                        const Pair x0 = load_pair(v + first + i);
                        const Pair x1 = load_pair(v + first + i + 2);
                        // b points at B(col, j0+1); B is column-major, so b[nrb], b[2*nrb] and
                        // b[3*nrb] are the same row in the next three columns.
                        const double* b = b0 + (cells[first].col - 1);
                        Pair bj = splat(b[0]);
                        t00 = bj * x0 + t00;
                        t01 = bj * x1 + t01;
                        bj = splat(b[nrb]);
                        t10 = bj * x0 + t10;
                        t11 = bj * x1 + t11;
                        bj = splat(b[2 * nrb]);
                        t20 = bj * x0 + t20;
                        t21 = bj * x1 + t21;
                        bj = splat(b[3 * nrb]);
                        t30 = bj * x0 + t30;
                        t31 = bj * x1 + t31;
                    }
                    store_pair(c, t00);
                    store_pair(c + 2, t01);
                    store_pair(c + nr, t10);
                    store_pair(c + nr + 2, t11);
                    store_pair(c + 2 * nr, t20);
                    store_pair(c + 2 * nr + 2, t21);
                    store_pair(c + 3 * nr, t30);
                    store_pair(c + 3 * nr + 2, t31);
                }
                // At most one step of two rows remains after the four-row steps.
                for (; i + 2 <= sg.len; i += 2) {
                    double* c = c0 + (sg.row0 - 1 + i);
                    Pair t0 = load_pair(c), t1 = load_pair(c + nr), t2 = load_pair(c + 2 * nr),
                         t3 = load_pair(c + 3 * nr);
                    for (int q = 0; q < sg.runs; ++q) {
                        const int first = sg.first + q * sg.len;
                        const Pair x = load_pair(v + first + i);
                        const double* b = b0 + (cells[first].col - 1);
                        t0 = splat(b[0]) * x + t0;
                        t1 = splat(b[nrb]) * x + t1;
                        t2 = splat(b[2 * nrb]) * x + t2;
                        t3 = splat(b[3 * nrb]) * x + t3;
                    }
                    store_pair(c, t0);
                    store_pair(c + nr, t1);
                    store_pair(c + 2 * nr, t2);
                    store_pair(c + 3 * nr, t3);
                }
            }
            // Rows the paired steps did not cover, plus every row when nj < 4. Example: len = 7
            // with nj = 4 takes rows 0..3 as four, 4..5 as a pair and 6 here.
            for (; i < sg.len; ++i)
                for (int jj = 0; jj < nj; ++jj) {
                    double* c = c0 + jj * nr + (sg.row0 - 1 + i);
                    double t = *c;
                    for (int q = 0; q < sg.runs; ++q) {
                        const int first = sg.first + q * sg.len;
                        // b0[jj*nrb + col - 1] is B(col, j0+jj+1), multiplied by the value of row
                        // i within run q.
                        t = b0[jj * nrb + (cells[first].col - 1)] * v[first + i] + t;
                    }
                    *c = t;
                }
        }
    }
}

// The vector comes zero-filled with max(NR,0)*max(NCB,0) elements, exactly the length the routine
// below checks and writes.
std::vector<double> UTL_MATMUL_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B) {
    if (A.NC != NRB)
        screen_stop("(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMUL_CDM_ODM_D)')");
    std::vector<double> c(static_cast<std::size_t>(std::max(A.NR, 0)) * static_cast<std::size_t>(std::max(NCB, 0)));
    UTL_MATMUL_SUB_CDM_ODM_D(NRB, NCB, A, B, c);
    return c;
}

// Each stored entry (r, c, v) adds v times column r of A to column c of C.
void UTL_MATMUL_SUB_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B, std::span<double> C) {
    constexpr std::string_view routine = "UTL_MATMUL_SUB_ODM_CDM_D";
    if (NCA != B.NR)
        screen_stop(
            "(1X,'ERROR: NCA does not match row dimension of multiplier',' matrix (UTL_MATMUL_SUB_ODM_CDM_D)')");
    check_record(B, routine);
    const int nra = std::max(NRA, 0);
    const std::size_t m = static_cast<std::size_t>(nra);
    check_length(A.size(), static_cast<std::int64_t>(nra) * NCA, routine, "A smaller than NRA * NCA");
    check_length(C.size(), static_cast<std::int64_t>(nra) * B.NC, routine, "C smaller than NRA * NC");
    // Clears only NRA*NC elements of C, the part the product writes.
    std::fill(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(m * B.NC), 0.0);

    // C(i,c) := A(i,r) * v + C(i,c) for the entries in stored order, taken a column group
    // (consecutive entries of one column) at a time, so that each element of C is read and
    // written once per group and still receives its terms in stored order.
    const std::vector<Cell> cells = decoded_cells(B, routine);
    const double* v = B.DVAL.data();
    const int nnz = B.NNZ;
    // A group is the longest stretch of consecutive entries sharing a column. Example: entries in
    // columns 2, 2, 2, 5 form groups of three and one.
    for (int k = 0; k < nnz;) {
        int g = 1;
        while (k + g < nnz && cells[k + g].col == cells[k].col) ++g;
        double* cc = C.data() + static_cast<std::size_t>(cells[k].col - 1) * m;
        // Pointer to column `row` of A, the column whose elements the entry's value scales.
        const auto column = [&](int q) { return A.data() + static_cast<std::size_t>(cells[q].row - 1) * m; };
        std::size_t i = 0;
        // Eight rows of one column of C per step, in four pairs; the rows left over when NRA is
        // not a multiple of eight go through the scalar loop.
        for (; i + 8 <= m; i += 8) {
            Pair t0 = load_pair(cc + i), t1 = load_pair(cc + i + 2), t2 = load_pair(cc + i + 4),
                 t3 = load_pair(cc + i + 6);
            for (int q = k; q < k + g; ++q) {
                const Pair x = splat(v[q]);
                const double* a = column(q) + i;
                t0 = load_pair(a) * x + t0;
                t1 = load_pair(a + 2) * x + t1;
                t2 = load_pair(a + 4) * x + t2;
                t3 = load_pair(a + 6) * x + t3;
            }
            store_pair(cc + i, t0);
            store_pair(cc + i + 2, t1);
            store_pair(cc + i + 4, t2);
            store_pair(cc + i + 6, t3);
        }
        for (; i < m; ++i) {
            double t = cc[i];
            for (int q = k; q < k + g; ++q) t = column(q)[i] * v[q] + t;
            cc[i] = t;
        }
        k += g;
    }
}

std::vector<double> UTL_MATMUL_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B) {
    if (NCA != B.NR)
        screen_stop("(1X,'ERROR: NCA does not match row dimension of multiplier',' matrix (UTL_MATMUL_ODM_CDM_D)')");
    std::vector<double> c(static_cast<std::size_t>(std::max(NRA, 0)) * static_cast<std::size_t>(std::max(B.NC, 0)));
    UTL_MATMUL_SUB_ODM_CDM_D(NRA, NCA, A, B, c);
    return c;
}

// Entries are taken one at a time in stored order, with each position decoded and range-checked
// just before use; no grouping is done.
void UTL_MATMULVEC_SUB_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X, std::span<double> Y) {
    constexpr std::string_view routine = "UTL_MATMULVEC_SUB_CDM_ODV_D";
    if (A.NC != NRB)
        screen_stop(
            "(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMULVEC_SUB_CDM_ODV_D)')");
    check_record(A, routine);
    check_length(X.size(), NRB, routine, "X shorter than NRB");
    check_length(Y.size(), A.NR, routine, "Y shorter than NR");
    // Y is cleared over its first NR elements only; any further elements are left untouched.
    std::fill(Y.begin(), Y.begin() + A.NR, 0.0);
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        const auto [r, c] = cell_of(p, A.NR);
        require(p >= 1 && c <= A.NC, routine, "Stored position outside the matrix");
        const double v = A.DVAL[k - 1];
        Y[r - 1] = v * X[c - 1] + Y[r - 1];
    }
}

// Checks the inner dimension before sizing the result, which holds max(NR, 0) elements, starting
// at zero.
std::vector<double> UTL_MATMULVEC_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X) {
    if (A.NC != NRB)
        screen_stop(
            "(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMULVEC_CDM_ODV_D)')");
    std::vector<double> y(static_cast<std::size_t>(std::max(A.NR, 0)));
    UTL_MATMULVEC_SUB_CDM_ODV_D(NRB, A, X, y);
    return y;
}
