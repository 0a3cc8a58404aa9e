// Writers of the sensitivity tables (layout in sensitivity_files.h).
//
// Rows written without plot symbols of their own take the plot symbol of the group of
// dependent i of the DEP module (among all its dependents; -1 for a row past them).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

// Writes one table of NROW rows and NCOL columns on the open unit IU, in blocks of 500
// columns: column j is named COLNAME(IPTR(j)) (NPS names), row i is ROWNAME(i) with plot
// symbol PLOTSYM(i) (or its group's) and the values SENS(j, i) at (i - 1) * NCOL + j - 1.
// Nothing is written when NCOL < 1. Arrays shorter than the counts, or an IPTR outside
// 1..NPS, stop the run as a programming error.
void SEN_UEV_DX_WRITE_MATRIX(int IU, int NROW, int NCOL, int NPS, std::span<const rt::FixedText> ROWNAME,
                             std::span<const int> IPTR, std::span<const rt::FixedText> COLNAME,
                             std::span<const double> SENS, std::optional<std::span<const int>> PLOTSYM = std::nullopt);

// The sensitivity family of ROOT, each file replaced: _su (SENS), _sd (dimensionless scaled
// sensitivities), _so (per row: the sum of their absolute values and the largest with its
// parameter), _sc (per parameter: the composite scaled sensitivity and the two largest
// dimensionless scaled sensitivities with their rows) and _s1 (one-percent scaled
// sensitivities). SENS(j, i) lies at (i - 1) * NPE + j - 1; column j is parameter IPTR(j),
// whose name, value and log flag are PARNAM, PVAL and LN at that number (NPS of each). The
// dimensionless scaled sensitivity of row i is SQRTWT(i, i) SENS(j, i) when NCOVMAT < 1, else
// the sum over k of SQRTWT(k, i) SENS(j, k); times PVAL unless the parameter is
// log-transformed. Rows take the plot symbols of the dependents' groups. A file that cannot
// be opened stops the run.
void SEN_UEV_DX_WRITE_SENS(int NCOVMAT, int N, int NPE, int NPS, std::span<const int> LN,
                           std::span<const rt::FixedText> OBSNAME, std::string_view ROOT, std::span<const int> IPTR,
                           std::span<const rt::FixedText> PARNAM, std::span<const double> PVAL, const CDMATRIX& SQRTWT,
                           std::span<const double> SENS);
