// Labelled matrix printers.
//
// A full matrix printed as a table: a heading of column labels over the value columns, then
// one record group per row that begins with the row label. The print code chooses the
// layout (codes outside 1..10 print as code 1):
//
//   code             1     2     3     4     5     6     7     8     9     10
//   values per line  11    10    9     8     8     6     5     5     4     4
//   value field      G10.3 G11.4 G12.5 G13.6 G14.7 G10.3 G11.4 G12.5 G13.6 G14.7
//
// A row's values continue on further records that begin with 11 blanks. Matrices are
// column-major (A(i, j) = A[(i-1) + (j-1)*NR]); a label array's declared length is that of
// its elements (0 when it is empty). Output goes to IOUT, the screen when it is below 1.
#pragma once

#include <span>

#include "runtime/fixed_text.h"

// A(NR, NC) with row labels ROWLAB (printed in their full declared length) and column
// labels COLLAB.
void UTL_PRINT_LABELED_MATRIX(int NR, int NC, std::span<const double> A, std::span<const rt::FixedText> ROWLAB,
                              std::span<const rt::FixedText> COLLAB, int IPRN, int IOUT);
// The single-precision twin: row labels in a fixed width of 11 to 15 columns by print code.
void UTL_PRINT_LABELED_MATRIX_R(int NR, int NC, std::span<const float> A, std::span<const rt::FixedText> ROWLAB,
                                std::span<const rt::FixedText> COLLAB, int IPRN, int IOUT);

// The square A(N, N) whose rows and columns are labelled NAMES(INDEX(i)), i = 1..N.
void UTL_WRITEMATRIX_SELECT(int IOUT, int IPRN, int N, int NTOT, std::span<const double> A, std::span<const int> INDEX,
                            std::span<const rt::FixedText> NAMES);

// The heading of the printers: an empty record, the labels COLLAB(1..NC), NPL to a line, at
// a pitch of max(W, label length) + 1 after INDENT columns (centred over value fields of
// width W when they are no wider), then a rule of periods, 200 to a record.
void UTL_PRINT_LABEL_HEADER(int NC, int INDENT, int NPL, int W, int IOUT, std::span<const rt::FixedText> COLLAB);
