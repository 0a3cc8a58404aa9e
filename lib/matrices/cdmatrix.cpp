// The compressed matrix: construction and extraction, block-diagonal assembly, products with
// full matrices, and the symmetric decomposition.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/products.h"
#include "matrices/sym_inverse.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// The single-precision constant 0.1 widened to double, as the column formula subtracts it.
constexpr double kColumnShift = static_cast<double>(0.1f);

// Upper bound on the QL sweeps spent on any one eigenvalue in ql_block; the run stops with a
// message once this many sweeps have not split off the eigenvalue.
constexpr int kMaxQlIterations = 30;

// ---- contract checks ----

[[noreturn]] void programming_error(std::string_view routine, std::string_view what) {
    // The text goes into the shared message buffer first, so UTL_PROGERROR can report it under the
    // routine's name; the function is declared noreturn, so that call must not come back.
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

void require(bool ok, std::string_view routine, std::string_view what) {
    if (!ok) programming_error(routine, what);
}

// Writes a one-line contract message to the screen and stops.
template <class... Items>
[[noreturn]] void screen_stop(rt::FormatRef format, const Items&... items) {
    // The format and items are written together as one screen record before the stop.
    rt::write(rt::SCREEN, format, items...);
    UTL_STOP();
}

// The sizes of a record agree with its counts, so that entries 1..NNZ and ICOL(1..NC) exist.
void check_record(const CDMATRIX& a, std::string_view routine) {
    // A record that fails any of these checks is a programming error and stops the run, so later
    // loops can index DVAL and IPOS up to NNZ and ICOL up to NC without bounds tests.
    require(a.NR >= 0 && a.NC >= 0 && a.NNZ >= 0, routine, "Matrix with a negative dimension or entry count");
    require(a.DVAL.size() >= static_cast<std::size_t>(a.NNZ) && a.IPOS.size() >= static_cast<std::size_t>(a.NNZ),
            routine, "Matrix holds fewer entries than its NNZ");
    require(a.ICOL.size() >= static_cast<std::size_t>(a.NC), routine, "Matrix has fewer column starts than columns");
    require(a.NNZ == 0 || a.NR >= 1, routine, "Matrix with stored entries but no rows");
}

void check_length(std::size_t have, std::int64_t need, std::string_view routine, std::string_view what) {
    // A need of zero or less passes for any length, including an empty span; only a positive need
    // is compared, and it is compared as unsigned so the size_t comparison cannot be misled by the
    // sign.
    require(need <= 0 || have >= static_cast<std::uint64_t>(need), routine, what);
}

// ---- positions ----

int row_of(std::int64_t pos, int nr) { return static_cast<int>((pos - 1) % nr) + 1; }

// Gives the 1-based column of a 1-based column-major position: (pos - 0.1) / NR truncated, plus
// one, is the ceiling of pos / NR for positive pos. Example with NR = 3: pos 3 gives 2.9 / 3 =
// 0.97, so column 1; pos 4 gives 3.9 / 3 = 1.3, so column 2.
int column_of(std::int64_t pos, int nr) {
    const double q = (static_cast<double>(pos) - kColumnShift) / static_cast<double>(nr);
    return static_cast<int>(static_cast<std::int64_t>(q)) + 1;
}

// Below this position the column formula gives the ceiling of pos / NR, so the row is what
// remains after the columns before it; that spares the slow 64-bit remainder.
constexpr std::int64_t kExactColumnsBelow = 900'000'000'000'000;

// A 1-based (row, column) pair within one matrix.
struct Cell {
    int row;
    int col;
};

Cell cell_of(std::int64_t pos, int nr) {
    const int col = column_of(pos, nr);
    // For ordinary positions the row is pos minus the positions of the earlier columns. Example
    // with NR = 3 and pos 4: column 2, row 4 - 3 = 1. Larger or non-positive positions fall back
    // to the remainder formula.
    if (pos >= 1 && pos < kExactColumnsBelow)
        return {static_cast<int>(pos - static_cast<std::int64_t>(col - 1) * nr), col};
    return {row_of(pos, nr), col};
}

// The inverse of cell_of: the 1-based column-major position. The product is taken in 64 bits so
// large matrices do not overflow int. Example: row 2, column 3, NR = 4 gives 2 * 4 + 2 = 10.
std::int64_t position(int row, int col, int nr) {
    return static_cast<std::int64_t>(col - 1) * nr + row;
}

// ICOL(j) when it names a stored entry, else 0.
int column_start(const CDMATRIX& a, int j) {
    const int k = a.ICOL[j - 1];
    return (k >= 1 && k <= a.NNZ) ? k : 0;
}

// Index of the stored entry at position `target` of column j, 0 when none.
int find_in_column(const CDMATRIX& a, int j, std::int64_t target) {
    for (int k = column_start(a, j); k >= 1 && k <= a.NNZ; ++k) {
        const std::int64_t p = a.IPOS[k - 1];
        if (p == target) return k;
        if (p > target) break;
    }
    return 0;
}

// Frees the three arrays of a record.
void release(CDMATRIX& a) {
    a.DVAL = std::vector<double>();
    a.IPOS = std::vector<std::int64_t>();
    a.ICOL = std::vector<int>();
}

// ---- builders ----

// A := the candidates i = 0..ncand-1 (in column order) whose value(i) is not equal to zero,
// each at the cell cell_of(i).
template <class Value, class CellOf>
void build_from(CDMATRIX& a, int nr, int nc, std::int64_t ncand, const Value& value, const CellOf& cell_of,
                std::optional<int> idimmin, std::optional<std::string_view> name, std::string_view routine) {
    // Two passes over the candidates: the first counts the nonzeros, so the arrays can be sized
    // exactly, and the second fills them. value(i) is called in both passes, so it must give the
    // same result each time.
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < ncand; ++i)
        if (value(i) != 0.0) ++count;
    require(count <= INT_MAX, routine, "More nonzero elements than a matrix can hold");
    const int nnz = static_cast<int>(count);
    // The arrays always hold at least one slot, and at least IDIMMIN slots when it is given, even
    // if no candidate is nonzero.
    const int idim = std::max({nnz, idimmin.value_or(1), 1});

    std::vector<double> dval(static_cast<std::size_t>(idim), 0.0);
    std::vector<std::int64_t> ipos(static_cast<std::size_t>(idim), 0);
    std::vector<int> icol(static_cast<std::size_t>(nc), 0);
    // With no nonzeros the record still has one slot. That slot is given position 1 with value 0,
    // while NNZ stays 0 and every ICOL stays 0.
    if (nnz == 0) {
        ipos[0] = 1;
    } else {
        int k = 0;
        // Candidates come in column order, so positions ascend and each column's first entry sets
        // its ICOL. Example for the 2 x 2 array {0, 7, 5, 0}: 7 becomes entry 1 at position 2 and
        // 5 becomes entry 2 at position 3, so ICOL = {1, 2}.
        for (std::int64_t i = 0; i < ncand && k < nnz; ++i) {
            const double x = value(i);
            if (x == 0.0) continue;
            const Cell c = cell_of(i);
            ++k;
            dval[k - 1] = x;
            ipos[k - 1] = position(c.row, c.col, nr);
            if (icol[c.col - 1] == 0) icol[c.col - 1] = k;
        }
    }
    // The target record is written only after all three arrays are complete, so a stop inside the
    // loops leaves it unchanged.
    a.NAME = name.value_or("");
    a.IDIM = idim;
    a.NNZ = nnz;
    a.NR = nr;
    a.NC = nc;
    a.DVAL = std::move(dval);
    a.IPOS = std::move(ipos);
    a.ICOL = std::move(icol);
}

// Compresses a dense column-major NR x NC array; NR and NC below 1 stop the run with the given
// format before any array is read.
template <class T>
void array_to_cdm(int nr, int nc, std::span<const T> arr, CDMATRIX& a, std::optional<int> idimmin,
                  std::optional<std::string_view> name, std::string_view routine, rt::FormatRef size_message) {
    if (nr < 1 || nc < 1) screen_stop(size_message);
    const std::int64_t n = static_cast<std::int64_t>(nr) * nc;
    check_length(arr.size(), n, routine, "Array smaller than NR * NC");
    const auto value = [&](std::int64_t i) { return static_cast<double>(arr[static_cast<std::size_t>(i)]); };
    // Candidate i lies at row i mod NR + 1 and column i / NR + 1, which is the column-major order
    // that build_from needs.
    const auto cell = [nr](std::int64_t i) { return Cell{static_cast<int>(i % nr) + 1, static_cast<int>(i / nr) + 1}; };
    build_from(a, nr, nc, n, value, cell, idimmin, name, routine);
}

// Builds an IVEC x IVEC diagonal matrix from the vector: candidate i goes to the cell (i+1, i+1),
// so zero elements leave their diagonal cell unstored.
template <class T>
void vector_to_cdm(int ivec, std::span<const T> vec, CDMATRIX& a, std::optional<int> idimmin,
                   std::optional<std::string_view> name, std::string_view routine, rt::FormatRef size_message) {
    if (ivec < 1) screen_stop(size_message);
    check_length(vec.size(), ivec, routine, "Vector shorter than IVEC");
    const auto value = [&](std::int64_t i) { return static_cast<double>(vec[static_cast<std::size_t>(i)]); };
    const auto cell = [](std::int64_t i) { return Cell{static_cast<int>(i) + 1, static_cast<int>(i) + 1}; };
    build_from(a, ivec, ivec, ivec, value, cell, idimmin, name, routine);
}

// Column J of A, rows up to `last_row`, into V(row) for rows from `first_row`.
void scatter_column(const CDMATRIX& a, int j, int first_row, int last_row, std::span<double> v,
                    std::string_view routine) {
    // Positions of column j run from base + 1 to base + NR, so the row of an entry is its position
    // minus base. The loop ends once a position passes base + last_row, and it writes only the
    // stored entries, so callers zero V first.
    const std::int64_t base = static_cast<std::int64_t>(j - 1) * a.NR;
    for (int k = column_start(a, j); k >= 1 && k <= a.NNZ; ++k) {
        const std::int64_t p = a.IPOS[k - 1];
        if (p > base + last_row) break;
        const std::int64_t row = p - base;
        if (row < first_row) continue;
        require(row <= static_cast<std::int64_t>(v.size()), routine, "Stored position outside its column");
        v[static_cast<std::size_t>(row - 1)] = a.DVAL[k - 1];
    }
}

// Value at row i of column j (0.0 when not stored).
double value_at(const CDMATRIX& a, int i, int j) {
    const int k = find_in_column(a, j, position(i, j, a.NR));
    return k ? a.DVAL[k - 1] : 0.0;
}

// Both sizes are tested before the record checks, so a non-square matrix reports with the square
// format and an empty square one with the size format, which prints NR and NC.
void diagonal_into(const CDMATRIX& a, std::span<double> d, std::string_view routine,
                   rt::FormatRef square_message, rt::FormatRef size_message) {
    if (a.NR != a.NC) screen_stop(square_message);
    if (a.NR < 1) screen_stop(size_message, a.NR, a.NC);
    check_record(a, routine);
    check_length(d.size(), a.NR, routine, "Diagonal array shorter than NR");
    for (int i = 1; i <= a.NR; ++i) {
        const std::int64_t wanted = position(i, i, a.NR);
        double v = 0.0;
        for (int k = column_start(a, i); k >= 1 && k <= a.NNZ; ++k) {
            const std::int64_t p = a.IPOS[k - 1];
            // Entries above the diagonal come first in the column and are skipped; the first entry
            // at or past the diagonal ends the scan, giving 0 when the diagonal cell is not
            // stored.
            if (p < wanted) continue;
            if (p == wanted) v = a.DVAL[k - 1];
            break;
        }
        d[static_cast<std::size_t>(i - 1)] = v;
    }
}

// ---- two elements at a time ----

// Two doubles handled side by side by the products and the decomposition; each lane
// computes exactly what the scalar statement would, so the results do not change.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
// A GNU vector of two doubles; arithmetic on it is element by element.
Pair splat(double x) { return Pair{x, x}; }
#else
struct Pair {
    double lo, hi;
};
Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
Pair splat(double x) { return {x, x}; }
#endif
// memcpy puts no alignment or type requirement on the source, so any pair of adjacent doubles in
// an array can be loaded and stored.
Pair load_pair(const double* p) {
    Pair x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
void store_pair(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

// ---- products ----

// Row and column of every stored entry, each inside the matrix.
std::vector<Cell> decoded_cells(const CDMATRIX& a, std::string_view routine) {
    // Decodes every entry once, up front, so the product loops can use rows and columns without
    // repeating the division. An entry that is not positive or lies past column NC stops the run.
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

// Groups maximal runs of consecutive entries in one column with consecutive rows. A run that
// starts at the same row with the same length as the previous segment is merged into it as one
// more run. Example for a dense 3 x 2 matrix: the entries at rows 1..3 of column 1 and then of
// column 2 form the single segment {0, 1, 3, 2}.
std::vector<Segment> row_segments(const std::vector<Cell>& cells) {
    std::vector<Segment> segments;
    const int n = static_cast<int>(cells.size());
    for (int k = 0; k < n;) {
        int len = 1;
        while (k + len < n && cells[k + len].col == cells[k].col && cells[k + len].row == cells[k].row + len) ++len;
        // Only the directly preceding segment is compared, so equal runs separated by a different
        // one form separate segments.
        if (!segments.empty() && segments.back().row0 == cells[k].row && segments.back().len == len)
            ++segments.back().runs;
        else
            segments.push_back({k, cells[k].row, len, 1});
        k += len;
    }
    return segments;
}

// ---- block-diagonal joins ----

// C := the square matrices `parts` placed along the diagonal, in order; only the NNZ stored
// entries of each part are carried over.
void join_diagonal(std::span<const CDMATRIX* const> parts, CDMATRIX& c, std::string_view name,
                   std::string_view routine) {
    // Orders and entry counts are summed in 64 bits so that the limit test below sees the true
    // totals.
    std::int64_t order = 0;
    std::int64_t total = 0;
    for (const CDMATRIX* p : parts) {
        check_record(*p, routine);
        order += p->NR;
        total += p->NNZ;
    }
    require(order <= INT_MAX && total <= INT_MAX, routine, "Joined matrix too large");
    const int n = static_cast<int>(order);

    // The result is built in a local and assigned to C only after every part has been read, so C
    // may be one of the parts.
    CDMATRIX result;
    result.NAME = name;
    result.IDIM = result.NNZ = static_cast<int>(total);
    result.NR = result.NC = n;
    result.DVAL.assign(static_cast<std::size_t>(total), 0.0);
    result.IPOS.assign(static_cast<std::size_t>(total), 0);
    result.ICOL.assign(static_cast<std::size_t>(n), 0);

    int offset = 0;  // rows and columns before the part
    int before = 0;  // entries before the part
    for (const CDMATRIX* p : parts) {
        for (int j = 1; j <= p->NC; ++j) {
            const int k = p->ICOL[j - 1];
            // Each part's column starts move by the number of entries before the part; an empty
            // column stays 0.
            result.ICOL[offset + j - 1] = k != 0 ? k + before : 0;
        }
        for (int k = 1; k <= p->NNZ; ++k) {
            const std::int64_t pos = p->IPOS[k - 1];
            const auto [r, col] = cell_of(pos, p->NR);
            require(pos >= 1 && col <= p->NC, routine, "Stored position outside the matrix");
            // Positions are re-encoded with the row and column offset and the new order n.
            // Example: after a 2 x 2 part, position 1 of a 1 x 1 part becomes cell (3, 3), which
            // is position 9 in the 3 x 3 result.
            result.IPOS[before + k - 1] = position(offset + r, offset + col, n);
            result.DVAL[before + k - 1] = p->DVAL[k - 1];
        }
        offset += p->NR;
        before += p->NNZ;
    }
    c = std::move(result);
}

// ---- the decomposition, one dense block at a time ----

// A diagonal block of a record in block pattern: rows and columns first..first+size-1, its
// entries a dense column-major size x size array from DVAL index `offset` (0-based).
struct Block {
    // first is a 1-based row number; offset is a 0-based DVAL index.
    int first;
    int size;
    std::size_t offset;
};

// The blocks of a record that is in a block pattern; anything else is a programming error.
std::vector<Block> pattern_blocks(const CDMATRIX& z, std::string_view routine) {
    // The pattern is checked column by column: each block's first column fixes its size from the
    // run of consecutive rows stored from the diagonal down, then every column of the block must
    // start at the right entry and hold exactly those rows. Example with n = 3, a 2 x 2 block and
    // a 1 x 1 block: IPOS = {1, 2, 4, 5, 9} and ICOL = {1, 3, 5}.
    require(z.NR == z.NC, routine, "Matrix not square");
    check_record(z, routine);
    const int n = z.NR;
    const std::string_view bad = "Matrix not in the block pattern of UTL_PREPINVERSE";
    std::vector<Block> blocks;
    std::size_t off = 0;
    const auto nnz = static_cast<std::size_t>(z.NNZ);
    int j = 1;
    while (j <= n) {
        require(z.ICOL[j - 1] == static_cast<int>(off) + 1, routine, bad);
        int nb = 0;
        while (j + nb <= n && off + nb < nnz && z.IPOS[off + nb] == position(j + nb, j, n)) ++nb;
        // A size of zero, or a block that would run past NNZ, means the record does not follow the
        // pattern.
        require(nb >= 1 && off + static_cast<std::size_t>(nb) * nb <= nnz, routine, bad);
        for (int c = 0; c < nb; ++c) {
            const std::size_t start = off + static_cast<std::size_t>(c) * nb;
            require(z.ICOL[j + c - 1] == static_cast<int>(start) + 1, routine, bad);
            for (int r = 0; r < nb; ++r) require(z.IPOS[start + r] == position(j + r, j + c, n), routine, bad);
        }
        blocks.push_back({j, nb, off});
        off += static_cast<std::size_t>(nb) * nb;
        j += nb;
    }
    // Every stored entry must belong to some block; extra entries after the last block fail here.
    require(off == nnz, routine, bad);
    return blocks;
}

// Column kernels of the decomposition. Each element is computed exactly as the scalar
// statement in the comment, two elements at a time.

// y(k) := y(k) + x(k) * a
void add_scaled(double* y, const double* x, double a, int n) {
    // Pairs go first and one scalar step finishes an odd n; n of zero or less does nothing.
    int k = 0;
    const Pair pa = splat(a);
    for (; k + 2 <= n; k += 2) store_pair(y + k, load_pair(y + k) + load_pair(x + k) * pa);
    for (; k < n; ++k) y[k] = y[k] + x[k] * a;
}

// y(k) := y(k) - x(k) * a
void subtract_scaled(double* y, const double* x, double a, int n) {
    int k = 0;
    const Pair pa = splat(a);
    for (; k + 2 <= n; k += 2) store_pair(y + k, load_pair(y + k) - load_pair(x + k) * pa);
    for (; k < n; ++k) y[k] = y[k] - x[k] * a;
}

// Four sums s(q) := s(q) + x(k) * y_q(k), k ascending, side by side.
void dot4(const double* x, const double* y0, const double* y1, const double* y2, const double* y3, int n,
          double s[4]) {
    // The four sums are kept in locals and written back once; each sum still adds its terms in
    // ascending k, so it equals four separate calls to dot.
    double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    for (int k = 0; k < n; ++k) {
        const double xk = x[k];
        s0 = s0 + xk * y0[k];
        s1 = s1 + xk * y1[k];
        s2 = s2 + xk * y2[k];
        s3 = s3 + xk * y3[k];
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
}

// Continues from the starting sum s, so a sum split into consecutive ranges matches one
// uninterrupted sum.
double dot(const double* x, const double* y, int n, double s) {
    for (int k = 0; k < n; ++k) s = s + x[k] * y[k];
    return s;
}

// Householder reduction of one block a (n x n, column-major) whose first row is row `first`
// of the whole matrix. The whole matrix is reduced row by row from the bottom; rows and
// columns of other blocks read as zero and are never written, so every sum over the whole
// matrix equals its sum over the block, and the reduction of each block is independent.
// Only the test "l > 1" refers to the row number in the whole matrix.
void tridiagonalize_block(double* a, int n, int first, double* d, double* e) {
    // A(i, j) addresses the block with 1-based indices in column-major order.
    const auto A = [a, n](int i, int j) -> double& { return a[(i - 1) + static_cast<std::size_t>(j - 1) * n]; };
    // g and u are indexed from 1 to n to match A; their element 0 is not used.
    std::vector<double> g(static_cast<std::size_t>(n) + 1);
    std::vector<double> u(static_cast<std::size_t>(n) + 1);  // row i, cut to columns 1..l

    // Rows are reduced from the bottom up: row i is reflected against columns 1..l, and d(i) keeps
    // h so that the second phase knows which rows had a reflection.
    for (int i = n; i >= 2; --i) {
        const int l = i - 1;
        double h = 0.0;
        // The test uses the row number in the whole matrix. Only the second row of the first block
        // skips the reflection; in a later block, for example one with first = 4, row 2 gives 4 >
        // 1 and goes through the reflection branch.
        if (first - 1 + l > 1) {
            double scale = 0.0;
            for (int k = 1; k <= l; ++k) scale = scale + std::fabs(A(i, k));
            // A zero scale means row i is already zero left of the diagonal, so no reflection is
            // built and h stays 0.
            if (scale == 0.0) {
                e[i - 1] = A(i, l);
            } else {
                // Dividing by the sum of absolute values keeps the sum of squares from overflowing
                // or underflowing.
                for (int k = 1; k <= l; ++k) {
                    A(i, k) = A(i, k) / scale;
                    h = h + A(i, k) * A(i, k);
                }
                double f = A(i, l);
                // The sign of gg is opposite to f, so f - gg adds magnitudes instead of
                // cancelling.
                double gg = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[i - 1] = scale * gg;
                // h becomes half the squared length of the reflection vector: h - f * gg = (h -
                // f^2 + (f - gg)^2) / 2 because gg^2 = h.
                h = h - f * gg;
                A(i, l) = f - gg;
                f = 0.0;
                // u keeps the reflection vector, because the updates below overwrite row i's
                // storage in the lower triangle.
                for (int k = 1; k <= l; ++k) u[k] = A(i, k);

                // g(j) := sum over k <= j of a(j,k)*a(i,k), then over j < k <= l of
                // a(k,j)*a(i,k), each in ascending k: first the terms k <= j, column k of
                // the lower triangle at a time, then the rest of each column j.
                for (int j = 1; j <= l; ++j) g[j] = 0.0;
                // For each column k of the lower triangle, rows k..l add A(j, k) * u(k) into g(j),
                // giving the terms with k <= j in ascending k for every j.
                for (int k = 1; k <= l; ++k) add_scaled(&g[k], &A(k, k), u[k], l - k + 1);
                int j = 1;
                // Four columns j..j+3 at a time: first the short triangle of rows between them,
                // then rows j+4..l through dot4. Each g(j+q) thus continues its sum in ascending
                // row order.
                for (; j + 3 <= l; j += 4) {
                    double s[4];
                    for (int q = 0; q < 4; ++q) s[q] = dot(&A(j + q + 1, j + q), &u[j + q + 1], 3 - q, g[j + q]);
                    if (j + 4 <= l)
                        dot4(&u[j + 4], &A(j + 4, j), &A(j + 4, j + 1), &A(j + 4, j + 2), &A(j + 4, j + 3), l - j - 3,
                             s);
                    for (int q = 0; q < 4; ++q) g[j + q] = s[q];
                }
                // The last zero to three columns take their remaining rows one column at a time.
                for (; j <= l; ++j) g[j] = dot(&A(j + 1, j), &u[j + 1], l - j, g[j]);

                for (int jj = 1; jj <= l; ++jj) {
                    // Column i above the diagonal receives u / h, which the second phase reads
                    // back to accumulate the transformation; e(j) receives the product of the
                    // matrix and u, divided by h.
                    A(jj, i) = u[jj] / h;
                    e[jj - 1] = g[jj] / h;
                    f = f + e[jj - 1] * u[jj];
                }
                // hh is the product u' e divided by 2h, the factor that makes the rank-two update
                // below symmetric.
                const double hh = f / (h + h);
                // e becomes e - hh * u, the vector that pairs with u in the update of the lower
                // triangle.
                for (int jj = 1; jj <= l; ++jj) e[jj - 1] = e[jj - 1] - hh * u[jj];
                // a(j,k) := a(j,k) - f*e(k) - g*a(i,k) for k <= j, with f = a(i,j) and g = e(j).
                for (int k = 1; k <= l; ++k) {
                    double* col = &A(1, k);
                    const double ek = e[k - 1];
                    const double uk = u[k];
                    const Pair pek = splat(ek), puk = splat(uk);
                    int jj = k;
                    for (; jj + 1 <= l; jj += 2)
                        store_pair(col + jj - 1, load_pair(col + jj - 1) - load_pair(&u[jj]) * pek -
                                                     load_pair(e + jj - 1) * puk);
                    for (; jj <= l; ++jj) col[jj - 1] = col[jj - 1] - u[jj] * ek - e[jj - 1] * uk;
                }
            }
        } else {
            e[i - 1] = A(i, l);
        }
        // Stores h, which is zero when the row had no reflection; the second phase tests this
        // before d takes the diagonal.
        d[i - 1] = h;
    }

    // The first row of a block has no reflection and no element below a previous row, so both are
    // zero. After UTL_SSVD2 shifts E, this zero sits between this block and the one before it.
    d[0] = 0.0;
    e[0] = 0.0;
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    // Second phase: the reflections are multiplied together from the top row down, leaving the
    // orthogonal transformation in the block.
    for (int i = 1; i <= n; ++i) {
        const int l = i - 1;
        // Only rows that had a reflection (h not zero) change the columns to their left.
        if (d[i - 1] != 0.0) {
            // For each column j < i: g := sum over k < i of a(i,k)*a(k,j); then
            // a(k,j) := a(k,j) - g*a(k,i). The columns do not touch each other.
            for (int k = 1; k <= l; ++k) row[k] = A(i, k);
            const double* coli = &A(1, i);
            int j = 1;
            // The dot products of four columns are taken before any of them changes; each update
            // reads only column i, which these updates do not touch.
            for (; j + 3 <= l; j += 4) {
                double s[4] = {0.0, 0.0, 0.0, 0.0};
                dot4(&row[1], &A(1, j), &A(1, j + 1), &A(1, j + 2), &A(1, j + 3), l, s);
                for (int q = 0; q < 4; ++q) subtract_scaled(&A(1, j + q), coli, s[q], l);
            }
            for (; j <= l; ++j) subtract_scaled(&A(1, j), coli, dot(&row[1], &A(1, j), l, 0.0), l);
        }
        // d(i) now takes the diagonal element of the tridiagonal matrix, after its old value has
        // served as the reflection flag.
        d[i - 1] = A(i, i);
        // Row and column i become a unit vector, so later rows see them as part of the identity.
        A(i, i) = 1.0;
        for (int j = 1; j <= l; ++j) {
            A(j, i) = 0.0;
            A(i, j) = 0.0;
        }
    }
}

// Columns x and x + n: f := y(k); y(k) := s*x(k) + c*f; x(k) := c*x(k) - s*f.
void rotate(double* x, double c, double s, int n) {
    // x is column i of z and y the next column; both hold n elements, so the second column begins
    // n doubles after the first.
    double* y = x + n;
    const Pair pc = splat(c), ps = splat(s);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const Pair f = load_pair(y + k), xk = load_pair(x + k);
        store_pair(y + k, ps * xk + pc * f);
        store_pair(x + k, pc * xk - ps * f);
    }
    for (; k < n; ++k) {
        const double f = y[k];
        y[k] = s * x[k] + c * f;
        x[k] = c * x[k] - s * f;
    }
}

// QL iteration on one block: d, e (n elements, e already shifted down) and the block z.
void ql_block(double* d, double* e, double* z, int n) {
    // Eigenvalues are found from the top of the block: each l is iterated until its off-diagonal
    // element becomes negligible.
    for (int l = 1; l <= n; ++l) {
        int iterations = 0;
        for (;;) {
            int m = l;
            // e(m) counts as negligible when adding it to |d(m)| + |d(m+1)| leaves that sum
            // unchanged. When no such m is found, m ends at n, the block's last row.
            for (; m <= n - 1; ++m) {
                const double dd = std::fabs(d[m - 1]) + std::fabs(d[m]);
                if (std::fabs(e[m - 1]) + dd == dd) break;
            }
            // m equal to l means d(l) has converged and the next l begins.
            if (m == l) break;
            // The stop is checked before each sweep, so the limit allows up to 30 sweeps for one
            // l.
            if (iterations == kMaxQlIterations) {
                rt::write(rt::SCREEN,
                          "(/,1X,'ERROR: Too many iterations in UTL_SSVD2 when calculating ','eigenvalues.  "
                          "Check',/,1X,'for parameter values outside of their physical limits.  Adjust ',"
                          "'program control',/,1X,'parameters to avoid this condition.  For example, log ',"
                          "'transform parameters',/,1X,'that cannot be negative.')");
                UTL_STOP("Error in UTL_SSVD2");
            }
            ++iterations;
            // Shift from the leading 2 x 2 part of the unreduced section. The sign chosen in g ± r
            // avoids cancellation, and the result seeds the rotations in g.
            double g = (d[l] - d[l - 1]) / (2.0 * e[l - 1]);
            double r = std::sqrt(g * g + 1.0);
            g = d[m - 1] - d[l - 1] + e[l - 1] / (g >= 0.0 ? g + r : g - r);
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            // The rotations run from m-1 up to l, chasing the bulge and folding each rotation into
            // the eigenvector columns.
            for (int i = m - 1; i >= l; --i) {
                double f = s * e[i - 1];
                const double b = c * e[i - 1];
                // c and s come from dividing by the larger of |f| and |g|, so the square root
                // never sees an overflowing square; e(i+1) takes the rotated length.
                if (std::fabs(f) >= std::fabs(g)) {
                    c = g / f;
                    r = std::sqrt(c * c + 1.0);
                    e[i] = f * r;
                    s = 1.0 / r;
                    c = c * s;
                } else {
                    s = f / g;
                    r = std::sqrt(s * s + 1.0);
                    e[i] = g * r;
                    c = 1.0 / r;
                    s = s * c;
                }
                g = d[i] - p;
                r = (d[i - 1] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i] = g + p;
                g = c * r - b;
                // Applies the same rotation to columns i and i+1 of z, so z holds the eigenvectors
                // when the iteration ends.
                rotate(z + static_cast<std::size_t>(i - 1) * n, c, s, n);
            }
            // The accumulated shift p is removed from d(l), e(l) takes the last g, and e(m) is
            // reset to zero, which closes the sweep.
            d[l - 1] = d[l - 1] - p;
            e[l - 1] = g;
            e[m - 1] = 0.0;
        }
    }
}

// out := z diag(1/d) z' for one block (all n x n, column-major); `scaled` is work space.
void assemble_block(const double* z, const double* d, double* out, int n, std::vector<double>& scaled) {
    // scaled(r, c) = z(r, c) / d(c), so out(i, j) is the sum over k of z(i, k) * z(j, k) / d(k).
    // Example for a 1 x 1 block with z = 1 and d = 4: out = 0.25. A zero d yields an infinite or
    // undefined result.
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    scaled.resize(nn);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const std::size_t k = r + static_cast<std::size_t>(c) * n;
            scaled[k] = z[k] / d[c];
        }
    // out(i,j) = sum over k of z(i,k) * scaled(j,k), k ascending, for j >= i.
    std::vector<double> sum(static_cast<std::size_t>(n));
    // For row i, the elements j >= i accumulate over k in ascending order, one column of scaled at
    // a time, and are then written to the upper triangle.
    for (int i = 0; i < n; ++i) {
        std::fill(sum.begin() + i, sum.end(), 0.0);
        for (int k = 0; k < n; ++k) {
            const double zik = z[i + static_cast<std::size_t>(k) * n];
            const double* sk = &scaled[static_cast<std::size_t>(k) * n];
            add_scaled(&sum[i], sk + i, zik, n - i);
        }
        for (int j = i; j < n; ++j) out[i + static_cast<std::size_t>(j) * n] = sum[j];
    }
    // The lower triangle is copied from the upper, so out is exactly symmetric.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) out[j + static_cast<std::size_t>(i) * n] = out[i + static_cast<std::size_t>(j) * n];
}

// A copy of the pattern record `w` with every value zero, named `name`.
void zero_copy(const CDMATRIX& w, CDMATRIX& b, const rt::FixedText& name) {
    // The copy keeps IDIM, NNZ, IPOS and ICOL of w; only the name and the values change.
    UTL_COPY_CDM(b, w);
    b.NAME = name;
    std::fill(b.DVAL.begin(), b.DVAL.end(), 0.0);
}

}  // namespace

// ======================================================================================
// Construction and extraction
// ======================================================================================

void UTL_CONSTRUCTCDMATRIX(int IDIM, int NR, int NC, CDMATRIX& A, std::optional<std::string_view> NAME) {
    // The old arrays are freed before the new ones are allocated. NNZ starts at 0, so the record
    // holds no entries until a caller fills them.
    release(A);
    A.NAME = NAME.value_or("");
    A.IDIM = IDIM;
    A.NNZ = 0;
    A.NR = NR;
    A.NC = NC;
    int failures = 0;
    // A negative IDIM or NC gives empty arrays instead of a failed allocation.
    const auto n = static_cast<std::size_t>(std::max(IDIM, 0));
    try {
        A.DVAL.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    try {
        A.IPOS.assign(n, 0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    try {
        A.ICOL.assign(static_cast<std::size_t>(std::max(NC, 0)), 0);
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    // Each of the three allocations is tried even after one fails, and the count printed is how
    // many failed, from one to three.
    if (failures >= 1)
        screen_stop("(1X,I1,1X,'Error(s) encountered while allocating memory',' (UTL_CONSTRUCTCDMATRIX)')", failures);
}

// Double-precision form: the array elements are taken as they are.
void UTL_ARR2CDMATRIX_D(int NR, int NC, std::span<const double> ARR, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    array_to_cdm(NR, NC, ARR, A, IDIMMIN, NAME, "UTL_ARR2CDMATRIX_D",
                 "(1X,'ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_D')");
}

// Single-precision form: each element is widened to double before the zero test and storage.
void UTL_ARR2CDMATRIX_R(int NR, int NC, std::span<const float> ARR, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    array_to_cdm(NR, NC, ARR, A, IDIMMIN, NAME, "UTL_ARR2CDMATRIX_R",
                 "(1X,'ERROR: NR or NC < 1 in UTL_ARR2CDMATRIX_R')");
}

// Builds a diagonal matrix; a zero element of VEC leaves its diagonal cell unstored.
void UTL_VEC2CDMATRIX_D(int IVEC, std::span<const double> VEC, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    vector_to_cdm(IVEC, VEC, A, IDIMMIN, NAME, "UTL_VEC2CDMATRIX_D", "(1X,'ERROR: IVEC<1 in UTL_VEC2CDMATRIX_D')");
}

void UTL_VEC2CDMATRIX_R(int IVEC, std::span<const float> VEC, CDMATRIX& A, std::optional<int> IDIMMIN,
                        std::optional<std::string_view> NAME) {
    vector_to_cdm(IVEC, VEC, A, IDIMMIN, NAME, "UTL_VEC2CDMATRIX_R", "(1X,'ERROR: IVEC<1 in UTL_VEC2CDMATRIX_R')");
}

// B is the dense column-major array; it is zeroed over NR * NC elements and then only the stored
// entries are written.
void UTL_CDMATRIX2ARR_D(std::span<double> B, const CDMATRIX& A) {
    constexpr std::string_view routine = "UTL_CDMATRIX2ARR_D";
    check_record(A, routine);
    const std::int64_t n = static_cast<std::int64_t>(A.NR) * A.NC;
    check_length(B.size(), n, routine, "Array smaller than NR * NC");
    std::fill(B.begin(), B.begin() + n, 0.0);
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        const auto [r, c] = cell_of(p, A.NR);
        require(p >= 1 && c <= A.NC, routine, "Stored position outside the matrix");
        // Re-encoding the decoded cell gives the entry's stored position, the 1-based index into
        // B.
        B[static_cast<std::size_t>(position(r, c, A.NR) - 1)] = A.DVAL[k - 1];
    }
}

// Copying a record onto itself returns at once; otherwise new arrays are built before any field of
// A changes.
void UTL_COPY_CDM(CDMATRIX& A, const CDMATRIX& B) {
    if (&A == &B) return;
    const auto idim = static_cast<std::size_t>(std::max(B.IDIM, 0));
    const auto nc = static_cast<std::size_t>(std::max(B.NC, 0));
    std::vector<double> dval(idim, 0.0);
    std::vector<std::int64_t> ipos(idim, 0);
    std::vector<int> icol(nc, 0);
    // Exactly IDIM slots and NC column starts are produced; a source array shorter than that
    // leaves the rest zero.
    std::copy_n(B.DVAL.begin(), std::min(idim, B.DVAL.size()), dval.begin());
    std::copy_n(B.IPOS.begin(), std::min(idim, B.IPOS.size()), ipos.begin());
    std::copy_n(B.ICOL.begin(), std::min(nc, B.ICOL.size()), icol.begin());
    A.NAME = B.NAME;
    A.IDIM = B.IDIM;
    A.NNZ = B.NNZ;
    A.NR = B.NR;
    A.NC = B.NC;
    A.DVAL = std::move(dval);
    A.IPOS = std::move(ipos);
    A.ICOL = std::move(icol);
}

// The vector has NR elements (none for a negative NR), and every element is set by diagonal_into.
std::vector<double> UTL_DIAGONAL_CDM_D(const CDMATRIX& A) {
    std::vector<double> d(static_cast<std::size_t>(std::max(A.NR, 0)));
    diagonal_into(A, d, "UTL_DIAGONAL_CDM_D",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_CDM_D does not',' contain a square matrix')",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_CDM_D contains',' a matrix of invalid dimensions: ',"
                  "I7,' by ',I7)");
    return d;
}

void UTL_DIAGONAL_SUB_CDM_D(const CDMATRIX& A, std::span<double> D) {
    diagonal_into(A, D, "UTL_DIAGONAL_SUB_CDM_D",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D does not',' contain a square matrix')",
                  "(1X,'Error: CDM argument of UTL_DIAGONAL_SUB_CDM_D contains',' a matrix of invalid dimensions: ',"
                  "I7,' by ',I7)");
}

// V receives rows 1..NR of column J, with unstored cells set to zero.
void UTL_GETCOL_CDM(const CDMATRIX& A, int J, std::span<double> V) {
    constexpr std::string_view routine = "UTL_GETCOL_CDM";
    check_record(A, routine);
    require(J >= 1 && J <= A.NC, routine, "Column outside the matrix");
    check_length(V.size(), A.NR, routine, "Vector shorter than NR");
    std::fill(V.begin(), V.begin() + A.NR, 0.0);
    scatter_column(A, J, 1, A.NR, V, routine);
}

// Rows IR1..IR2 of column J go into V at the same indices, not from V(1); the other elements of V
// are left as they were.
void UTL_GETCOL_SUB_CDM(const CDMATRIX& A, int J, std::span<double> V, int IR1, int IR2) {
    constexpr std::string_view routine = "UTL_GETCOL_SUB_CDM";
    check_record(A, routine);
    require(J >= 1 && J <= A.NC, routine, "Column outside the matrix");
    // An empty range returns before the row checks, leaving V untouched.
    if (IR2 < IR1) return;
    require(IR1 >= 1 && IR2 <= A.NR, routine, "Rows outside the matrix");
    check_length(V.size(), IR2, routine, "Vector shorter than IR2");
    std::fill(V.begin() + (IR1 - 1), V.begin() + IR2, 0.0);
    scatter_column(A, J, IR1, IR2, V, routine);
}

// Each element costs a scan of its column from the column start, so a full row reads up to every
// stored entry.
void UTL_GETROW_CDM(const CDMATRIX& A, int I, std::span<double> V) {
    constexpr std::string_view routine = "UTL_GETROW_CDM";
    check_record(A, routine);
    // With no columns the row number is not checked, since the loop below reads nothing.
    require(A.NC < 1 || (I >= 1 && I <= A.NR), routine, "Row outside the matrix");
    check_length(V.size(), A.NC, routine, "Vector shorter than NC");
    for (int j = 1; j <= A.NC; ++j) V[j - 1] = value_at(A, I, j);
}

void UTL_GETROW_SUB_CDM(const CDMATRIX& A, int I, std::span<double> V, int J1, int J2) {
    constexpr std::string_view routine = "UTL_GETROW_SUB_CDM";
    check_record(A, routine);
    if (J2 < J1) return;
    require(I >= 1 && I <= A.NR, routine, "Row outside the matrix");
    require(J1 >= 1 && J2 <= A.NC, routine, "Columns outside the matrix");
    check_length(V.size(), J2, routine, "Vector shorter than J2");
    for (int j = J1; j <= J2; ++j) V[j - 1] = value_at(A, I, j);
}

// An entry number outside 1..NNZ gives 0 here, where UTL_GETIROW_CDM stops the run instead.
int UTL_GETICOL_CDM(const CDMATRIX& A, int K) {
    check_record(A, "UTL_GETICOL_CDM");
    if (K < 1 || K > A.NNZ) return 0;
    return column_of(A.IPOS[K - 1], A.NR);
}

// The row comes from the remainder formula: (IPOS - 1) mod NR + 1.
int UTL_GETIROW_CDM(const CDMATRIX& A, int K) {
    constexpr std::string_view routine = "UTL_GETIROW_CDM";
    check_record(A, routine);
    require(K >= 1 && K <= A.NNZ, routine, "Entry number outside 1..NNZ");
    return row_of(A.IPOS[K - 1], A.NR);
}

// Out-of-range indices stop the run; an unstored cell in range gives 0.0.
double UTL_GETVAL_CDM(const CDMATRIX& A, int IR, int IC) {
    constexpr std::string_view routine = "UTL_GETVAL_CDM";
    check_record(A, routine);
    require(IR >= 1 && IR <= A.NR && IC >= 1 && IC <= A.NC, routine, "(IR,IC) outside the matrix");
    return value_at(A, IR, IC);
}

// Three kinds of result: -1 for indices outside the matrix (with a warning when VERBOSE > 0), 0
// when the cell is not stored, otherwise the 1-based entry index.
int UTL_GETPOS_CDM(const CDMATRIX& A, int IR, int IC) {
    check_record(A, "UTL_GETPOS_CDM");
    if (IR < 1 || IR > A.NR || IC < 1 || IC > A.NC) {
        if (VERBOSE > 0)
            rt::write(rt::SCREEN,
                      "(1X,'WARNING: Probable programmer error.','  (IR,IC) out of range in UTL_GETPOS_CDM')");
        return -1;
    }
    return find_in_column(A, IC, position(IR, IC, A.NR));
}

int UTL_POS2COL(int IPOS, int NR) {
    require(NR >= 1, "UTL_POS2COL", "NR < 1");
    // IPOS - 0.1 is formed in single precision, then divided in double and truncated. Example:
    // IPOS = 7 and NR = 3 give 6.9 / 3 = 2.3, so column 3.
    const float shifted = static_cast<float>(IPOS) - 0.1f;
    const double q = static_cast<double>(shifted) / static_cast<double>(NR);
    return static_cast<int>(static_cast<std::int64_t>(q)) + 1;
}

// Range errors print two lines, set IERR = 1 and return with B unchanged; the record checks come
// only after the ranges pass.
void UTL_GET_MATRIX_SECTION_CDM(int& IERR, const CDMATRIX& A, int IC1, int IC2, int IR1, int IR2, CDMATRIX& B,
                                std::optional<std::string_view> NAME) {
    constexpr std::string_view routine = "UTL_GET_MATRIX_SECTION_CDM";
    IERR = 0;
    const char* reason = nullptr;
    // The tests run in this order, so only the first failing reason is printed.
    if (IR1 > IR2)
        reason = "(1X,'       IR1>IR2 so upper left row is below lower right')";
    else if (IC1 > IC2)
        reason = "(1X,'       IC1>IC2 so upper left col is below lower right')";
    else if (IR1 < 1 || IC1 < 1 || IC2 < 1)
        reason = "(1X,'       IR1, IR2, IC1 or IC2 < 1')";
    else if (IR1 > A.NR || IR2 > A.NR)
        reason = "(1X,'       IR1 or IR2 > #ROWS in Existing Matrix')";
    else if (IC1 > A.NC || IC2 > A.NC)
        reason = "(1X,'       IC1 or IC2 > #COLS in Existing Matrix')";
    if (reason) {
        rt::write(rt::SCREEN, "(1X,'ERROR: UTL_GET_MATRIX_SECTION_CDM')");
        rt::write(rt::SCREEN, reason);
        IERR = 1;
        return;
    }
    check_record(A, routine);

    // w is a dense work column indexed by row number; only rows IR1..IR2 are ever zeroed and
    // written.
    std::vector<double> w(static_cast<std::size_t>(A.NR));
    const auto refill = [&](int j) {
        std::fill(w.begin() + (IR1 - 1), w.begin() + IR2, 0.0);
        scatter_column(A, j, IR1, IR2, w, routine);
    };
    // First pass: count the nonzero cells of the section, so the record can be allocated with the
    // exact size.
    std::int64_t count = 0;
    for (int j = IC1; j <= IC2; ++j) {
        refill(j);
        for (int r = IR1; r <= IR2; ++r)
            if (w[r - 1] != 0.0) ++count;
    }
    require(count <= INT_MAX, routine, "Section holds too many entries");

    // The section is an nr-row matrix; its columns are renumbered from 1 at IC1.
    const int nr = IR2 - IR1 + 1;
    CDMATRIX section;
    UTL_CONSTRUCTCDMATRIX(std::max(static_cast<int>(count), 1), nr, IC2 - IC1 + 1, section, NAME);
    section.NNZ = static_cast<int>(count);
    // An all-zero section keeps the one placeholder slot with position 1 and value 0, and NNZ is
    // 0.
    if (count == 0) {
        section.DVAL[0] = 0.0;
        section.IPOS[0] = 1;
    } else {
        int l = 0;
        // q counts every cell of the section in column-major order, zeros included, so it is the
        // entry's position in the section. Example: for rows 2..3, a nonzero at row 3 of the
        // second section column gets q = 4.
        std::int64_t q = 0;
        for (int j = IC1; j <= IC2 && l < count; ++j) {
            refill(j);
            for (int r = IR1; r <= IR2; ++r) {
                ++q;
                if (w[r - 1] == 0.0) continue;
                ++l;
                section.DVAL[l - 1] = w[r - 1];
                section.IPOS[l - 1] = q;
                if (section.ICOL[j - IC1] == 0) section.ICOL[j - IC1] = l;
            }
        }
    }
    // The section is built in a local and moved into B at the end, so B does not change if a check
    // stops the run.
    B = std::move(section);
}

// A dense NR x NC record with every element zero; negative sizes give an empty array.
void UTL_CONSTRUCTDMATRIX(int NR, int NC, DMATRIX& A, std::optional<std::string_view> NAME) {
    A.VAL = std::vector<double>();
    A.NAME = NAME.value_or("");
    A.NR = NR;
    A.NC = NC;
    try {
        // The product is taken in size_t after clamping, so negative sizes cannot wrap.
        A.VAL.assign(static_cast<std::size_t>(std::max(NR, 0)) * static_cast<std::size_t>(std::max(NC, 0)), 0.0);
    } catch (const std::bad_alloc&) {
        MSGBUFFER = "Subroutine UTL_CONSTRUCTDMATRIX:  Unable to allocate memory for DMATRIX structure";
        UTL_PRINTMESSAGE();
        UTL_STOP();
    }
}

// ======================================================================================
// Block-diagonal assembly
// ======================================================================================

void UTL_COMBINESQMATRIX(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C, std::optional<std::string_view> NAME) {
    // Both inputs must be square; A goes first on the diagonal and B after it.
    if (A.NR != A.NC || B.NR != B.NC)
        screen_stop("(1X,'Programmer error: Matrix(ces) input to',' UTL_COMBINESQMATRIX is(are) not square')");
    const CDMATRIX* parts[] = {&A, &B};
    join_diagonal(parts, C, NAME.value_or(""), "UTL_COMBINESQMATRIX");
}

// Members are grouped into consecutive runs: a run of members marked correlated takes its group's
// covariance matrix, and a run of uncorrelated members takes a diagonal block of their variances.
// V is those blocks joined along the diagonal.
void UTL_COVMAT(int IOUT, int NCOVMAT, int NMEM, int NGRP, std::span<const CDMATRIX> COVMATS,
                std::span<const rt::FixedText> GRPCOV, std::span<const rt::FixedText> MEMGRP,
                std::span<const rt::FixedText> GRPNAME, std::span<const rt::FixedText> MEMNAME,
                std::span<const double> MEMVAR, const std::vector<bool>& MEMCORR, CDMATRIX& V) {
    constexpr std::string_view routine = "UTL_COVMAT";
    // V is reset first, so with fewer than one member it is left as an empty record.
    V = CDMATRIX{};
    if (NMEM < 1) return;
    const int ncov = std::max(NCOVMAT, 0);
    const int ngrp = std::max(NGRP, 0);
    check_length(COVMATS.size(), ncov, routine, "COVMATS shorter than NCOVMAT");
    check_length(GRPCOV.size(), ngrp, routine, "GRPCOV shorter than NGRP");
    check_length(GRPNAME.size(), ngrp, routine, "GRPNAME shorter than NGRP");
    check_length(MEMGRP.size(), NMEM, routine, "MEMGRP shorter than NMEM");
    check_length(MEMNAME.size(), NMEM, routine, "MEMNAME shorter than NMEM");
    check_length(MEMVAR.size(), NMEM, routine, "MEMVAR shorter than NMEM");
    check_length(MEMCORR.size(), NMEM, routine, "MEMCORR shorter than NMEM");

    // The runs in list order: a covariance matrix (index >= 0) or a diagonal block of
    // variances (-1 - index into `diagonals`). They are joined once at the end, which gives
    // the same record as joining each run to the matrix built so far.
    std::vector<int> runs;
    // Diagonal blocks are kept here and referred to by negative run numbers: run -1 is
    // diagonals[0].
    std::vector<CDMATRIX> diagonals;
    std::vector<bool> used(static_cast<std::size_t>(ncov), false);
    const auto piece = [&](int run) -> const CDMATRIX& {
        return run >= 0 ? COVMATS[run] : diagonals[static_cast<std::size_t>(-1 - run)];
    };
    // Joining a run to the matrix built so far needs both square (the matrix so far can be
    // a copy of one covariance matrix only before its first join).
    const auto add_run = [&](int run) {
        if (!runs.empty()) {
            const CDMATRIX& so_far = piece(runs[0]);
            const CDMATRIX& next = piece(run);
            if ((runs.size() == 1 && so_far.NR != so_far.NC) || next.NR != next.NC)
                screen_stop("(1X,'Programmer error: Matrix(ces) input to',' UTL_COMBINESQMATRIX is(are) not square')");
        }
        runs.push_back(run);
    };
    // Group and matrix names are compared after passing through UTL_CASE with mode 1 into
    // fixed-length text.
    const auto upper = [](std::string_view name) {
        rt::FixedText up(MATRIX_NAME_LENGTH);
        UTL_CASE(name, up, 1);
        return up;
    };

    // istart is the first member of the current correlated run and jstart the first of the current
    // uncorrelated run; only the one for the next run is moved on when a run ends.
    int istart = 1;
    int jstart = 1;
    for (int v = 1; v <= NMEM; ++v) {
        const rt::FixedText g = upper(MEMGRP[v - 1]);
        bool correlated;
        // A run can end only where the group changes or at the last member. The flag of the last
        // member of the group decides whether a correlated run ends here. Example: A1 and A2
        // correlated in group A, then B1 and C1 uncorrelated, give one covariance run of 2 members
        // and then a diagonal run of 2.
        if (v < NMEM) {
            if (upper(MEMGRP[v]) == g) continue;
            if (MEMCORR[v - 1])
                correlated = true;
            else if (MEMCORR[v])
                correlated = false;
            else
                continue;  // an uncorrelated run goes on across a change of group
        } else {
            // The last member always ends a run, of the kind set by its own flag.
            correlated = MEMCORR[v - 1];
        }

        if (!correlated) {
            const int n = v - jstart + 1;
            CDMATRIX block;
            // The variances of members jstart..v form an n x n diagonal block; zero variances are
            // left unstored.
            UTL_VEC2CDMATRIX_D(n, MEMVAR.subspan(static_cast<std::size_t>(jstart - 1)), block, 1);
            diagonals.push_back(std::move(block));
            add_run(-static_cast<int>(diagonals.size()));
        } else {
            const int n = v - istart + 1;
            // The first group whose name matches wins; later matches are ignored.
            int group = 0;
            for (int i = 1; i <= ngrp && group == 0; ++i)
                if (upper(GRPNAME[i - 1]) == g) group = i;
            if (group == 0 && VERBOSE > 0)
                rt::write(IOUT, "(1X,'WARNING: No match found for group \"',A,'\" (UTL_COVMAT)')", g.trimmed());
            // Without a group there is no matrix name to seek: the run is reported as having
            // no matching covariance matrix.
            const rt::FixedText wanted(MATRIX_NAME_LENGTH, group ? GRPCOV[group - 1].view() : std::string_view());
            // The covariance matrix is the first whose name equals the group's GRPCOV entry padded
            // to the name length; no match stops the run.
            int found = 0;
            if (group)
                for (int k = 1; k <= ncov && found == 0; ++k)
                    if (COVMATS[k - 1].NAME == wanted) found = k;
            if (found == 0) {
                rt::write(IOUT, "(1X,'ERROR: No match found for CovMatrix \"',A,'\" (UTL_COVMAT)')", wanted);
                UTL_STOP();
            }
            const CDMATRIX& matrix = COVMATS[found - 1];
            // Reusing a matrix only prints a warning; the matrix is still placed again.
            if (used[found - 1])
                rt::write(IOUT,
                          "(/,1X,'WARNING: Covariance matrix \"',A,'\" is being used',' more than once',/,3X,"
                          "'in populating a variance-covariance',' matrix for all members.',/,3X,'The last member in',"
                          "' the group causing the problem is',/,3X,'\"',A,'\" (UTL_COVMAT)')",
                          matrix.NAME.trimmed(), MEMNAME[v - 1].trimmed());
            // The matrix must have exactly as many columns as the run has members.
            if (n != matrix.NC) {
                rt::write(IOUT,
                          "(/,1X,'ERROR: Number of contiguous members listed',' for group \"',A,'\"',/,3X,'is ',I6,"
                          "',',' which is inconsistent with dimension (',I6,' by ',I6,')',/,3X,"
                          "'of covariance matrix \"',A,'\" (UTL_COVMAT)')",
                          g.trimmed(), n, matrix.NR, matrix.NC, wanted);
                UTL_STOP();
            }
            add_run(found - 1);
            used[found - 1] = true;
        }
        // The next member's flag chooses which start index moves, since it begins the next run.
        if (v < NMEM) {
            if (MEMCORR[v])
                istart = v + 1;
            else
                jstart = v + 1;
        }
    }

    // A single run is copied (keeping the covariance matrix's name) or moved (the diagonal block,
    // with an empty name) instead of joined.
    if (runs.size() == 1) {
        if (runs[0] >= 0)
            UTL_COPY_CDM(V, COVMATS[runs[0]]);
        else
            V = std::move(diagonals[0]);
        return;
    }
    // Pointers are taken only after the loop, because push_back into diagonals can move the
    // elements already stored.
    std::vector<const CDMATRIX*> parts;
    parts.reserve(runs.size());
    for (int run : runs) parts.push_back(&piece(run));
    join_diagonal(parts, V, "", routine);
}

// ======================================================================================
// Products
// ======================================================================================

void UTL_MATMUL_SUB_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B, std::span<double> C) {
    // C = A * B, with B an NRB x NCB and C an NR x NCB dense column-major array; C is zeroed
    // before the sums.
    constexpr std::string_view routine = "UTL_MATMUL_SUB_CDM_ODM_D";
    if (A.NC != NRB)
        screen_stop("(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMUL_SUB_CDM_ODM_D)')");
    check_record(A, routine);
    const int ncb = std::max(NCB, 0);
    const std::size_t nr = static_cast<std::size_t>(A.NR);
    const std::size_t nrb = static_cast<std::size_t>(NRB);
    check_length(B.size(), static_cast<std::int64_t>(nrb) * ncb, routine, "B smaller than NRB * NCB");
    check_length(C.size(), static_cast<std::int64_t>(nr) * ncb, routine, "C smaller than NR * NCB");
    std::fill(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(nr * ncb), 0.0);

    // C(r,j) := B(c,j) * v + C(r,j) for the entries in stored order. The entries go by
    // segments (runs of one column over the same rows, one after another), four columns of
    // C at a time; every element still receives its terms in stored order.
    const std::vector<Cell> cells = decoded_cells(A, routine);
    const std::vector<Segment> segments = row_segments(cells);
    const double* v = A.DVAL.data();
    // Four columns of C at a time; a final group of fewer than four goes only through the scalar
    // loop below.
    for (int j0 = 0; j0 < ncb; j0 += 4) {
        const int nj = std::min(4, ncb - j0);
        double* c0 = C.data() + static_cast<std::size_t>(j0) * nr;
        const double* b0 = B.data() + static_cast<std::size_t>(j0) * nrb;
        for (const Segment& sg : segments) {
            int i = 0;
            if (nj == 4) {
                // Four rows of four columns stay in pairs across all runs of the segment, so each
                // element of C is loaded and stored once per segment.
                for (; i + 4 <= sg.len; i += 4) {
                    double* c = c0 + (sg.row0 - 1 + i);
                    Pair t00 = load_pair(c), t01 = load_pair(c + 2);
                    Pair t10 = load_pair(c + nr), t11 = load_pair(c + nr + 2);
                    Pair t20 = load_pair(c + 2 * nr), t21 = load_pair(c + 2 * nr + 2);
                    Pair t30 = load_pair(c + 3 * nr), t31 = load_pair(c + 3 * nr + 2);
                    // Run q covers entries first..first+len-1 of one column of A; that column
                    // picks the row of B whose four elements multiply the values.
                    for (int q = 0; q < sg.runs; ++q) {
                        const int first = sg.first + q * sg.len;
                        const Pair x0 = load_pair(v + first + i);
                        const Pair x1 = load_pair(v + first + i + 2);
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
                // Two remaining rows of the segment at a time, over the same four columns.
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
            // The remaining rows, and every row when fewer than four columns are left, one element
            // of C at a time.
            for (; i < sg.len; ++i)
                for (int jj = 0; jj < nj; ++jj) {
                    double* c = c0 + jj * nr + (sg.row0 - 1 + i);
                    double t = *c;
                    for (int q = 0; q < sg.runs; ++q) {
                        const int first = sg.first + q * sg.len;
                        t = b0[jj * nrb + (cells[first].col - 1)] * v[first + i] + t;
                    }
                    *c = t;
                }
        }
    }
}

// Returns the NR x NCB product as a new array, after the same column check as the in-place form.
std::vector<double> UTL_MATMUL_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B) {
    if (A.NC != NRB)
        screen_stop("(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMUL_CDM_ODM_D)')");
    std::vector<double> c(static_cast<std::size_t>(std::max(A.NR, 0)) * static_cast<std::size_t>(std::max(NCB, 0)));
    UTL_MATMUL_SUB_CDM_ODM_D(NRB, NCB, A, B, c);
    return c;
}

// C = A * B, with A an NRA x NCA dense column-major array and C an NRA x NC array, zeroed before
// the sums.
void UTL_MATMUL_SUB_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B, std::span<double> C) {
    constexpr std::string_view routine = "UTL_MATMUL_SUB_ODM_CDM_D";
    if (NCA != B.NR)
        screen_stop("(1X,'ERROR: NCA does not match row dimension of multiplier',' matrix (UTL_MATMUL_SUB_ODM_CDM_D)')");
    check_record(B, routine);
    const int nra = std::max(NRA, 0);
    const std::size_t m = static_cast<std::size_t>(nra);
    check_length(A.size(), static_cast<std::int64_t>(nra) * NCA, routine, "A smaller than NRA * NCA");
    check_length(C.size(), static_cast<std::int64_t>(nra) * B.NC, routine, "C smaller than NRA * NC");
    std::fill(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(m * B.NC), 0.0);

    // C(i,c) := A(i,r) * v + C(i,c) for the entries in stored order, taken a column group
    // (consecutive entries of one column) at a time, so that each element of C is read and
    // written once per group and still receives its terms in stored order.
    const std::vector<Cell> cells = decoded_cells(B, routine);
    const double* v = B.DVAL.data();
    const int nnz = B.NNZ;
    // A group is a maximal stretch of consecutive entries in one column of B. Each entry adds
    // column (row of the entry) of A, times its value, into that column of C.
    for (int k = 0; k < nnz;) {
        int g = 1;
        while (k + g < nnz && cells[k + g].col == cells[k].col) ++g;
        double* cc = C.data() + static_cast<std::size_t>(cells[k].col - 1) * m;
        const auto column = [&](int q) { return A.data() + static_cast<std::size_t>(cells[q].row - 1) * m; };
        std::size_t i = 0;
        // Eight rows at a time in four pairs; each pair gets the entries' terms in group order.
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
        // The rows past the last multiple of eight, one at a time, in the same term order.
        for (; i < m; ++i) {
            double t = cc[i];
            for (int q = k; q < k + g; ++q) t = column(q)[i] * v[q] + t;
            cc[i] = t;
        }
        k += g;
    }
}

// Returns the NRA x NC product as a new array, after the same dimension check.
std::vector<double> UTL_MATMUL_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B) {
    if (NCA != B.NR)
        screen_stop("(1X,'ERROR: NCA does not match row dimension of multiplier',' matrix (UTL_MATMUL_ODM_CDM_D)')");
    std::vector<double> c(static_cast<std::size_t>(std::max(NRA, 0)) * static_cast<std::size_t>(std::max(B.NC, 0)));
    UTL_MATMUL_SUB_ODM_CDM_D(NRA, NCA, A, B, c);
    return c;
}

// Y = A * X; each stored entry adds its value times X(column) into Y(row), in stored order.
void UTL_MATMULVEC_SUB_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X, std::span<double> Y) {
    constexpr std::string_view routine = "UTL_MATMULVEC_SUB_CDM_ODV_D";
    if (A.NC != NRB)
        screen_stop(
            "(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMULVEC_SUB_CDM_ODV_D)')");
    check_record(A, routine);
    check_length(X.size(), NRB, routine, "X shorter than NRB");
    check_length(Y.size(), A.NR, routine, "Y shorter than NR");
    std::fill(Y.begin(), Y.begin() + A.NR, 0.0);
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        const auto [r, c] = cell_of(p, A.NR);
        require(p >= 1 && c <= A.NC, routine, "Stored position outside the matrix");
        const double v = A.DVAL[k - 1];
        Y[r - 1] = v * X[c - 1] + Y[r - 1];
    }
}

// Returns the NR-element product as a new vector.
std::vector<double> UTL_MATMULVEC_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X) {
    if (A.NC != NRB)
        screen_stop(
            "(1X,'ERROR: Column dimension of compressed matrix does not',' match NRB (UTL_MATMULVEC_CDM_ODV_D)')");
    std::vector<double> y(static_cast<std::size_t>(std::max(A.NR, 0)));
    UTL_MATMULVEC_SUB_CDM_ODV_D(NRB, A, X, y);
    return y;
}

// ======================================================================================
// Symmetric inverse, inverse square root and log determinant
// ======================================================================================

void UTL_PREPINVERSE(const CDMATRIX& A, CDMATRIX& W, std::string_view NAME) {
    // Rebuilds a square matrix as dense blocks on the diagonal, each block fully stored, in the
    // layout that pattern_blocks accepts, so the decomposition can work block by block.
    constexpr std::string_view routine = "UTL_PREPINVERSE";
    if (A.NR != A.NC)
        screen_stop("(' Programmer error: UTL_PREPINVERSE expecting square matrix as',/,"
                    "' input, but NR not equal to NC for input CDMATRIX structure')");
    check_record(A, routine);
    const int n = A.NR;

    // Rows and columns of the stored entries; r(j) the last row stored in column j.
    std::vector<int> rows(static_cast<std::size_t>(A.NNZ)), cols(static_cast<std::size_t>(A.NNZ));
    // last[j] is 0 for a column with no stored entry; index 0 is unused.
    std::vector<int> last(static_cast<std::size_t>(n) + 1, 0);
    // Every position must lie inside the n x n matrix.
    for (int k = 1; k <= A.NNZ; ++k) {
        const std::int64_t p = A.IPOS[k - 1];
        require(p >= 1 && p <= static_cast<std::int64_t>(n) * n, routine, "Stored position outside the matrix");
        const Cell cell = cell_of(p, n);
        rows[k - 1] = cell.row;
        cols[k - 1] = cell.col;
        last[cols[k - 1]] = std::max(last[cols[k - 1]], rows[k - 1]);
    }

    // The blocks from the lower profile; block_start[j] is the first row of j's block.
    std::vector<int> block_start(static_cast<std::size_t>(n) + 1, 0);
    // A column with a stored entry below the diagonal opens a block, and the block grows to cover
    // the deepest such row of its columns. Example with n = 4 and entries (2,1) and (4,3): blocks
    // {1, 2, 0} and {3, 2, 4}, total length 8.
    std::vector<Block> blocks;
    std::size_t length = 0;
    int v = 1;
    int u = 1;
    bool open = false;
    // A column that is not inside an open block and stores nothing below its diagonal forms a 1 x
    // 1 block.
    for (int j = 1; j <= n; ++j) {
        if (last[j] > j) {
            if (!open) {
                open = true;
                v = j;
            }
            u = std::max(u, last[j]);
        } else if (open && j == u) {
            open = false;
        }
        // A closed or never-opened block is recorded here; its DVAL space follows the previous
        // block's.
        if (!open) {
            const int size = u - v + 1;
            blocks.push_back({v, size, length});
            for (int i = v; i <= u; ++i) block_start[i] = v;
            length += static_cast<std::size_t>(size) * size;
            // The next block can start no earlier than the next column.
            v = u = j + 1;
        }
    }
    require(length <= static_cast<std::size_t>(INT_MAX), routine, "Block pattern too large");

    // An entry between two blocks lies above the diagonal and has no counterpart below it.
    for (int k = 1; k <= A.NNZ; ++k) {
        const int r = rows[k - 1];
        const int c = cols[k - 1];
        // A zero stored between blocks is simply dropped.
        if (block_start[r] != block_start[c] && A.DVAL[k - 1] != 0.0) {
            rt::write(rt::SCREEN,
                      "(/,1X,'ERROR: Matrix \"',A,'\" is not symmetric: it stores row ',I7,', column ',I7,/,1X,"
                      "'but not row ',I7,', column ',I7,' (UTL_SVD)')",
                      A.NAME.trimmed(), r, c, c, r);
            UTL_STOP();
        }
    }

    // Every cell of every block is stored, so zero cells of A get explicit zero entries.
    CDMATRIX w;
    w.NAME = NAME;
    w.IDIM = w.NNZ = static_cast<int>(length);
    w.NR = w.NC = n;
    w.DVAL.assign(length, 0.0);
    w.IPOS.resize(length);
    w.ICOL.resize(static_cast<std::size_t>(n));
    // Column c of a block starts after c full columns of that block, and its positions are the
    // block rows in order.
    for (const Block& b : blocks)
        for (int c = 0; c < b.size; ++c) {
            const std::size_t start = b.offset + static_cast<std::size_t>(c) * b.size;
            w.ICOL[b.first + c - 1] = static_cast<int>(start) + 1;
            for (int r = 0; r < b.size; ++r) w.IPOS[start + r] = position(b.first + r, b.first + c, n);
        }
    // Entries of A are copied into their block's dense column; cells A does not store stay 0.
    for (int k = 1; k <= A.NNZ; ++k) {
        const int r = rows[k - 1];
        const int c = cols[k - 1];
        const int first = block_start[c];
        if (block_start[r] != first) continue;
        // The value lands at row offset r - first from the start of its column.
        const std::size_t col_start = static_cast<std::size_t>(w.ICOL[c - 1]) - 1;
        w.DVAL[col_start + static_cast<std::size_t>(r - first)] = A.DVAL[k - 1];
    }
    W = std::move(w);
}

// Reduces each block of Z to tridiagonal form in place; D and E are sliced at the block's first
// row, so the blocks write disjoint parts.
void UTL_SVD_TRIDIAG(CDMATRIX& Z, std::span<double> D, std::span<double> E) {
    constexpr std::string_view routine = "UTL_SVD_TRIDIAG";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    check_length(D.size(), Z.NR, routine, "D shorter than N");
    check_length(E.size(), Z.NR, routine, "E shorter than N");
    for (const Block& b : blocks)
        tridiagonalize_block(&Z.DVAL[b.offset], b.size, b.first, &D[b.first - 1], &E[b.first - 1]);
}

// Requires the E left by UTL_SVD_TRIDIAG. On return D holds the eigenvalues and the blocks of Z
// the eigenvectors as columns.
void UTL_SSVD2(std::span<double> D, std::span<double> E, CDMATRIX& Z) {
    constexpr std::string_view routine = "UTL_SSVD2";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    const int n = Z.NR;
    check_length(D.size(), n, routine, "D shorter than N");
    check_length(E.size(), n, routine, "E shorter than N");
    if (n < 1) return;
    // The shift makes E(i) the element coupling rows i and i+1. Each block's E(first) is zero from
    // the reduction, so after the shift the element just before each block is zero.
    for (int i = 1; i <= n - 1; ++i) E[i - 1] = E[i];
    E[n - 1] = 0.0;
    // The off-diagonal element between two blocks is zero, so the iteration never crosses
    // from one block into the next.
    for (const Block& b : blocks) ql_block(&D[b.first - 1], &E[b.first - 1], &Z.DVAL[b.offset], b.size);
}

// OUT must have the same blocks as Z; each block of OUT becomes z diag(1/D) z'.
void UTL_SVD_ASSEMBLE(const CDMATRIX& Z, std::span<const double> D, CDMATRIX& OUT) {
    constexpr std::string_view routine = "UTL_SVD_ASSEMBLE";
    const std::vector<Block> blocks = pattern_blocks(Z, routine);
    const std::vector<Block> out_blocks = pattern_blocks(OUT, routine);
    // Only the block starts and sizes are compared, not NNZ or offsets beyond what pattern_blocks
    // already fixes.
    require(OUT.NR == Z.NR && out_blocks.size() == blocks.size() &&
                std::equal(blocks.begin(), blocks.end(), out_blocks.begin(),
                           [](const Block& a, const Block& b) { return a.first == b.first && a.size == b.size; }),
            routine, "OUT not in the block pattern of Z");
    check_length(D.size(), Z.NR, routine, "D shorter than N");
    // One work array serves every block, resized for each.
    std::vector<double> scaled;
    for (const Block& b : blocks)
        assemble_block(&Z.DVAL[b.offset], &D[b.first - 1], &OUT.DVAL[b.offset], b.size, scaled);
}

// On success A becomes its inverse and B its inverse square root, both in the block pattern, and
// LNDET the sum of the logs of the eigenvalues. Example for the 1 x 1 matrix 4: LNDET = ln 4, A =
// 0.25, B = 0.5.
void UTL_SVD(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET) {
    IFAIL = 0;
    if (A.NR != A.NC) screen_stop("(/,1X,'Programmer error: \"A\" matrix not square in UTL_SVD')");
    const int n = A.NR;
    const rt::FixedText name_a = A.NAME;
    const rt::FixedText name_b = B.NAME;

    // w takes A's name and z is a working copy of the same pattern that the reduction overwrites.
    CDMATRIX w;
    UTL_PREPINVERSE(A, w, name_a);
    CDMATRIX z;
    UTL_COPY_CDM(z, w);
    // B is replaced by a zero-valued copy of the pattern under its own name, before any eigenvalue
    // is known, so it already has the pattern if the run fails.
    zero_copy(w, B, name_b);

    std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    // The reduction and the QL iteration must come in this order on the same z, d and e.
    UTL_SVD_TRIDIAG(z, d, e);
    UTL_SSVD2(d, e, z);
    // w receives the inverse before the eigenvalues are checked; it reaches A only if all pass.
    UTL_SVD_ASSEMBLE(z, d, w);

    // A non-positive or NaN eigenvalue sets IFAIL = 1 and returns with A unchanged.
    LNDET = 0.0;
    for (int j = 1; j <= n; ++j) {
        if (!(d[j - 1] > 0.0)) {  // zero, negative or NaN
            IFAIL = 1;
            return;
        }
        LNDET = LNDET + std::log(d[j - 1]);
    }
    // With the square roots of the eigenvalues, the same assembly gives the inverse square root.
    for (double& x : d) x = std::sqrt(x);
    UTL_SVD_ASSEMBLE(z, d, B);
    // A gets every field of w, including its pattern, which may differ from A's old one.
    UTL_COPY_CDM(A, w);
    A.NAME = name_a;
}

// For a diagonal matrix: the stored diagonal elements of A are replaced by their reciprocals, B
// becomes a new diagonal matrix of their square roots, and LNDET gets the sum of the logs of the
// original diagonal. Example: a diagonal element of 4 becomes 0.25 in A and 0.5 in B.
void UTL_INVERT_DIAG_CDM(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET) {
    constexpr std::string_view routine = "UTL_INVERT_DIAG_CDM";
    IFAIL = 0;
    if (A.NR != A.NC) screen_stop("(/,1X,'Programmer ERROR: \"A\" matrix not square in UTL_INVERT_DIAG_CDM')");
    check_record(A, routine);
    const int n = A.NR;
    // The scan for nonzero off-diagonal entries runs only when there are more entries than rows.
    if (A.NNZ > n) {
        for (int k = 1; k <= A.NNZ; ++k) {
            const std::int64_t p = A.IPOS[k - 1];
            const Cell cell = cell_of(p, n);
            if (cell.row != cell.col && A.DVAL[k - 1] != 0.0)
                screen_stop("(/,1X,'Programmer ERROR: \"A\" matrix not diagonal in UTL_INVERT_DIAG_CDM')");
        }
    }
    // B's name is the trimmed name of A with SQRT in front.
    const std::string name = "SQRT" + std::string(A.NAME.trimmed());
    CDMATRIX b;
    // The new record has room for n entries and starts with NNZ = 0.
    UTL_CONSTRUCTCDMATRIX(n, n, n, b, name);
    LNDET = 0.0;

    // Every diagonal element is checked before any is replaced, so A is left as it was
    // when one of them is not positive.
    std::vector<int> index(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const int k = find_in_column(A, i, position(i, i, n));
        const double a = k ? A.DVAL[k - 1] : 0.0;
        // An unstored diagonal cell counts as zero; on failure B receives the empty record and
        // LNDET keeps the logs summed so far.
        if (!(a > 0.0)) {  // zero, negative or NaN
            IFAIL = 1;
            B = std::move(b);
            return;
        }
        LNDET = LNDET + std::log(a);
        index[i - 1] = k;
    }
    // Every diagonal cell passed, so each index points to a stored entry of A.
    for (int i = 1; i <= n; ++i) {
        double& a = A.DVAL[index[i - 1] - 1];
        a = 1.0 / a;
        // Entry i of B sits at (i, i) and starts column i, so B's entries ascend in column order.
        b.DVAL[i - 1] = std::sqrt(a);
        b.IPOS[i - 1] = position(i, i, n);
        b.ICOL[i - 1] = i;
    }
    b.NNZ = n;
    B = std::move(b);
}
