// Matrix text files: reading and writing compressed matrices in readable form.
//
// A matrix text file holds one or more matrices one after the other. Each is preceded by
// any number of blank lines and comment lines ("#" in column 1) and starts with a header
// line: the form keyword (any case) and the matrix name (case kept, cut to 12 characters).
//
//   COMPLETEMATRIX name          COMPRESSEDMATRIX name
//   NR NC [CONTROLRECORD]        NNZ NR NC [CONTROLRECORD]
//   row 1 (free form, may run    position value       (one entry per line, column by
//   ...    over several lines)   ...                   column, strictly ascending)
//
// With CONTROLRECORD the values come through a control record instead: an array control
// record (array_io.h) for the complete form; "INTERNAL multiplier format printcode" or
// "OPEN/CLOSE file multiplier format printcode" for the compressed form, whose data are the
// NNZ pairs position, value read by one read. A multiplier of 0 zeroes compressed values.
// Linear position p of row r, column c is (c-1)*NR + r. SKYLINEMATRIX is refused. Every
// failure is reported on the listing unit (the screen when it is below 1) and stops the run.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"

// A := the next matrix of unit IU, which must be open for formatted reading; the unit is
// left after the matrix. Comment lines skipped before the header are echoed to IOUT when
// VERBOSE > 3.
void UTL_READMATRIX_CDM(int IU, int IOUT, CDMATRIX& A);
// The bodies of the two forms, after the header line; NAME is the matrix name.
void UTL_READ_STDMATRIX_CDM(std::string_view NAME, int IU, int IOUT, CDMATRIX& A);
void UTL_READ_CMPMATRIX_CDM(std::string_view NAME, int IU, int IOUT, CDMATRIX& A);

// Writes A to unit IOUT (nothing when IOUT < 1). MODE < 1: entry by entry, MODE >= 1: the
// full matrix row by row. FILEFORM true: the COMPRESSEDMATRIX / COMPLETEMATRIX text that
// UTL_READMATRIX_CDM reads back; false or absent: a dump of the record's fields / a printed
// full matrix. The printed full matrix is headed by COLLAB (first 12 characters of each) or
// the column numbers, and its rows are labelled by ROWLAB or the row numbers: labels
// declared up to 12 long print in 12 columns, 13 to 20 long in 20, longer ones give way to
// the row number (the 2012 edition prints every label in 12 columns, whatever its length).
// A matrix without entries prints as one "contains no nonzero entries" line
// in the listing forms.
void UTL_WRITE_CDM(const CDMATRIX& A, int MODE, int IOUT, std::optional<bool> FILEFORM = std::nullopt,
                   std::optional<std::span<const rt::FixedText>> COLLAB = std::nullopt,
                   std::optional<std::span<const rt::FixedText>> ROWLAB = std::nullopt);
