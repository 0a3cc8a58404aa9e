// The sensitivity files the host code writes at the end of a regression, those at the initial
// parameter values that TORVALE_ADV reads, and the reader of the prediction sensitivities.
//
// Sensitivity arrays are parameter-major as in sensitivity_files.h: SENS(j, i) at
// (i - 1) * NPE + j - 1 is the sensitivity of row i to estimated parameter j, which stands
// for parameter number IPTR(j). The tables _su, _sd and _s1 have the sensitivity layout;
// besides them:
//
//   _so     per observation: name, plot symbol, leverage, the scaled sensitivity of largest
//           absolute value and its parameter; per prior item: name, plot symbol, leverage
//   _sc     per parameter: the composite scaled sensitivity, the largest and second largest
//           scaled sensitivities and their observations ("not-applicable" when none)
//   _scgrp  the _sc table of each observation group, when there are two groups or more
#pragma once

#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

inline constexpr int HOST_SENS_RECORD_LENGTH = 13052;

// Writes ROOT._su, _sd, _so, _sc, _scgrp (two groups or more) and _s1 for the N observations
// (SENS) and MPR prior items (SENSPRI). The rows are the used dependents of the DEP module
// in order: their groups (DEP_USEDGRP) form the groups of _scgrp and give the plot symbols
// of _so; the prior items' plot symbols are PRIOR.PRI_PLOTSYMBOL. WT, SQRTWT (N x N) and
// WTPRI, SQRTWTPRI (MPR x MPR) are the weights and their square roots; NCOVMAT below 1 means
// the observation weights are diagonal. An observation with a negative IUSE takes no part in
// the summaries of _sc and _scgrp, but counts in the divisor N of the composite scaled
// sensitivities. The leverages of _so are the diagonal of w^1/2 J (J' w J)^-1 J' w^1/2 over
// the observations and prior items; when J' w J cannot be inverted (IOUT gets the
// inverse's warning and a line of its own) they are written as 0. NPS only dimensions the
// parameter lists. The 2012 edition does not read IUSE (every observation counts in the
// summaries; IUSE may be empty there), starts the observation columns of _sc and _scgrp blank
// instead of "not-applicable", and writes the group records of _scgrp without the count.
void UTLQARMO_DX_WRITE_SENS(int IOUT, int MPR, int NCOVMAT, int N, int NPE, int NPS, std::span<const int> LN,
                            std::span<const rt::FixedText> OBSNAME, std::span<const int> IUSE, std::string_view ROOT,
                            std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                            std::span<const rt::FixedText> PRINAME, std::span<const double> PVAL, const CDMATRIX& WT,
                            const CDMATRIX& SQRTWT, const CDMATRIX& WTPRI, const CDMATRIX& SQRTWTPRI,
                            std::span<const double> SENSPRI, std::span<const double> SENS);

// Writes the sensitivities at the initial parameter values: ROOT._init._su (NOBS rows of
// SENSOBS, plot symbols of the dependents' groups) and, when MPR >= 1, ROOT._init._supri
// (MPR rows of SENSPRI, plot symbols PRIOR.PRI_PLOTSYMBOL).
void UTLQARMO_DX_WRITE_INIT_SU(int MPR, int NOBS, int NPE, int NPS, std::span<const rt::FixedText> OBSNAME,
                               std::string_view ROOT, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                               std::span<const rt::FixedText> PRINAME, std::span<const double> SENSPRI,
                               std::span<const double> SENSOBS);

// Reads ROOT._spu, a table in the labelled layout: the first NCOL columns (names COLNAME) of
// the first NROW rows (names ROWNAME, plot symbols PLOTSYM, VALUES(j, i) at
// (i - 1) * NCOL + j - 1). NROW < 1, a file that cannot be opened, an odd number of quotes
// in the first record, a file that ends early and a record that does not read stop the run.
void UTLQARMO_DX_READ_SPU(std::string_view ROOT, int NCOL, int NROW, std::span<rt::FixedText> ROWNAME,
                          std::span<rt::FixedText> COLNAME, std::span<int> PLOTSYM, std::span<double> VALUES);
