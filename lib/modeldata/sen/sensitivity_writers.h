// Writers of the sensitivity tables (layout in sensitivity_files.h).
//
// Rows written without plot symbols of their own take the plot symbol of the group of
// dependent i of the DEP module (among all its dependents; -1 for a row past them).
#pragma once

#include <optional>
#include <span>

#include "runtime/fixed_text.h"

// Writes one table of NROW rows and NCOL columns on the open unit IU, in blocks of 500
// columns: column j is named COLNAME(IPTR(j)) (NPS names), row i is ROWNAME(i) with plot
// symbol PLOTSYM(i) (or its group's) and the values SENS(j, i) at (i - 1) * NCOL + j - 1.
// Nothing is written when NCOL < 1. Arrays shorter than the counts, or an IPTR outside
// 1..NPS, stop the run as a programming error.
void SEN_UEV_DX_WRITE_MATRIX(int IU, int NROW, int NCOL, int NPS, std::span<const rt::FixedText> ROWNAME,
                             std::span<const int> IPTR, std::span<const rt::FixedText> COLNAME,
                             std::span<const double> SENS,
                             std::optional<std::span<const int>> PLOTSYM = std::nullopt);
