// Text utilities: case conversion, case-insensitive equality, the naming convention of user
// names, sorting and searching names, and small string routines. Texts are fixed-length and
// blank-padded; the trimmed length leaves out trailing blanks.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"

// Copy of WORDIN in WORDOUT: ICASE > 0 (default 1) upper case, < 0 lower case, 0 unchanged.
// Stops when WORDOUT is shorter than the trimmed WORDIN.
void UTL_CASE(std::string_view WORDIN, rt::FixedText& WORDOUT, std::optional<int> ICASE = std::nullopt);
// Converts STRING in place: CASE "lo" to lower case, "hi" to upper case; any other CASE is a
// programming error.
void UTL_CASETRANS(rt::FixedText& STRING, std::string_view CASE);
// Equal apart from case and trailing blanks.
bool UTL_SAMETEXT(std::string_view TEXT1, std::string_view TEXT2);
// Left-adjusts the names; lists every name that breaks the naming convention on IOUT, then stops.
void UTL_CHECK_NAMES(int IOUT, int N, std::span<rt::FixedText> NAMES);
// Sorts NAMES(1..N) ascending in place (case-sensitive, ASCII order).
void UTL_SORT_NAMES(int N, std::span<rt::FixedText> NAMES);
// The character with code ICODE (its low eight bits).
char UTL_ACHAR(int ICODE);
// Index of NAME among NAMES(1..N), ignoring case, searched from the hint IHINT (in/out);
// NAME is upper-cased in place. IFAIL 1 when it is absent.
void UTL_FINDNAME(int& IFAIL, int N, int& IHINT, std::span<const rt::FixedText> NAMES, rt::FixedText& NAME);
// RESULT = TEXT in double quotes when the trimmed TEXT holds a blank, else TEXT.
void UTL_QUOTE_IF_BLANK(std::string_view TEXT, rt::FixedText& RESULT);
// Runs of blanks reduced to one blank.
void UTL_SQUEEZE_BLANKS(rt::FixedText& TEXT);
// Number of (overlapping) occurrences of SUB, in its full length, in TEXT.
int UTL_COUNT_SUBSTR(std::string_view TEXT, std::string_view SUB);
// Occurrences of SUB blanked, then TEXT left-adjusted.
void UTL_REMOVE_SUBSTRING(rt::FixedText& TEXT, std::string_view SUB);
// Bounds of the next blank-delimited word of TEXT after column ICOL, up to column IEND.
void UTL_NEXT_WORD(int ICOL, std::string_view TEXT, int IEND, int& IFAIL, int& ISTART, int& ISTOP);
// OUT = the text strictly between columns I and J, leading blanks skipped.
void UTL_TEXT_BETWEEN(std::string_view TEXT, int& IFAIL, int I, int J, rt::FixedText& OUT);
// Tabs expanded to 8-column tab stops, the declared length kept.
void UTL_EXPAND_TABS(rt::FixedText& LINE);
// CARR(1..N) = the characters of TEXT, blank beyond its trimmed length.
void UTL_STR2CHARARRAY(int N, std::string_view TEXT, std::span<char> CARR);
// OUT(1..M) = BASE with VALS(k) placed at IDX(k); an index outside 1..M is a programming error.
void UTL_SCATTER_SUB_D(int N, int M, std::span<const int> IDX, std::span<const double> VALS,
                       std::span<const double> BASE, std::span<double> OUT);
// The function form: BASE with VALS(k) placed at IDX(k), as a new array of M elements.
std::vector<double> UTL_SCATTER_D(int N, int M, std::span<const int> IDX, std::span<const double> VALS,
                                  std::span<const double> BASE);
