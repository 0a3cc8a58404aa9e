// The parameter summary file fn._pc and the guidance texts of a regression that omitted
// parameters or did not end at its best parameter set.
//
// fn._pc holds a header record and one record per parameter with fourteen columns: the name,
// the optimal value and the confidence interval in native space, the log flag, the optimal
// value, standard deviation and coefficient of variation in regression space, the standard
// deviation and coefficient of variation in native space, the reasonable range, and two
// flags (1 yes, 0 no): whether the optimal value lies in the reasonable range, and whether
// the confidence interval overlaps it.
#pragma once

#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

// The ten statistics columns of a parameter row that fn._pc uses (1-based column numbers of
// the N x 10 column-major STATS array: row i, column c at (c - 1) * N + i - 1).
inline constexpr int PC_REGRESSION_VALUE = 1;
inline constexpr int PC_NATIVE_VALUE = 2;
inline constexpr int PC_REGRESSION_SD = 3;
inline constexpr int PC_LOG10_VALUE = 4;  // used by the 2012 edition only
inline constexpr int PC_NATIVE_UPPER = 5;
inline constexpr int PC_NATIVE_LOWER = 7;
inline constexpr int PC_NATIVE_SD = 10;

// Writes ROOT._pc through the registry. Row i describes parameter k = INDEX(i): its name,
// log flag and reasonable range [RMIN(k), RMAX(k)] are taken at k, its statistics at row i
// of STATS. NUNUSED is not used. A file that cannot be opened stops the run naming it.
// The 2012 edition writes the reasonable range in G26.13 like the columns before it, and
// computes columns 6 to 10 itself from the native value, the regression standard deviation
// and column PC_LOG10_VALUE: the natural logarithm of the value and a lognormal native
// spread for a log-transformed parameter, the value and the standard deviation for a native
// one, without absolute values.
void UTLQARMO_DX_WRITE_PC(int N, int NUNUSED, std::span<const int> INDEX, std::span<const int> LN,
                          std::string_view ROOT, std::span<const rt::FixedText> PARNAM, std::span<const double> STATS,
                          std::span<const double> RMAX, std::span<const double> RMIN);

// The text on what to do about parameters omitted during the regression, to IOUT and to the
// screen, then the names PARNAM(INDEX(i)), i = 1..N. NUNUSED is not used.
void UTLQARMO_WRITE_OMITTED(int IOUT, int N, int NUNUSED, std::span<const rt::FixedText> PARNAM,
                            std::span<const int> INDEX);

// The warning box, on IOUT only, that the final sum of squared residuals FINAL is larger than
// the LOWEST one, found in iteration ITER.
void UTLQARMO_WRITE_REACTIVATE_WARN(int ITER, int IOUT, double FINAL, double LOWEST);

// The guidance on prior equations left without adjustable parameters (NOADJ(i) = 1), to IOUT
// and to the screen: each such equation's name and equation from the prior-information lists
// of the PRI module (whose names, values and plot symbols are fetched into the module's
// arrays on the way). FIRST selects the full heading and the closing guidance line.
// NUNUSED is not used.
void UTLQARMO_WRITE_OMITTED_PRI(int IOUT, int MPR, int NUNUSED, std::span<const int> NOADJ, bool FIRST);
