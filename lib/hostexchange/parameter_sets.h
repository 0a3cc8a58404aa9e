// Parameter sets and parameter histories of the host code.
//
// A parameter-set table holds NROWS sets of NPAR parameter values, in blocks of at most 500
// columns: per block a record of the block's names, each as 12 blanks and the quoted
// 12-character name, then one record per set with the block's values (1X,G25.16), so that
// each name stands over its 26-character column:
//
//               "K1          "              "K2          " ...
//    0.1000000000000000E+01    0.2500000000000000     ...
//
// The writers leave the linearity sets in _b1 (or _b1adv, an extension the caller names)
// and the sets for the intervals of predictions in _b3; the readers take such a table back
// (and the observation-based sets _b2, _b2adv and _b4 of the same layout) with the block
// width from the number of double quotes in the first record. The _cfsu reader takes a
// table whose blocks begin with two titles and carry a row name and an integer per row.
//
// Matrices are column-major: V(i, j) at (j - 1) * NPE + i - 1, Z(j, k) at (k - 1) * NPE +
// j - 1, a table of sets TABLE(p, r) at (r - 1) * NPAR + p - 1.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

inline constexpr int PARSET_BLOCK_WIDTH = 500;
inline constexpr int PARSET_RECORD_LENGTH = 13001;  // one blank and 500 fields of 26
inline constexpr std::size_t PARSET_NAME_LENGTH = 12;
inline constexpr std::size_t PARSET_ROWNAME_LENGTH = 20;

// The linearity sets: for each estimated parameter i the two sets on the boundary of the
// linearised confidence region in its direction, minus first, 2 x NPE rows of NPAR values.
// Estimated parameter j sits at INDEX(j) in B, LN and NAMES; a log-transformed one (LN 1)
// moves in its logarithm. F >= 0 is the F value and the file is ROOT.EXT; F < 0 takes the
// 95-percent point of F with NPE and NOBS + NPRI - NPE degrees of freedom and the file is
// ROOT._b1. A log value of 88 or more puts a warning box on IOUT and leaves the file empty;
// so does an interval that cannot be calculated (a variance V(i,i) that is zero, negative or
// not a number, or a set value that is not finite), after a warning naming the parameter,
// and a 95-percent F without a degree of freedom left (with a warning line of its own).
void UTLQARMO_DX_WRITE_B1(int NOBS, int NPRI, int NPE, int NPAR, double F, std::span<const double> V, int IOUT,
                          std::span<const int> INDEX, std::span<const int> LN, std::string_view ROOT,
                          std::span<const rt::FixedText> NAMES, std::span<const double> B, std::string_view EXT);

// The table of NROWS sets on the open unit IU; nothing when NPAR < 1.
void UTLQARMO_DX_WRITE_BTABLE(int IU, int NROWS, int NPAR, std::span<const rt::FixedText> NAMES,
                              std::span<const double> TABLE);

// The sets for the intervals of predictions: for prediction k, with Vz = V Z(., k) and
// S = Z(., k)' Vz (plus sqrt(XVAR(k)) in MODE 2), the sets B -/+ sqrt(CRIT(k) / S) Vz, in
// 2 x NPRED rows to ROOT.EXT. A log value above 88 puts an error box on IOUT and writes no file;
// so does an interval that cannot be calculated (S zero, negative or not a number, or a set
// value that is not finite), after a warning naming the prediction by its number.
void UTLQARMO_DX_WRITE_B3(int NPRED, int NPE, int NPAR, std::span<const double> V, std::span<const double> CRIT,
                          std::string_view EXT, int IOUT, std::span<const int> INDEX, int MODE, std::span<const int> LN,
                          std::string_view ROOT, std::span<const rt::FixedText> NAMES, std::span<const double> B,
                          std::span<const double> XVAR, std::span<const double> Z);

// Reads a table of NINT sets of NPE parameters from the open unit IU (left open):
// VALUES(p, r) at (r - 1) * NPE + p - 1. NINT < 1, an odd number of quotes in the first
// record and a table that ends early stop the run. READ_B reads _b1, _b1adv and _b3;
// READ_BOBS _b2, _b2adv and _b4, with its own messages.
void UTLQARMO_DX_READ_B(int NINT, int NPE, int IU, std::span<rt::FixedText> NAMES, std::span<double> VALUES);
void UTLQARMO_DX_READ_BOBS(int NINT, int NPE, int IU, std::span<rt::FixedText> NAMES, std::span<double> VALUES);

// Reads ROOT._cfsu: of its NROWS rows those with READROW(r) > 0, in order, as k = 1, 2, ...:
// ROWNAMES(k), ROWINT(k) and VALUES(p, k) at (k - 1) * NPAR + p - 1; COLNAMES the NPAR
// column names. NINT < 1, a file that cannot be opened, an odd number of quotes and a file
// that ends early stop the run.
void UTLQARMO_DX_READ_CFSU(int NINT, int NROWS, int NPAR, std::span<const int> READROW, std::string_view ROOT,
                           std::span<rt::FixedText> ROWNAMES, std::span<rt::FixedText> COLNAMES, std::span<int> ROWINT,
                           std::span<double> VALUES);

// The parameter history: ROOT._pa by parameter, each beginning with iteration 0 and START(i),
// then B(j, i) = B[(j - 1) + (i - 1) * LD] for iterations j = 1..NITER and, when FINAL is
// given, FINAL(i) as iteration NITER + 1; and ROOT._pasub by iteration, with 17 digits.
void UTLQARMO_DX_WRITE_PA(int NITER, int LD, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> NAMES,
                          std::span<const double> START, std::span<const double> B,
                          std::optional<std::span<const double>> FINAL = std::nullopt);

// On the open unit IU: a heading of the NCOL + 2 quoted 13-character COLNAMES (500 to a
// record), then per row i one free-form record: ROWLABELS(i), ROWINT(i) and VALUES(1..NCOL, i)
// (VALUES(c, i) at (i - 1) * NCOL + c - 1).
void UTLQARMO_WRITE_A13_TABLE(int IU, int NROW, int NCOL, std::span<const rt::FixedText> COLNAMES,
                              std::span<const double> VALUES, std::span<const rt::FixedText> ROWLABELS,
                              std::span<const int> ROWINT);

// The table layout of UTLQARMO_DX_WRITE_BTABLE with 20-character names, each after 4 blanks:
// per block of 500 columns the names, then for j = 1..NROW the values VALUES(c, j) at
// (j - 1) * NCOL + c - 1. Nothing when NCOL < 1.
void UTLQARMO_DX_WRITE_A20_MATRIX(int IU, int NROW, int NCOL, std::span<const rt::FixedText> NAMES,
                                  std::span<const double> VALUES);

// Shell sort of NAMES(1..N) ascending (blank-padded, case-sensitive, character code order:
// "a" after "Z"), moving A1..A4 with the names.
void UTLQARMO_SORT_NAMES(int N, std::span<rt::FixedText> NAMES, std::span<double> A1, std::span<double> A2,
                         std::span<double> A3, std::span<double> A4);
