// Inverse, inverse square root and log determinant of a symmetric positive-definite
// compressed matrix, from one eigen-decomposition.
//
// The decomposition keeps to the diagonal blocks of its input. The blocks are found from the
// lower triangle: scanning the columns, a column whose last stored entry lies below the
// diagonal opens a block (or extends the open one) down to that row, and the block closes at
// the column where it ends. The block pattern holds every position whose row and column lie
// in the same block, column by column, rows ascending; each block is therefore a dense
// column-major array of its own inside DVAL, and every step works on one block at a time.
// A nonzero entry outside the pattern (it lies above the diagonal and has no counterpart
// below it) means the matrix is not symmetric: the run stops with a message naming it.
//
// Eigenvalues stay in the order the QL iteration produces them; they are never sorted.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"

// A := A^-1 and B := A^-1/2 in the block pattern of A (zeros inside the blocks stored,
// NNZ = IDIM = pattern length), LNDET := ln det A. IFAIL 1 when an eigenvalue is zero,
// negative or NaN: A is then unchanged, B all zeros in the pattern and LNDET the sum over
// the eigenvalues before the first failing one. An eigenvalue at or below (block order) x
// (machine epsilon) x (the largest eigenvalue of its block) counts as zero: a singular block
// gives such a value instead of an exact 0. A and B keep their names.
// Before the decomposition the input is checked (decomposition_input_fault): a value that
// is not a finite number writes a message naming the matrix, row and column to the screen
// and fails with IFAIL 1 and LNDET 0; an entry that is not the mirror of its transposed
// entry stops the run with a message giving both.
void UTL_SVD(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET);

// Two entries that mirror each other agree when they differ by no more than this fraction
// of the largest of their sizes and sqrt(|A(i,i) A(j,j)|). Matrices come from text files:
// two texts of one value with 7 significant digits (all a single-precision value holds, the
// fewest a program writing a matrix is taken to give) differ by at most one unit in the 7th
// digit, 1e-6 of their size, while a typing error differs by far more. The diagonal term
// lets an entry that should be 0 carry rounding noise of the size of its row's and column's
// variances, which is where a computed covariance takes its rounding from.
inline constexpr double SYMMETRY_TOLERANCE = 1.0e-6;

// What makes the stored entry (row, col) unfit for the decomposition: a value that is not a
// finite number (finite false), or a value unlike its mirror, the entry at (col, row) or 0
// when that is not stored.
struct MatrixFault {
    bool finite;
    int row;
    int col;
    double value;
    double mirror;
};
// The first stored entry of the square A (in storage order) that is not a finite number;
// when there is none, the first entry inside the block pattern that disagrees with its
// mirror. An entry outside the pattern is UTL_PREPINVERSE's to report.
std::optional<MatrixFault> decomposition_input_fault(const CDMATRIX& A);

// The same for a diagonal A: the diagonal entries of A are replaced by their reciprocals in
// place, B := the diagonal of their square roots named "SQRT" + the trimmed name of A (cut
// to 12 characters), LNDET := the sum of the logarithms of the diagonal. IFAIL 1 when a
// diagonal element is zero or negative: A is then unchanged, B holds no entries and LNDET is
// the sum before the failing element.
void UTL_INVERT_DIAG_CDM(int& IFAIL, CDMATRIX& A, CDMATRIX& B, double& LNDET);

// The steps of UTL_SVD.

// W := the square matrix A in its block pattern (0.0 where A stores nothing), named NAME.
void UTL_PREPINVERSE(const CDMATRIX& A, CDMATRIX& W, std::string_view NAME);

// Householder reduction of Z (in a block pattern) to tridiagonal form, block by block: D
// := the diagonal, E := the subdiagonal (E(i) between rows i-1 and i), Z := the accumulated
// orthogonal transformation.
void UTL_SVD_TRIDIAG(CDMATRIX& Z, std::span<double> D, std::span<double> E);

// Implicit QL iteration with shifts on the tridiagonal matrix (D, E) left by
// UTL_SVD_TRIDIAG: D := the eigenvalues, the columns of Z := the eigenvectors; E is
// destroyed. More than 30 iterations for one eigenvalue stop the run.
void UTL_SSVD2(std::span<double> D, std::span<double> E, CDMATRIX& Z);

// OUT := Z diag(1/D) Z' at the positions of Z's block pattern (OUT has that pattern).
void UTL_SVD_ASSEMBLE(const CDMATRIX& Z, std::span<const double> D, CDMATRIX& OUT);
