// Products of a compressed matrix with a full column-major matrix or a vector.
//
// The compressed operand is never expanded: each output element is accumulated over the
// stored entries in increasing position, one multiply and one add per entry. A mismatch of
// the inner dimensions is reported on the screen and stops the run; outputs must not overlap
// the inputs.
#pragma once

#include <span>
#include <vector>

#include "matrices/cdmatrix.h"

// C(NR of A, NCB) := A * B, B full NRB x NCB.
void UTL_MATMUL_SUB_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B, std::span<double> C);
std::vector<double> UTL_MATMUL_CDM_ODM_D(int NRB, int NCB, const CDMATRIX& A, std::span<const double> B);

// C(NRA, NC of B) := A * B, A full NRA x NCA.
void UTL_MATMUL_SUB_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B, std::span<double> C);
std::vector<double> UTL_MATMUL_ODM_CDM_D(int NRA, int NCA, std::span<const double> A, const CDMATRIX& B);

// Y(NR of A) := A * X, X of NRB elements.
void UTL_MATMULVEC_SUB_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X, std::span<double> Y);
std::vector<double> UTL_MATMULVEC_CDM_ODV_D(int NRB, const CDMATRIX& A, std::span<const double> X);
