// Lines of text files read for the word parser.
//
// Every reader that cuts the lines of a file into words (the input-block reader, the matrix
// and array readers, the derivatives-interface reader) reads each record into a blank-padded
// line of fixed length through these routines, as "(A)" reads it. The word parser keeps the
// last column of its line for itself (it writes a blank there on every call), so a line of
// LINE_LENGTH characters that the parser cuts carries at most LINE_LENGTH - 1 = 1999
// characters of data. A record that holds anything but blanks and tabs past the data its line
// carries would lose its end without a word: it stops the run with a message naming the file
// and the line, on the reader's listing (the screen without one). A blank tail is cut.
// Comment lines ("#" in column 1) that a reader passes over are passed over whole, however
// long; any other record longer than a unit reads (rt::MAX_RECORD_LENGTH) stops the run the
// same way, and so does a read that fails for any other cause than the end of the file (an
// I/O error, a unit that cannot be read), so that only the true end of a file reads as one.
// A message for the screen (IOUT < 1) begins the report of the error stop: the listing of the
// run gets it too.
// A blank line holds nothing but blanks and tabs.
//
// An array control record is the one line that the parser does not cut where it is read: it
// is copied whole into a longer line of its own, so all the columns of its line carry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/fixed_text.h"

namespace utl {

// The length of the lines of the readers, the last column the word parser's.
inline constexpr std::size_t LINE_LENGTH = 2000;

// Where the word parser cuts a line: in the line itself (its last column the parser's), or in
// a longer line that it is copied to whole.
enum class LineUse { Parsed, Copied };

// The next record of UNIT into LINE (cut or blank-padded to the length of LINE), after the
// check above; ROUTINE is the reader named in its message on IOUT (the screen when IOUT < 1).
// 0, or the status of the failed read (IOSTAT_END at the end of the file) with LINE blank.
int read_line(int unit, int iout, rt::FixedText& line, std::string_view routine);

// The next record of UNIT whole into RECORD, as rt::read_record reads it, for a reader that
// looks at the lines of a file before they are cut: a record longer than a unit reads stops
// the run as above, unless it is a comment line, which comes back cut at that length and is
// passed over in the file. 0, or the status of the failed read.
int read_whole_line(int unit, int iout, std::string& record, std::string_view routine);

// The next record of UNIT that is neither blank nor a comment line, into LINE as read_line
// reads it. Comment lines are passed over whole and, when ECHO is 1 or more, written to unit
// ECHO with "(A)" as far as LINE holds them, without trailing blanks. 0, or the status of the
// failed read with LINE blank.
int read_significant_line(int unit, int iout, rt::FixedText& line, std::string_view routine, int echo = 0,
                          LineUse use = LineUse::Parsed);

// For the readers that read the records of their files in their own ways (free-form, a record
// at a time): whether a read of the file connected to UNIT that returned STATUS failed for
// another cause than the end of the file or the items of its record (a record longer than a
// unit reads, an I/O error). Such a read passes neither for the end of the file nor for
// unexpected content.
bool read_failed(int unit, int status);

// When read_failed(UNIT, STATUS), writes the message of the failed read, as the readers above
// stop with it (the file, the line and the cause, and ROUTINE), on IOUT, or on the screen when
// IOUT < 1 (with the listing, as the report of an error stop) and returns true: the reader then
// stops with its own message after it. Otherwise writes nothing and returns false.
bool tell_failed_read(int unit, int status, int iout, std::string_view routine);

// For the readers that read one row of a file per record: the text that tells FILE ending
// after ROWS rows of WHAT where EXPECTED rows, one for each of EXPECTED_WHAT, are expected
// ("File fn._w ends after 14 rows of weighted residuals; 15 observations and prior equations
// are expected").
std::string file_ends_early(std::string_view file, std::int64_t rows, std::string_view what, std::int64_t expected,
                            std::string_view expected_what);

}  // namespace utl
