// Labelled tables: one row per observation, prediction or prior equation (its name, its plot
// symbol and one value per column) under a header record that names the columns. Plotting
// programs read them: the DFBETAS table _rb, the prediction tables _spu, _sppp, _spsp, _sppr
// and _spsr, and the interval tables _intconfwr and _intpredwr.
//
// A table of more than 500 columns is written in blocks of at most 500: each block is its
// own header record followed by every row with that block's values.
//
//    "LABEL"          "PLOT SYMBOL"           "COLUMN 1"          "COLUMN 2"   ...
//    ROWNAME1              3     0.1000000000000000E+01    0.2000000000000000E+01 ...
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"

inline constexpr int LPS_BLOCK_WIDTH = 500;
inline constexpr std::size_t INTWR_NAME_LENGTH = 21;  // column names of the interval tables
inline constexpr std::size_t INTWR_LABEL_LENGTH = 25;
// The record length of the interval tables: the header of a full block, one blank, the two
// quoted labels with a blank between them, and per column ten blanks and the quoted name (the
// rows are shorter).
inline constexpr int INTWR_RECORD_LENGTH =
    static_cast<int>(1 + 2 * (INTWR_LABEL_LENGTH + 2) + 1 + LPS_BLOCK_WIDTH * (10 + INTWR_NAME_LENGTH + 2));

// Writes the NROW x NCOL table to the open unit IU. Column j is named COLNAMES(ICOLINDEX(j))
// (NNAMES names in all), shown at its full declared length inside quotes; VALUES holds the
// NCOL values of a row together (row i, column j at (i - 1) * NCOL + j - 1). LABELS, when
// passed, are the two texts (trailing blanks removed) of the header in place of "LABEL" and
// "PLOT SYMBOL". Nothing is written for NCOL = 0; only the header for NROW = 0.
void UTLQARMO_DX_WRITE_LPS_TABLE(int IU, int NROW, int NCOL, int NNAMES, std::span<const int> ICOLINDEX,
                                 std::span<const rt::FixedText> COLNAMES, std::span<const double> VALUES,
                                 std::span<const rt::FixedText> ROWNAMES, std::span<const int> PLOTSYM,
                                 std::optional<std::span<const rt::FixedText>> LABELS = std::nullopt);

// The same table with the values of each row formed as its record is written, so that the
// table need not be held whole: ROW_VALUES(i) gives the NCOL values of row i (0-based), valid
// until its next call. A table of more than one block asks for each row once per block.
using LpsRowValues = std::function<std::span<const double>(std::size_t)>;
void write_lps_table_by_rows(int IU, int NROW, int NCOL, int NNAMES, std::span<const int> ICOLINDEX,
                             std::span<const rt::FixedText> COLNAMES, const LpsRowValues& ROW_VALUES,
                             std::span<const rt::FixedText> ROWNAMES, std::span<const int> PLOTSYM,
                             std::optional<std::span<const rt::FixedText>> LABELS = std::nullopt);

// Writes ROOT._intconfwr (KIND 1) or ROOT._intpredwr (any other KIND) through the registry:
// the labelled table with the labels "OBSERVATION or PRIOR NAME" and "PLOT SYMBOL".
void UTLQARMO_DX_WRITE_INTWR(int NROW, int NCOL, std::span<const rt::FixedText> COLNAMES, int KIND,
                             std::span<const rt::FixedText> ROWNAMES, std::string_view ROOT,
                             std::span<const int> PLOTSYM, std::span<const double> VALUES);
