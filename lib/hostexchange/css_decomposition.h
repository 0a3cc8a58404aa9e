// The composite scaled sensitivities (CSS, with prior information) split over the singular
// vectors of XTwX scaled by the parameter values and divided by the number of observations
// plus prior equations, and the tables that show it.
//
// Matrices are column-major NPE x NPE double arrays: element (i, k) at (i-1) + (k-1)*NPE.
// Position i of the estimated list stands for parameter number IPTR(i).
//
// The file root._sc_svd: a title record, then blocks of at most 500 singular vectors, each a
// header record naming the vectors and one record per parameter:
//
//    "PARAMETER NAME" "COMPOSITE SCALED SENSITIVITY WITH PRIOR" "FROM SINGULAR VECTOR      1" ...
//    K1            0.1000000000000000E+01               0.9000000000000000E+00 ...
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "matrices/eigen.h"
#include "runtime/fixed_text.h"

inline constexpr int SC_SVD_BLOCK_WIDTH = 500;

// The eigen-analysis routines under the names the host code calls them by.
inline void UTLQARMO_EIG_TRIDIAG(int N, int NM, std::span<double> D, std::span<double> Z, std::span<double> E) {
    UTL_EIG_TRIDIAG(N, NM, D, Z, E);
}
inline void UTLQARMO_SPES1BAS6TQ(int N, int NM, int IOUT, std::span<double> D, std::span<double> Z,
                                 std::span<double> E) {
    SPES1BAS6TQ(N, NM, IOUT, D, Z, E);
}

// Splits CSS(i) over the singular vectors of XTWX scaled by the parameter values (PVAL1 when
// IOPT < 2, else PVAL2, by parameter number; 1 for a log-transformed parameter) and divided
// by NOBS + NPRI. Writes a banner to IOUT and, when VERBOSE >= 3, the matrices, the singular
// values and vectors and the decomposition (matrix layout IPRN). Writes ROOT._sc_svd when
// LWRITE is true and ROOT is given. On return XTWX(i, k) = sqrt(Z(i,k)^2 D(k) / (NOBS + NPRI)),
// with D the singular values in descending order and Z their vectors.
void UTLQARMO_SC_SVD(int IOUT, int IPRN, int NOBS, int NPRI, int NPE, int NPS, std::span<const int> IPTR, int IOPT,
                     std::span<const double> CSS, std::span<const int> LN, std::span<const rt::FixedText> PARNAM,
                     std::span<const double> PVAL1, std::span<const double> PVAL2, std::span<double> XTWX,
                     std::optional<bool> LWRITE = std::nullopt, std::optional<std::string_view> ROOT = std::nullopt);

// Prints the singular values D and vectors V (N x N) on IOUT (IFLAG 1), or the vectors V
// with the CSS of each parameter (any other IFLAG). NPS only dimensions PARNAM.
void UTLQARMO_PRINT_SVD(int IOUT, int N, int NPS, std::span<const double> CSS, std::span<const int> IPTR,
                        std::span<const rt::FixedText> PARNAM, std::span<const double> D, std::span<const double> V,
                        int IFLAG);

// Writes the _sc_svd layout for the decomposition T (NPE x NPE) on the open unit IU.
void UTLQARMO_DX_WRITE_SC_SVD(int IU, int NPE, int NPS, std::span<const int> IPTR,
                              std::span<const rt::FixedText> PARNAM, std::span<const double> CSS,
                              std::span<const double> T);

// UTLQARMO_DX_WRITE_EIG, the writer of an eigen-analysis in the older _eig layout, and
// UTLQARMO_EIG_SORT are declared with the eigen-analysis (matrices/eigen.h, included above).
