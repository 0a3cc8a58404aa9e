// Products that walk the stored entries of compressed matrices.
#include "matrices/sparse_walk.h"

#include <algorithm>
#include <cstdint>

#include "matrices/cdm_internal.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

namespace mtx {

namespace {

// Puts the text in the message buffer and raises the programming-error stop for the routine;
// declared not to return, so callers need nothing after it.
[[noreturn]] void bad_record(std::string_view routine, std::string_view what) {
    MSGBUFFER = what;
    UTL_PROGERROR(routine);
}

// The counts of A agree with its arrays, and its positions ascend strictly inside the
// matrix; else the programming-error stop naming `routine`.
void check_positions(const CDMATRIX& A, std::string_view routine) {
    // The product NR*NC is formed in 64 bits so that it cannot overflow int. previous starts at 0,
    // so the first position must be at least 1, and a repeated position fails the strict test;
    // with NR or NC zero any stored entry fails.
    if (A.NR < 0 || A.NC < 0 || A.NNZ < 0) bad_record(routine, "Matrix with a negative dimension or entry count");
    const std::size_t nnz = static_cast<std::size_t>(A.NNZ);
    if (A.DVAL.size() < nnz || A.IPOS.size() < nnz) bad_record(routine, "Matrix holds fewer entries than its NNZ");
    const std::int64_t end = static_cast<std::int64_t>(A.NR) * A.NC;
    std::int64_t previous = 0;
    for (std::size_t q = 0; q < nnz; ++q) {
        const std::int64_t p = A.IPOS[q];
        if (p <= previous || p > end) bad_record(routine, "Stored positions not ascending inside the matrix");
        previous = p;
    }
}

// The entries of A by column, from the positions alone: they ascend strictly, so the column
// advances as a position passes the end of the current one.
CompressedColumns columns_of(const CDMATRIX& A, std::string_view routine) {
    // The positions are checked first; that check is what lets the column walk below assume
    // ascending positions.
    check_positions(A, routine);
    const std::size_t nnz = static_cast<std::size_t>(A.NNZ);
    CompressedColumns c;
    c.NR = A.NR;
    c.NC = A.NC;
    // Every start begins at NNZ, so columns after the last stored column, and the sentinel
    // first[NC], mark empty ranges at the end.
    c.first.assign(static_cast<std::size_t>(A.NC) + 1, nnz);
    c.row.resize(nnz);
    c.value.assign(A.DVAL.begin(), A.DVAL.begin() + static_cast<std::ptrdiff_t>(nnz));
    const std::int64_t nr = A.NR;
    std::int64_t column = 0;  // 0-based column of the entries being walked
    std::size_t next_start = 0;
    for (std::size_t q = 0; q < nnz; ++q) {
        const std::int64_t p = A.IPOS[q];
        while (p > (column + 1) * nr) ++column;
        // Gives every column reached since the previous entry, including empty ones, the start q.
        // Example: NR = 3 and positions 2, 3, 8 give first = {0, 2, 2, 3} and row 1 for the third
        // entry.
        for (; next_start <= static_cast<std::size_t>(column); ++next_start) c.first[next_start] = q;
        c.row[q] = static_cast<int>(p - 1 - column * nr);
    }
    return c;
}

}  // namespace

CompressedColumns compressed_columns(const CDMATRIX& A) { return columns_of(A, "compressed_columns"); }

// Scatters column by column: Y is cleared, then each column's entries add value times X(k) to
// their rows. Taking k ascending gives each Y(i) its terms in ascending column.
void multiply_columns(const CompressedColumns& A, std::span<const double> X, std::span<double> Y) {
    const std::size_t nr = static_cast<std::size_t>(A.NR);
    if (X.size() < static_cast<std::size_t>(A.NC) || Y.size() < nr)
        bad_record("multiply_columns", "X shorter than NC or Y shorter than NR");
    std::fill(Y.begin(), Y.begin() + static_cast<std::ptrdiff_t>(nr), 0.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(A.NC); ++k) {
        const double x = X[k];
        for (std::size_t q = A.first[k]; q < A.first[k + 1]; ++q) {
            double& y = Y[static_cast<std::size_t>(A.row[q])];
            y = y + A.value[q] * x;
        }
    }
}

std::vector<StoredEntry> entries_by_row(const CDMATRIX& A) {
    std::vector<StoredEntry> entries;
    const std::size_t nnz = static_cast<std::size_t>(std::max(A.NNZ, 0));
    // With no rows or no entries the result is empty before the array lengths are checked.
    if (A.NR < 1 || nnz == 0) return entries;
    if (A.DVAL.size() < nnz || A.IPOS.size() < nnz)
        bad_record("entries_by_row", "Matrix holds fewer entries than its NNZ");
    entries.reserve(nnz);
    for (std::size_t k = 0; k < nnz; ++k) {
        const std::int64_t p = A.IPOS[k];
        // A position outside the matrix is dropped silently here, not reported.
        if (p < 1) continue;
        const cdm_internal::Cell cell = cdm_internal::cell_of(p, A.NR);
        if (cell.col < 1 || cell.col > A.NC) continue;
        entries.push_back({cell.row, cell.col, A.DVAL[k]});
    }
    // A count of the entries of each row, where the rows are no more than the entries; a
    // matrix of fewer entries than rows sorts its entries instead.
    const auto nr = static_cast<std::size_t>(A.NR);
    if (nr > entries.size()) {
        // A stable sort by row alone keeps the stored order inside each row.
        std::ranges::stable_sort(entries, {}, &StoredEntry::row);
        return entries;
    }
    // Counting sort: start[row] counts entries per row, and the running sums make start[i-1] the
    // first slot of row i. Example: rows 2, 1, 2 with NR = 2 give start = {0, 1, 3}, placing the
    // entries at slots 1, 0 and 2.
    std::vector<std::size_t> start(nr + 1, 0);
    for (const StoredEntry& e : entries) ++start[static_cast<std::size_t>(e.row)];
    for (std::size_t i = 1; i <= nr; ++i) start[i] += start[i - 1];
    std::vector<StoredEntry> in_rows(entries.size());
    for (const StoredEntry& e : entries) in_rows[start[static_cast<std::size_t>(e.row - 1)]++] = e;
    return in_rows;
}

FullRows::FullRows(const CDMATRIX& A) : entries_(entries_by_row(A)) {}

void FullRows::fill(int I, std::span<double> WORK) {
    for (std::size_t at = row_begin_; at < next_; ++at) WORK[static_cast<std::size_t>(entries_[at].col - 1)] = 0.0;
    while (next_ < entries_.size() && entries_[next_].row < I) ++next_;
    row_begin_ = next_;
    for (; next_ < entries_.size() && entries_[next_].row == I; ++next_)
        WORK[static_cast<std::size_t>(entries_[next_].col - 1)] = entries_[next_].value;
}

CompressedColumns compressed_rows(const CDMATRIX& A) {
    check_positions(A, "compressed_rows");
    const std::vector<StoredEntry> entries = entries_by_row(A);
    CompressedColumns t;
    t.NR = A.NC;
    t.NC = A.NR;
    t.first.assign(static_cast<std::size_t>(A.NR) + 1, entries.size());
    t.row.resize(entries.size());
    t.value.resize(entries.size());
    std::size_t next_start = 0;
    for (std::size_t q = 0; q < entries.size(); ++q) {
        const StoredEntry& e = entries[q];
        // Sets the start of every row up to this entry's row (1-based e.row, so indices below
        // e.row) to q; rows without entries get empty ranges. The starts left at the entry count
        // cover trailing empty rows and the sentinel.
        for (; next_start < static_cast<std::size_t>(e.row); ++next_start) t.first[next_start] = q;
        t.row[q] = e.col - 1;
        t.value[q] = e.value;
    }
    return t;
}

void multiply_transposed(const CompressedColumns& T, std::span<const double> X, std::span<double> Y) {
    const std::size_t nc = static_cast<std::size_t>(T.NC);
    if (X.size() < static_cast<std::size_t>(T.NR) || Y.size() < nc)
        bad_record("multiply_transposed", "X shorter than NR or Y shorter than NC");
    // Each Y(i) is summed in a local variable and stored once, so Y needs no clearing pass.
    for (std::size_t i = 0; i < nc; ++i) {
        double sum = 0.0;
        for (std::size_t q = T.first[i]; q < T.first[i + 1]; ++q)
            sum = sum + T.value[q] * X[static_cast<std::size_t>(T.row[q])];
        Y[i] = sum;
    }
}

void multiply_compressed(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C, std::optional<std::string_view> NAME) {
    constexpr std::string_view routine = "multiply_compressed";
    if (A.NC != B.NR) {
        rt::write(rt::SCREEN,
                  "(1X,'ERROR: Column dimension of the first compressed matrix does not',' match the row "
                  "dimension of the second (multiply_compressed)')");
        UTL_STOP();
    }
    // Both operands are validated and split by column; B's rows within a column ascend, so the
    // inner index k is taken in ascending order.
    const CompressedColumns a = columns_of(A, routine);
    const CompressedColumns b = columns_of(B, routine);
    const std::size_t nr = static_cast<std::size_t>(A.NR);

    // Column j of C: the terms A(i, k) B(k, j) in ascending k, each added to its row's sum;
    // `mark` tells which rows column j has reached.
    std::vector<double> sum(nr, 0.0);
    // mark[i] == j means row i already has a sum for column j. This spares clearing the whole sum
    // array for each column, and `reached` collects those rows.
    std::vector<int> mark(nr, -1);
    std::vector<int> reached;
    std::vector<double> values;
    std::vector<std::int64_t> positions;
    std::vector<int> starts(static_cast<std::size_t>(B.NC), 0);
    for (int j = 0; j < B.NC; ++j) {
        reached.clear();
        for (std::size_t qb = b.first[static_cast<std::size_t>(j)]; qb < b.first[static_cast<std::size_t>(j) + 1];
             ++qb) {
            const std::size_t k = static_cast<std::size_t>(b.row[qb]);
            const double bkj = b.value[qb];
            for (std::size_t qa = a.first[k]; qa < a.first[k + 1]; ++qa) {
                const int i = a.row[qa];
                double& s = sum[static_cast<std::size_t>(i)];
                if (mark[static_cast<std::size_t>(i)] != j) {
                    mark[static_cast<std::size_t>(i)] = j;
                    reached.push_back(i);
                    s = 0.0;
                }
                s = s + a.value[qa] * bkj;
            }
        }
        // The rows reached come in the order A's columns touch them; sorting makes the positions
        // ascend within the column.
        std::sort(reached.begin(), reached.end());
        for (const int i : reached) {
            const double v = sum[static_cast<std::size_t>(i)];
            // -0.0 compares equal to 0.0 and is dropped, while a NaN compares unequal and is
            // stored.
            if (v == 0.0) continue;
            int& start = starts[static_cast<std::size_t>(j)];
            // starts holds the 1-based index of a column's first stored result, 0 for a column
            // with none.
            if (start == 0) start = static_cast<int>(values.size()) + 1;
            values.push_back(v);
            // With 0-based j and i, j*NR + i + 1 is the 1-based column-major position.
            positions.push_back(static_cast<std::int64_t>(j) * A.NR + i + 1);
        }
    }

    C = CDMATRIX{};
    C.NAME = NAME.value_or("");
    C.NR = A.NR;
    C.NC = B.NC;
    C.NNZ = static_cast<int>(values.size());
    C.IDIM = std::max(C.NNZ, 1);
    C.DVAL = std::move(values);
    C.IPOS = std::move(positions);
    C.DVAL.resize(static_cast<std::size_t>(C.IDIM), 0.0);
    // Both resizes add a slot only when NNZ is 0, giving the empty matrix a single value 0 at
    // position 1.
    C.IPOS.resize(static_cast<std::size_t>(C.IDIM), C.NNZ == 0 ? 1 : 0);
    C.ICOL = std::move(starts);
}

}  // namespace mtx
