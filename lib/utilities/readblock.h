// The input-block reader: labelled BEGIN/END blocks of a control file read into key lists.
//
// A control file is a sequence of blocks. A block is a BEGIN line (BEGIN, the label, and
// optionally the form KEYWORDS, TABLE or FILES), its body and an END line (END and the
// label). Lines are records read into lines of 2000 characters through the line reader
// (lines.h): a line carries at most 1999 characters of data, and a record that holds more
// than blanks from column 2000 on stops the run with a message naming the file and the line
// (a blank tail is cut); blank lines and lines with "#" in column 1 are skipped wherever the
// reader looks for the next line.
// Words are separated by blanks, commas or tabs and may be quoted; BEGIN, END, labels,
// forms and keywords are compared in upper case.
//
//   KEYWORDS  entries of keyword=value items over any number of lines; each entry starts
//             with the key item (KEYITEM=...); key item "*" makes the whole block one entry.
//   TABLE     an options line (NROW=, NCOL=, COLUMNLABELS, DATAFILES=, GROUPNAME=), the
//             column labels when COLUMNLABELS is given, then NROW rows, or one line per data
//             file holding the rows (name, optionally SKIP=n).
//   FILES     one data-file name per line; each file holds the same block in any form.
//
// Each entry or row becomes one key list appended to the caller's chain.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "runtime/fixed_text.h"
#include "utilities/keylists.h"

// The line buffer (utl::LINE_LENGTH characters) shared by the block reader and the matrix and
// array readers.
extern rt::FixedText LINEBUF;

// Finds the block BLOCKLABEL on unit INUNIT from its current position and appends one list
// per entry or row to the chain HEAD/TAIL, adding their number to NENTRIES. REQUIRED: the
// block is searched for in the rest of the file (other blocks are passed over) and must be
// there. Not REQUIRED: the block, if present, must be the next one; when another block
// comes next the unit is stepped back to its BEGIN line and the call returns with the
// chain unchanged. DEFCOLS(1..NDEFAULT) are the column labels of a TABLE block without
// COLUMNLABELS. The unit is left after the END line. Every error is reported on IOUT and
// stops the run.
void UTL_READBLOCK(int NDEFAULT, std::string_view BLOCKLABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                   int IOUT, std::string_view KEYITEM, bool REQUIRED, KeyListRef& HEAD, KeyListRef& TAIL,
                   int& NENTRIES);

// The next line of INUNIT that is neither blank nor a comment, read into LINEBUF by the line
// reader (lines.h); blank at the end of the file or when the read fails. Skipped comment
// lines are echoed to IOUT when VERBOSE > 3. A line that would lose text stops the run, its
// message on IOUT (on the screen without IOUT).
rt::FixedText UTL_NEXTLINE(int INUNIT, std::optional<int> IOUT = std::nullopt);

// The next item of LINE from column ICOL into ITEM: a word (blanks, commas and tabs
// separate), joined with the following words while it holds an odd number of apostrophes or
// of double quotes; one pair of enclosing quotes is removed. ISTART is the first column of
// the item, ISTOP the last column of its last word, ICOL the column after it; no item
// leaves ITEM blank and ISTART = ISTOP = the length of LINE. An unmatched quote is reported
// on IOUT and adds 1 to NERR. NCODE and INUNIT are handed to the word parser (NCODE 1
// upper-cases the words in LINE). The last column of LINE is reserved for the word parser.
void UTL_GETTOKEN(int& NERR, int INUNIT, int IOUT, int NCODE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                  rt::FixedText& ITEM);

// One row of a TABLE block from unit INUNIT: the first LABELS.size() items of the record
// (blank when missing) become a list named by the row's group (the item of column GROUPCOL
// when it is 1 or more, else GROUPNAME), appended to HEAD/TAIL; NENTRIES grows by one. The
// nodes are: the key column (KEYCOL) under KEYITEM unless KEYITEM is "*", GROUPNAME when the
// group is not blank, then every column under its label (the key column left out unless
// KEYITEM is "*"). ENDFLAG is set at the end of the file (no list); a failed read is
// reported on IOUT and counted in NERR, and sets ENDFLAG as well.
void UTL_READTABLEROW(int INUNIT, int IOUT, int& NERR, bool& ENDFLAG, std::string_view KEYITEM, int KEYCOL,
                      std::span<const rt::FixedText> LABELS, std::string_view GROUPNAME, int GROUPCOL, KeyListRef& HEAD,
                      KeyListRef& TAIL, int& NENTRIES);

// ---- Steps of the reader, called by UTL_READBLOCK after the BEGIN line. LABEL and KEYITEM
// are upper case; LINE is the current line (on return the END line, or blank at the end of
// the file). ----

// The KEYWORDS form.
void UTL_READBLOCKKEYS(std::string_view LABEL, KeyListRef& HEAD, int INUNIT, int IOUT, std::string_view KEYITEM,
                       int& NENTRIES, rt::FixedText& LINE, KeyListRef& TAIL);
// One KEYWORDS entry into LIST, from the item at column 1 of LINE; KE is the key item
// followed by "=". ENDFLAG at the END line; READERR when the file ends first.
void UTL_READLIST(bool& READERR, std::string_view LABEL, bool& ENDFLAG, int INUNIT, int IOUT, std::string_view KE,
                  rt::FixedText& LINE, KEYLIST& LIST);
// The line that starts the first entry of a KEYWORDS body, into LINE; ENDFLAG when the block
// (END line) or the file ends first. KE "*=" is replaced by a text that starts no item.
void UTL_FIND_FIRSTKEYITEM(bool& ENDFLAG, int INUNIT, int IOUT, std::string_view LABEL, rt::FixedText& KE,
                           rt::FixedText& LINE);
// The TABLE form, up to its last row (UTL_READBLOCK reads the END line after it).
void UTL_READBLOCKTABLE(int NDEFAULT, std::string_view LABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                        int IOUT, std::string_view KEYITEM, KeyListRef& HEAD, KeyListRef& TAIL, int& NENTRIES);
// The FILES form: each data file named is opened (it stays open) and read for the same block.
void UTL_READBLOCKFILES(int NDEFAULT, std::string_view LABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                        int IOUT, std::string_view KEYITEM, KeyListRef& HEAD, KeyListRef& TAIL, int& NENTRIES,
                        rt::FixedText& LINE);
// The data file of a FILES block that is being read, empty when none is. A stop while one is
// read leaves it named, so that what reports the stop can name the file.
namespace utl {
std::string_view readblock_data_file();
}  // namespace utl
// Blanks and tabs around every "=" outside quotes removed, the line's length kept.
void UTL_SQUEEZE_EQUALS(rt::FixedText& LINE);

// Tests: the line buffer blank again, and no data file named.
void reset_readblock_module();
