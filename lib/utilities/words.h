// The word parser and the text-to-number conversions.
//
// UTL_GETWORD cuts every free-form line of the library into words: the next word from a
// given column, separated by blanks, commas and tabs, optionally quoted, optionally
// upper-cased or converted to a number. The last column of the line is reserved: it is
// blanked on every call and receives "E" when a conversion fails in silent mode.
// The UTL_CHR2* routines convert a whole text with a format built from its length.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/fixed_text.h"

// Finds the next word of LINE from column ICOL (on return: the column after the word's
// terminator) and gives its columns ISTART..ISTOP (both the length L of LINE when there is
// no word). NCODE 1 upper-cases the word in LINE, 2 converts it to N, 3 to D; any other
// value only locates it. LQUOTE: a word that begins with ' or " runs to the same quote.
// A conversion error goes to unit IOUT (0: the screen) with the file or unit IN it was
// read from and ends the run; IOUT < 0 is silent: N = D = 0 and "E" in column L. A word that
// is not shaped as a number (letters other than an exponent letter, such as nan or inf; a
// lone sign or point; an exponent without a mantissa) is a conversion error; no word reads
// as zero.
void UTL_GETWORD(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP, int& N,
                 double& D, std::optional<int> IN = std::nullopt);
// The same with a 64-bit integer result.
void UTL_GETWORD_I8(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                    std::int64_t& N, double& D, std::optional<int> IN = std::nullopt);
// The same with a single-precision real result.
void UTL_GETWORD_R4(int IOUT, int NCODE, bool LQUOTE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP, int& N,
                    float& D, std::optional<int> IN = std::nullopt);

// The whole TEXT read as a number or logical with a field as wide as the text. IERR 0 on
// success, 1 on failure (RESULT is then of no use). A blank text fails, and so does one that
// is not shaped as a number of the type (as for UTL_GETWORD).
void UTL_CHR2DBL(int& IERR, std::string_view TEXT, double& RESULT);
void UTL_CHR2REAL(int& IERR, std::string_view TEXT, float& RESULT);
void UTL_CHR2INT(int& IERR, std::string_view TEXT, int& RESULT);
void UTL_CHR2LOG(int& IERR, std::string_view TEXT, bool& RESULT);
