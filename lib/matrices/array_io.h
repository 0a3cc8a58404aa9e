// Array control records and array printing.
//
// A two-dimensional array of NR rows and NC columns (column-major, A(i, j) = A[(i-1) +
// (j-1)*NR]) can be given in an input file through an array control record: one line, after
// blank lines and lines with "#" in column 1, whose first word decides the form:
//
//   CONSTANT   multiplier                              every element is the multiplier
//   INTERNAL   multiplier format printcode             the rows follow on the next lines
//   OPEN/CLOSE file multiplier format printcode        the rows are the content of the file,
//                                                      opened on the first free unit of
//                                                      7..1000 and closed after the read
//   anything else: fixed columns "(I10,F10.0,A20,I10)" unit (0: constant), multiplier,
//              format, print code; the unit must be open for reading.
//
// A format "(FREE)" reads each row free-form, any other format is the format of each row's
// read. A multiplier other than 0 scales the values read; a print code of 0 or more prints
// the array after reading. Errors are reported on the listing unit IOUT (the screen when it
// is below 1) and stop the run.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// A(NR, NC) from the control record at the position of unit IN. IPRN receives the print
// code read (the CONSTANT form leaves it alone). NAME names the array in messages and is the
// title of the print.
void UTL_READARRAY2D_D(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<double> A, int& IPRN);
// The single-precision twin: the multiplier is a double, the product is formed in double and
// stored in single precision; the print is UTL_PRINT2D_REAL.
void UTL_READ2D_REAL(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<float> A, int& IPRN);
// The integer twin: the multiplier is an integer (fixed form "(I10,I10,A20,I10)"); the
// print is UTL_PRINT2D_INT.
void UTL_READ2D_INT(std::string_view NAME, int NR, int NC, int IN, int IOUT, std::span<int> A, int& IPRN);

// Prints A(NR, NC) on IOUT under TITLE (underlined by up to 100 "-"), with numbered column
// headings and the layout of print code IPRN (1..21; any other code prints as 12): one
// record group per row, the row number in I3 first.
void UTL_PRINTARRAY2D_D(int IOUT, int IPRN, int NR, int NC, std::span<const double> A, std::string_view TITLE);
// The same layouts for a single-precision array.
void UTL_PRINT2D_REAL(int IOUT, int IPRN, int NR, int NC, std::span<const float> A, std::string_view TITLE);
// Integer layouts 1..9 (any other code prints as 6).
void UTL_PRINT2D_INT(int IOUT, int IPRN, int NR, int NC, std::span<const int> A, std::string_view TITLE);

// Headings for columns NLBL1..NLBL2 on IOUT: an empty record, then NCPL column numbers per
// line, each in a field NDIG wide plus one separating column after NSPACE leading columns
// (no number lines when such a line would pass 130 columns), then a rule of "." as long as
// the line plus NEXTRA (default 0), at most 130. Numbers show their last three digits.
void UTL_COLUMN_HEADINGS(int NLBL1, int NLBL2, int NSPACE, int NCPL, int NDIG, int IOUT,
                         std::optional<int> NEXTRA = std::nullopt);
