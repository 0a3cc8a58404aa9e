// Walks over the stored entries of compressed matrices (cdmatrix.h) that never expand them:
// the product of two compressed matrices, a column-by-column and a row-by-row form of a
// compressed matrix for many products with vectors, and the rows of its full array one at a
// time. The entries in row order come from one place, entries_by_row.
//
// Every element of a product is summed from 0, term by term in ascending inner index, over
// the terms whose entries are stored. The terms left out are products with an entry that is
// not stored: exact zeros for finite operands, so the sums agree with those over every inner
// index, up to the sign of a zero result.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"

namespace mtx {

// C := A B for compressed A (NR x M) and B (M x NC), named NAME (blank when absent). C stores
// the results that are not equal to zero (exactly; a NaN is stored, -0.0 is not), IDIM =
// max(NNZ, 1); with none it is the empty matrix of the builders. Inner dimensions that do
// not agree are reported on the screen and stop the run.
void multiply_compressed(const CDMATRIX& A, const CDMATRIX& B, CDMATRIX& C,
                         std::optional<std::string_view> NAME = std::nullopt);

// The stored entries of a compressed matrix column by column: those of column j (0-based)
// are at first[j] .. first[j + 1] - 1, with their rows (0-based, ascending) and values.
struct CompressedColumns {
    int NR = 0;
    int NC = 0;
    std::vector<std::size_t> first;  // NC + 1
    std::vector<int> row;
    std::vector<double> value;
};

CompressedColumns compressed_columns(const CDMATRIX& A);

// Y(1..NR) := A X for X of NC elements: Y(i) is summed from 0 over the stored entries of row
// i in ascending column.
void multiply_columns(const CompressedColumns& A, std::span<const double> X, std::span<double> Y);

// One stored entry of a compressed matrix: its row and column (1-based) and its value.
struct StoredEntry {
    int row;
    int col;
    double value;
};

// The stored entries 1..NNZ of A in row order: rows ascending, the entries of a row in their
// stored order (so in ascending column, as positions ascend). Row and column come from the
// position by the formulas of cdm_build.h; an entry whose position lies outside the matrix is
// left out. What this takes grows with the entries alone, not with the rows: a matrix of more
// rows than entries has its entries sorted rather than counted row by row.
std::vector<StoredEntry> entries_by_row(const CDMATRIX& A);

// The rows of the full array of A one after the other, from its entries in row order; what it
// keeps grows with the entries, not with the rows or the elements.
class FullRows {
public:
    explicit FullRows(const CDMATRIX& A);
    // WORK(1..NC) := row I of A. WORK is all 0 before the first call; the rows are asked for in
    // ascending order.
    void fill(int I, std::span<double> WORK);

private:
    std::vector<StoredEntry> entries_;
    std::size_t row_begin_ = 0;  // the entries of the row filled last: row_begin_ .. next_
    std::size_t next_ = 0;
};

// The columns of A', that is the rows of A in the order of entries_by_row: those of row i of
// A (0-based) are at first[i] .. first[i + 1] - 1, with their columns (in `row`, 0-based,
// ascending) and values. Positions that do not ascend inside the matrix stop the run.
CompressedColumns compressed_rows(const CDMATRIX& A);

// Y(1..NC) := T' X for X of NR elements, T = compressed_rows(A): the product A X of
// multiply_columns with the same sums, formed a row of A at a time (each Y(i) in one
// accumulator, no pass that clears Y first).
void multiply_transposed(const CompressedColumns& T, std::span<const double> X, std::span<double> Y);

}  // namespace mtx
