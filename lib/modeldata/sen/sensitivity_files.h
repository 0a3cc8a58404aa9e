// The sensitivity tables of a calibration and their readers.
//
// One row per dependent (observation or prior-information item), one column per estimated
// parameter. The files _su, _supri, _suprip, _sd, _s1 (and the same under the root name plus
// "._init", and the _su_presvd and _supri_presvd forms) share one layout, written in blocks
// of at most 500 columns; each block is a header record followed by one record per row:
//
//    "OBSERVATION NAME" "PLOT SYMBOL" "K1          " "K2          " ...
//    obs_1                     1      0.1000000000000000E+01    0.2500000000000000     ...
//
// The header holds the two titles and the quoted parameter names (12 characters); a row
// holds the name (20 characters, not quoted), the plot symbol and one value per column.
// The readers take the block width from the number of double quotes in the first record.
//
// Sensitivity arrays are held parameter-major: SENS(j, i), the sensitivity of row i to
// parameter j, lies at (i - 1) * NPE + j - 1, so the values of one row lie together.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "matrices/dx_registry.h"
#include "runtime/fixed_text.h"

inline constexpr std::size_t SEN_OBSNAME_LENGTH = 20;
inline constexpr std::size_t SEN_PARNAM_LENGTH = 12;

// Reads ROOT.EXT: the first NPE columns (names PARNAM) and the first N rows (names OBSNAME,
// plot symbols PLOTSYM, values SENS). EXT is "_su" (the default), "_supri", "_suprip",
// "_su_presvd" or "_supri_presvd" in any case (the 2012 edition knows no _presvd form); any
// other text, N < 1, a file that cannot be opened or ends early, an odd number of quotes in
// the first record, a block header that does not begin like the first, and a short row or a
// bad item stop the run.
void SEN_UEV_DX_READ_SU(int N, int NPE, std::span<rt::FixedText> OBSNAME, std::string_view ROOT,
                        std::span<rt::FixedText> PARNAM, std::span<int> PLOTSYM, std::span<double> SENS,
                        std::optional<std::string_view> EXT = std::nullopt);

// Reads a table in the sensitivity layout from unit IU, open and positioned at its start:
// A(j, i) at (i - 1) * NCOL + j - 1 for the first NCOL columns and NROW rows, and with them
// the column and row names, which must be passed both or neither. The unit is left open after
// the last record read. Trouble in the file stops the run with a message naming it.
void SEN_UEV_DX_READ_MATRIX(int IU, int NROW, int NCOL, std::span<double> A,
                            std::optional<std::span<rt::FixedText>> COLNAMES = std::nullopt,
                            std::optional<std::span<rt::FixedText>> ROWNAMES = std::nullopt);
