// Building compressed matrices and reading them back.
//
// The builders make a CDMATRIX (cdmatrix.h) from a full column-major array or from the
// diagonal of a vector, storing only the elements that are not equal to zero (exactly; a NaN
// is stored, -0.0 is not). A matrix without any such element is the empty matrix: NNZ 0,
// DVAL(1) 0.0, IPOS(1) 1, every ICOL 0 and IDIM at least 1. Every builder releases the
// target's arrays first, so a record can be rebuilt any number of times.
//
// The readers walk the entries of one column from ICOL and stop at the first position past
// the one sought. The row of a position p is MOD(p - 1, NR) + 1; its column is
// INT((p - 0.1) / NR) + 1 with 0.1 the single-precision constant, formed in double.
//
// Contract violations (a size below 1, a matrix that is not square) are reported on the
// screen before the stop; indices and array sizes that would reach outside the matrix or the
// caller's array are programming errors and stop as well.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"

// A := an NR x NC matrix with room for IDIM entries and none stored: NAME (first 12
// characters, blank when absent), IDIM, NNZ 0, NR, NC; DVAL and IPOS of max(IDIM, 0) and ICOL
// of max(NC, 0) elements, all zero.
void UTL_CONSTRUCTCDMATRIX(int IDIM, int NR, int NC, CDMATRIX& A, std::optional<std::string_view> NAME = std::nullopt);

// A := the nonzero elements of the NR x NC column-major array ARR; IDIM is at least IDIMMIN.
void UTL_ARR2CDMATRIX_D(int NR, int NC, std::span<const double> ARR, CDMATRIX& A,
                        std::optional<int> IDIMMIN = std::nullopt, std::optional<std::string_view> NAME = std::nullopt);
// The same from a single-precision array; the values are widened to double.
void UTL_ARR2CDMATRIX_R(int NR, int NC, std::span<const float> ARR, CDMATRIX& A,
                        std::optional<int> IDIMMIN = std::nullopt, std::optional<std::string_view> NAME = std::nullopt);

// A := the IVEC x IVEC diagonal matrix with diagonal VEC(1..IVEC), nonzero entries only.
void UTL_VEC2CDMATRIX_D(int IVEC, std::span<const double> VEC, CDMATRIX& A, std::optional<int> IDIMMIN = std::nullopt,
                        std::optional<std::string_view> NAME = std::nullopt);
void UTL_VEC2CDMATRIX_R(int IVEC, std::span<const float> VEC, CDMATRIX& A, std::optional<int> IDIMMIN = std::nullopt,
                        std::optional<std::string_view> NAME = std::nullopt);

// B(1..NR*NC) := the full column-major matrix of A.
void UTL_CDMATRIX2ARR_D(std::span<double> B, const CDMATRIX& A);

// A := a copy of B with arrays of its own (DVAL and IPOS up to IDIM, not only NNZ).
void UTL_COPY_CDM(CDMATRIX& A, const CDMATRIX& B);

// The diagonal of the square matrix A (NR elements, 0.0 where nothing is stored).
std::vector<double> UTL_DIAGONAL_CDM_D(const CDMATRIX& A);
void UTL_DIAGONAL_SUB_CDM_D(const CDMATRIX& A, std::span<double> D);

// V(1..NR) := column J of A.
void UTL_GETCOL_CDM(const CDMATRIX& A, int J, std::span<double> V);
// V(IR1..IR2) := rows IR1..IR2 of column J (V indexed by row); the rest of V is left alone.
void UTL_GETCOL_SUB_CDM(const CDMATRIX& A, int J, std::span<double> V, int IR1, int IR2);
// V(1..NC) := row I of A.
void UTL_GETROW_CDM(const CDMATRIX& A, int I, std::span<double> V);
// V(J1..J2) := columns J1..J2 of row I (V indexed by column); the rest of V is left alone.
void UTL_GETROW_SUB_CDM(const CDMATRIX& A, int I, std::span<double> V, int J1, int J2);

// Column of stored entry K; 0 when K is outside 1..NNZ.
int UTL_GETICOL_CDM(const CDMATRIX& A, int K);
// Row of stored entry K (1..NNZ).
int UTL_GETIROW_CDM(const CDMATRIX& A, int K);
// The value at (IR, IC), 0.0 when not stored.
double UTL_GETVAL_CDM(const CDMATRIX& A, int IR, int IC);
// Index of the stored entry at (IR, IC); 0 when not stored; -1 (and a warning when VERBOSE
// > 0) when IR or IC lies outside the matrix.
int UTL_GETPOS_CDM(const CDMATRIX& A, int IR, int IC);
// The column holding linear position IPOS in a matrix of NR rows, computed in single
// precision as INT((IPOS - 0.1) / NR) + 1 (exact up to 2,097,152).
int UTL_POS2COL(int IPOS, int NR);

// B := rows IR1..IR2, columns IC1..IC2 of A (stored zeros are not carried over). IERR 1, two
// lines on the screen and B untouched when the corners are bad; else 0.
void UTL_GET_MATRIX_SECTION_CDM(int& IERR, const CDMATRIX& A, int IC1, int IC2, int IR1, int IR2, CDMATRIX& B,
                                std::optional<std::string_view> NAME = std::nullopt);

// A := an NR x NC full matrix of zeros named NAME (blank when absent).
void UTL_CONSTRUCTDMATRIX(int NR, int NC, DMATRIX& A, std::optional<std::string_view> NAME = std::nullopt);
