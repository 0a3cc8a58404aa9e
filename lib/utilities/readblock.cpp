/*
 * Reads labelled input blocks, each running from a "BEGIN label [format]" line to an "END label"
 * line, into a chain of key lists with one list per entry. UTL_READBLOCK finds the BEGIN line and
 * passes control by the format word to UTL_READBLOCKKEYS, UTL_READBLOCKTABLE or
 * UTL_READBLOCKFILES, then checks the END line. In the KEYWORDS form, UTL_FIND_FIRSTKEYITEM finds
 * the line that opens the first entry, and UTL_READLIST fills one list per entry with
 * keyword=value pairs. In the TABLE form, an options line comes first, then an optional labels
 * line, then rows that UTL_READTABLEROW turns into lists, read inline or from data files. In the
 * FILES form, each line names a file holding a block of its own, which is read by calling
 * UTL_READBLOCK again. LINEBUF and the name of the data file being read are shared state, and
 * reset_readblock_module clears both.
 */
#include "utilities/readblock.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"
#include "utilities/text.h"
#include "utilities/words.h"

// Buffer that UTL_NEXTLINE reads into. Callers get a copy of it, so a later read does not change
// text they already hold.
rt::FixedText LINEBUF(utl::LINE_LENGTH);

namespace {

// The data file of the FILES block being read (readblock_data_file).
std::string data_file_being_read;

// Width of a token buffer. Words, labels and keys use kWordLength (40), and group names are cut to
// kGroupLength (12) characters.
constexpr std::size_t kItemLength = 2000;
constexpr std::size_t kWordLength = 40;
constexpr std::size_t kGroupLength = 12;
// One more than kWordLength, so a 40-character key still fits with the "=" that UTL_READBLOCKKEYS
// appends to it.
constexpr std::size_t kKeyTextLength = 41;
// Replaces a "*=" key once the first entry is found. It is lower case and is searched for in
// upper-cased items, so it never matches, and one entry then runs to the END line.
constexpr std::string_view kNoKeyItem = "unlikelycharacterstring";

// Data files of TABLE and FILES blocks are opened on the first free unit of this range.
constexpr int kFirstDataUnit = 7;
constexpr int kLastDataUnit = 1000;

bool is_quote(char c) { return c == '\'' || c == '"'; }
bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// A word cut or padded to 40 characters, upper case.
rt::FixedText upper40(std::string_view word) { return rt::FixedText(kWordLength, rt::to_upper(word)); }

// The next word of LINE from column ICOL, quotes honoured, as written; empty when there is
// none.
std::string next_word(rt::FixedText& line, int& icol) {
    int istart = 0, istop = 0, n = 0;
    double d = 0;
    UTL_GETWORD(0, 0, true, icol, line, istart, istop, n, d);
    // A start column past the end of the line is how UTL_GETWORD reports that no word is left.
    if (istart >= static_cast<int>(line.size())) return {};
    return std::string(line.cols(static_cast<std::size_t>(istart), static_cast<std::size_t>(istop)));
}

// The first `count` words of a line (quotes honoured), as written; missing words are empty.
std::vector<std::string> leading_words(const rt::FixedText& line, int count) {
    rt::FixedText copy = line;  // the word parser writes into the last column
    std::vector<std::string> words;
    int icol = 1;
    // Each call moves icol past the word it returned, so the words come back in order.
    for (int i = 0; i < count; ++i) words.push_back(next_word(copy, icol));
    return words;
}

// Whether the word of LINE after column ICOL names the block LABEL (the rest of an END line).
bool next_word_is_label(const rt::FixedText& line, int icol, std::string_view label) {
    // next_word needs a line it can write into, and the caller's line must stay unchanged.
    rt::FixedText copy = line;
    return upper40(next_word(copy, icol)) == label;
}

// Writes the mismatch message with the last line read and stops the run. `routine` is placed in
// the message text.
[[noreturn]] void end_label_mismatch(int iout, std::string_view label, const rt::FixedText& line,
                                     std::string_view routine) {
    const std::string format =
        "(/,1X,'*** Error reading \"',A,'\" block.  BLOCKLABEL ','on END line does',/,' not match BLOCKLABEL on "
        "BEGIN line.  ','Last line read was:',/,1X,A,/,1X,'-- STOP EXECUTION (" +
        std::string(routine) + ")')";
    rt::write(iout, format, rt::trim_right(label), line.trimmed());
    UTL_STOP();
}

// Stops on a value or a line of a TABLE block that is wrong or missing; `what` says which.
[[noreturn]] void table_error(int iout, std::string_view what, std::string_view label) {
    rt::write(
        iout,
        "(/,1X,'*** ERROR: ',A,/,1X,'in TABLE format, in block \"',A,'\" -- STOP EXECUTION (UTL_READBLOCKTABLE)')",
        what, rt::trim_right(label));
    UTL_STOP();
}

// The integer after the option word of a TABLE item (NROW=, NCOL=, DATAFILES=, SKIP=).
int option_integer(int iout, std::string_view item, std::size_t prefix, std::string_view label) {
    int value = 0;
    const std::string_view text = item.substr(std::min(prefix, item.size()));
    if (rt::is_blank(text) || rt::try_read_list_internal(text, value) != 0)
        table_error(iout, "Not an integer: \"" + std::string(rt::trim_right(item)) + "\"", label);
    return value;
}

// The value part of an item keyword=value without its enclosing quotes.
void unquote_value(rt::FixedText& item) {
    // Only a value whose last character matches the opening quote right after "=" is changed. For
    // example, NAME='a b' gives k=4 and becomes NAME=a b, and X='' becomes X=. At least "=" and
    // two quote characters must be present.
    const std::string_view t = item.trimmed();
    const std::size_t k = t.find('=');
    if (k == std::string_view::npos || t.size() < k + 3) return;
    const char q = t[k + 1];
    if (!is_quote(q) || t.back() != q) return;
    std::string s(t.substr(0, k + 1));
    s.append(t.substr(k + 2, t.size() - k - 3));
    item = s;
}

// Draws a box 65 columns wide, framed with asterisks, that says the expected key item was not
// found.
void framed_warning(int iout, std::string_view keyitem, std::string_view label) {
    rt::write(
        iout,
        "(/,1X,65('*'),/,1X,'*',2X,'WARNING: Expected to find keyitem \"',A,'\"',T66,'*',/,1X,'*',4X,'in input "
        "block labeled \"',A,'\"',T66,'*',/,1X,'*',4X,'for which blockformat = KEYWORDS (the default),',T66,'*',/,"
        "1X,'*',4X,'but keyitem \"',A,'\" was not found.',T66,'*',/,1X,'*',2X,'Is blockformat specified "
        "correctly?',T66,'*',/,1X,65('*'),/)",
        keyitem, label, keyitem);
}

// Opens an existing file for reading on the first free data unit; -1 when that fails.
int open_data_file(std::string_view name) {
    // The unit is searched for on each call. It stays connected until the caller closes it.
    const int unit = UTL_FIND_FREE_UNIT(kFirstDataUnit, kLastDataUnit);
    if (unit < 0) return -1;
    rt::OpenSpec spec;
    spec.file = std::string(rt::trim_right(name));
    spec.status = rt::OpenStatus::Old;
    spec.action = rt::Action::Read;
    return rt::open(unit, spec) == 0 ? unit : -1;
}

}  // namespace

// Removes blanks and tabs on both sides of every "=" that is outside quotes. For example, "K = 'a
// = b'" becomes "K='a = b'". The parity of the apostrophe and quote counts seen so far decides
// whether a character is inside quotes. A line shorter than 2 characters, or one with no "=", is
// left unchanged.
void UTL_SQUEEZE_EQUALS(rt::FixedText& LINE) {
    const std::string_view line = LINE.view();
    if (LINE.len_trim() < 2 || line.find('=') == std::string_view::npos) return;
    std::string out;
    out.reserve(line.size());
    int apostrophes = 0, quotes = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '=' && apostrophes % 2 == 0 && quotes % 2 == 0) {
            while (!out.empty() && is_blank_or_tab(out.back())) out.pop_back();
            out.push_back('=');
            while (i + 1 < line.size() && is_blank_or_tab(line[i + 1])) ++i;
            continue;
        }
        if (c == '\'') ++apostrophes;
        if (c == '"') ++quotes;
        out.push_back(c);
    }
    LINE = out;
}

rt::FixedText UTL_NEXTLINE(int INUNIT, std::optional<int> IOUT) {
    // Lines are echoed only when an output unit of at least 1 is given and VERBOSE is above 3.
    const int echo = IOUT && *IOUT >= 1 && VERBOSE > 3 ? *IOUT : 0;
    // A read that fails or reaches the end returns a blank line. Every caller in this file takes a
    // blank line to mean end of file.
    if (utl::read_significant_line(INUNIT, IOUT.value_or(0), LINEBUF, "UTL_NEXTLINE", echo) != 0)
        return rt::FixedText(utl::LINE_LENGTH);
    return LINEBUF;
}

// UTL_GETWORD is called here without its quote handling. A word that holds an odd number of
// apostrophes or quotes is therefore joined with the words after it, up to an even count, taking
// the whole column span with its blanks. For example, NAME='a b' arrives as NAME='a and then b',
// and ends as NAME='a b'. A quote left open at the end of the line adds one to NERR. ISTART and
// ISTOP give the columns of the result.
void UTL_GETTOKEN(int& NERR, int INUNIT, int IOUT, int NCODE, int& ICOL, rt::FixedText& LINE, int& ISTART, int& ISTOP,
                  rt::FixedText& ITEM) {
    ITEM.blank();
    const int l = static_cast<int>(LINE.size());
    int n = 0;
    double d = 0;
    int first = 0, last = 0;
    UTL_GETWORD(IOUT, NCODE, false, ICOL, LINE, first, last, n, d, INUNIT);
    ISTART = first;
    ISTOP = last;
    if (first >= l) return;

    auto odd_quotes = [&](std::string_view s) {
        return std::count(s.begin(), s.end(), '\'') % 2 != 0 || std::count(s.begin(), s.end(), '"') % 2 != 0;
    };
    std::string_view item = LINE.cols(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    while (odd_quotes(item)) {
        int s = 0, e = 0;
        UTL_GETWORD(IOUT, NCODE, false, ICOL, LINE, s, e, n, d, INUNIT);
        if (s >= l) {
            rt::write(IOUT, "(1X,'*** ERROR: Unmatched quotes in line:',/,1X,A)", LINE.trimmed());
            ++NERR;
            break;
        }
        last = e;
        item = LINE.cols(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    }
    ISTOP = last;
    ITEM = item;
    const std::string_view t = ITEM.trimmed();
    // Quotes come off only when they enclose the whole item, for example 'a b' becomes a b.
    // NAME='a b' keeps its quotes here.
    if (t.size() >= 2 && is_quote(t.front()) && t.back() == t.front()) {
        const std::string inner(t.substr(1, t.size() - 2));
        ITEM = inner;
    }
}

// Both names must fit in 40 characters. When REQUIRED is set, other BEGIN lines are noted and
// passed over, and lines that are not BEGIN lines are skipped without a message. When REQUIRED is
// not set, the block must come next: a BEGIN line with another label is put back and no entries
// are read, and any other line stops the run.
void UTL_READBLOCK(int NDEFAULT, std::string_view BLOCKLABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                   int IOUT, std::string_view KEYITEM, bool REQUIRED, KeyListRef& HEAD, KeyListRef& TAIL,
                   int& NENTRIES) {
    for (const auto& [name, arg] : {std::pair<std::string_view, std::string_view>{"BLOCKLABEL", BLOCKLABEL},
                                    std::pair<std::string_view, std::string_view>{"KEYITEM", KEYITEM}}) {
        if (rt::len_trim(arg) > kWordLength) {
            rt::write(IOUT, "(/,1X,'Programmer error: ',A,' argument too long (UTL_READBLOCK)')", name);
            UTL_STOP();
        }
    }
    if (VERBOSE > 3)
        rt::write(IOUT, "(1X,'Looking for input block \"',A,'\" on unit ',I5)", rt::trim_right(BLOCKLABEL), INUNIT);

    rt::FixedText label(kWordLength), key(kWordLength);
    // Both names are stored in case-adjusted form for comparison with the upper-cased words of the
    // input.
    UTL_CASE(BLOCKLABEL, label);
    UTL_CASE(KEYITEM, key);

    rt::FixedText line(utl::LINE_LENGTH);
    std::vector<std::string> words;
    for (;;) {
        line = UTL_NEXTLINE(INUNIT, IOUT);
        if (line.is_blank()) {
            if (!REQUIRED) return;
            rt::write(IOUT,
                      "(/,1X,'*** ERROR (UTL_READBLOCK):',' End-of-file encountered while looking for ',/,1X,A,' "
                      "block')",
                      label.trimmed());
            UTL_STOP();
        }
        // Three words are taken: BEGIN, the block label and the optional BLOCKFORMAT.
        words = leading_words(line, 3);
        const rt::FixedText w1 = upper40(words[0]);
        const rt::FixedText w2 = upper40(words[1]);
        if (w1 == "BEGIN") {
            if (w2 == label) break;
            if (!REQUIRED) {
                (void)rt::backspace(INUNIT);  // the next call reads this BEGIN line first
                return;
            }
            if (VERBOSE >= 2)
                rt::write(IOUT, "(1X,'NOTE: Input block named \"',A,'\" will be ignored.')", w2.trimmed());
            continue;
        }
        if (!REQUIRED) {
            rt::write(IOUT,
                      "(1X,'Error (UTL_READBLOCK) -- Expected input block',' starting with BEGIN but found:',/,1X,A)",
                      line.trimmed());
            UTL_STOP();
        }
    }

    // A missing third word is blank, and a blank format means KEYWORDS.
    const rt::FixedText form = upper40(words[2]);
    const bool table = form == "TABLE";
    if (table) {
        UTL_READBLOCKTABLE(NDEFAULT, label.view(), DEFCOLS, INUNIT, IOUT, key.view(), HEAD, TAIL, NENTRIES);
    } else if (form == "FILES") {
        UTL_READBLOCKFILES(NDEFAULT, label.view(), DEFCOLS, INUNIT, IOUT, key.view(), HEAD, TAIL, NENTRIES, line);
    } else if (form == "KEYWORDS" || form.is_blank()) {
        UTL_READBLOCKKEYS(label.view(), HEAD, INUNIT, IOUT, key.view(), NENTRIES, line, TAIL);
    } else {
        std::string message = "ERROR: Invalid BLOCKFORMAT \"";
        message += rt::trim_right(words[2]);
        message += "\" found in ";
        message += upper40(words[1]).trimmed();
        message += " input block.  ";
        message += "BLOCKFORMAT must be one of: \"KEYWORDS\", \"TABLE\", or \"FILES\".";
        MSGBUFFER = message;
        UTL_STOP();
    }

    if (VERBOSE > 3) {
        if (NENTRIES >= 1)
            rt::write(IOUT, "(/,1X,I7,1X,'Item(s) of type ',A,' were read from ',A,' block ')", NENTRIES, key.trimmed(),
                      label.trimmed());
        else
            rt::write(IOUT, "(1X,'No items of type ',A,' were read from ',A,' block ')", key.trimmed(),
                      label.trimmed());
    }

    // The KEYWORDS and FILES readers return with the END line already in `line`. The TABLE reader
    // stops after its rows, so its END line still has to be read.
    if (table) line = UTL_NEXTLINE(INUNIT, IOUT);
    if (line.is_blank()) {
        rt::write(IOUT, "(/,1X,'*** ERROR (UTL_READBLOCK):',' End-of-file encountered when reading ',A,' block')",
                  label.trimmed());
        UTL_STOP();
    }
    words = leading_words(line, 2);
    // Only "END" followed by this block's label ends the block. Anything else, such as extra table
    // rows, stops the run.
    if (upper40(words[0]) == "END" && upper40(words[1]) == label) return;
    rt::write(IOUT, "(/,1X,'Error (UTL_READBLOCK) -- expected END ',A,' but found:')", label.trimmed());
    rt::write(IOUT, "(1X,'Current line is: ',/,1X,A)", line.trimmed());
    UTL_STOP();
}

// The key item gets "=" appended, for example PARNAME becomes PARNAME=. Each entry opens a new
// list with a blank group name at TAIL, and UTL_READLIST fills *TAIL. NENTRIES counts on from the
// value it has on entry, and the warning is written only when this block added nothing.
void UTL_READBLOCKKEYS(std::string_view LABEL, KeyListRef& HEAD, int INUNIT, int IOUT, std::string_view KEYITEM,
                       int& NENTRIES, rt::FixedText& LINE, KeyListRef& TAIL) {
    rt::FixedText ke(kKeyTextLength, std::string(rt::trim_right(KEYITEM)) + "=");
    const int n0 = NENTRIES;
    bool endflag = false;
    UTL_FIND_FIRSTKEYITEM(endflag, INUNIT, IOUT, LABEL, ke, LINE);
    while (!endflag) {
        UTL_NEWLIST(" ", HEAD, IOUT, TAIL);
        bool readerr = false;
        UTL_READLIST(readerr, LABEL, endflag, INUNIT, IOUT, ke.view(), LINE, *TAIL);
        if (readerr) {
            rt::write(IOUT, "(1X,'Error reading ',A,' block')", rt::trim_right(LABEL));
            UTL_STOP();
        }
        ++NENTRIES;
    }
    if (NENTRIES == n0 && VERBOSE >= 1) framed_warning(IOUT, rt::trim_right(KEYITEM), rt::trim_right(LABEL));
}

// Only the first token of each line is checked. Reading stops at a line whose first token begins
// with KE, which is compared in upper case, or at END with this label. LINE is left holding that
// line, and UTL_READLIST reads it again from column 1. At the end of the file, ENDFLAG is set and
// LINE is blank.
void UTL_FIND_FIRSTKEYITEM(bool& ENDFLAG, int INUNIT, int IOUT, std::string_view LABEL, rt::FixedText& KE,
                           rt::FixedText& LINE) {
    ENDFLAG = false;
    rt::FixedText item(kItemLength);
    for (;;) {
        LINE = UTL_NEXTLINE(INUNIT, IOUT);
        if (LINE.is_blank()) {
            ENDFLAG = true;
            return;
        }
        UTL_SQUEEZE_EQUALS(LINE);
        int icol = 1, istart = 0, istop = 0, nerr = 0;
        UTL_GETTOKEN(nerr, INUNIT, IOUT, 0, icol, LINE, istart, istop, item);
        UTL_SQUEEZE_EQUALS(item);
        const std::string upper = rt::to_upper(item.trimmed());
        if (upper == "END") {
            if (next_word_is_label(LINE, icol, LABEL)) {
                ENDFLAG = true;
                return;
            }
            continue;  // the END of another block
        }
        const std::string_view ke = KE.trimmed();
        // With the key "*", the first keyword=value token opens the entry. KE is then replaced so
        // that no later item matches it.
        if (ke == "*=") {
            const std::size_t eq = upper.find('=');
            if (eq != std::string::npos && eq > 0) {
                KE = kNoKeyItem;
                return;
            }
        } else if (upper.starts_with(ke)) {
            return;
        }
    }
}

// Adds keyword=value items from LINE onward into LIST, reading more lines as needed. Keywords are
// stored in upper case and values as written, without enclosing quotes. The entry ends at the next
// key item, or at END with this label (ENDFLAG). Errors are counted and stop the run once the
// entry is finished.
void UTL_READLIST(bool& READERR, std::string_view LABEL, bool& ENDFLAG, int INUNIT, int IOUT, std::string_view KE,
                  rt::FixedText& LINE, KEYLIST& LIST) {
    READERR = false;
    ENDFLAG = false;
    const std::string_view ke = rt::trim_right(KE);
    const std::string_view label = rt::trim_right(LABEL);
    int nerr = 0;
    int nnodes = 0;  // nodes of this entry
    int nline = 0;   // nodes from the current line
    int icol = 1;
    rt::FixedText item(kItemLength);
    UTL_SQUEEZE_EQUALS(LINE);

    for (;;) {
        bool next_line = false;
        int istart = 0, istop = 0;
        UTL_GETTOKEN(nerr, INUNIT, IOUT, 0, icol, LINE, istart, istop, item);
        UTL_SQUEEZE_EQUALS(item);
        // Whether the item has a value is decided before enclosing quotes come off it.
        const std::size_t eq = item.view().find('=');
        const bool has_value = eq != std::string_view::npos && item.len_trim() > eq + 1;
        unquote_value(item);
        const std::string_view written = item.trimmed();
        const std::string upper = rt::to_upper(written);

        // The key item that opened this entry does not count, because nnodes is still 0 when it is
        // read. A later key item begins the next entry, and the next call reads this line again
        // from column 1. Any nodes taken earlier from the same line would then be read twice, so
        // key items are only accepted first on a line.
        if (upper.find(ke) != std::string::npos && nnodes > 0) {
            if (nline > 0) {
                rt::write(IOUT, "(1X,'*** ERROR: Keyitem ',A,' out of place in block ',A,': ',A)",
                          ke.substr(0, ke.size() - 1), label, written);
                ++nerr;
            }
            break;  // with no node from this line it starts the next entry
        }
        // An END with another label stops the run through end_label_mismatch.
        if (upper == "END") {
            if (next_word_is_label(LINE, icol, LABEL)) {
                ENDFLAG = true;
                break;
            }
            end_label_mismatch(IOUT, label, LINE, "UTL_READLIST");
        }
        // An empty token means the line is used up.
        if (upper.empty()) {
            next_line = true;
        } else if (eq == std::string::npos || eq == 0) {
            // not a keyword=value item: ignored
        } else if (has_value) {
            // For example, Name='x y' gives eq=4 and adds the node NAME with the value x y.
            UTL_ADDNODE(IOUT, std::string_view(upper).substr(0, eq), LIST, written.substr(eq + 1));
            ++nnodes;
            ++nline;
        } else if (upper == ke) {
            rt::write(IOUT, "(1X,'*** ERROR: No value following \"',A,'\" in ',A,' block')", ke, label);
            ++nerr;
            next_line = true;
        }
        // Any other item without a value is passed over; the rest of the line is still read.

        if (next_line) {
            LINE = UTL_NEXTLINE(INUNIT, IOUT);
            // Running out of input before the END line sets both flags, so the caller stops.
            if (LINE.is_blank()) {
                rt::write(IOUT, "(1X,'*** ERROR: Did not find \"END ',A,'\" -- (UTL_READLIST)')", label);
                ENDFLAG = true;
                READERR = true;
                break;
            }
            UTL_SQUEEZE_EQUALS(LINE);
            icol = 1;
            nline = 0;
        }
    }

    if (nerr >= 1) {
        rt::write(IOUT, "(1X,I5,' Errors found -- STOP EXECUTION (UTL_READLIST)')", nerr);
        UTL_STOP();
    }
}

// Reads one raw line with utl::read_line rather than UTL_NEXTLINE, and takes at most one token per
// label. Each row becomes a new list. The key node goes first, which is left out when the key is
// "*", then a GROUPNAME node when the group is not blank, then the other columns under their
// labels. Columns missing from the line give empty values.
void UTL_READTABLEROW(int INUNIT, int IOUT, int& NERR, bool& ENDFLAG, std::string_view KEYITEM, int KEYCOL,
                      std::span<const rt::FixedText> LABELS, std::string_view GROUPNAME, int GROUPCOL, KeyListRef& HEAD,
                      KeyListRef& TAIL, int& NENTRIES) {
    rt::FixedText line(utl::LINE_LENGTH);
    const int status = utl::read_line(INUNIT, IOUT, line, "UTL_READTABLEROW");
    if (status == rt::IOSTAT_END) {
        ENDFLAG = true;
        return;
    }
    if (status != 0) {
        rt::write(IOUT, "(1X,'*** ERROR reading line from unit ',I5,':',/,1X,A)", INUNIT, line.trimmed());
        ++NERR;
        // A failed read also sets ENDFLAG, so the caller's loop ends instead of trying the unit
        // again.
        ENDFLAG = true;  // nothing more can be read from it
        return;
    }

    const std::size_t ncol = LABELS.size();
    std::vector<std::string> items;
    rt::FixedText item(kItemLength);
    int icol = 1;
    while (items.size() < ncol) {
        int istart = 0, istop = 0;
        UTL_GETTOKEN(NERR, INUNIT, IOUT, 0, icol, line, istart, istop, item);
        if (istart >= static_cast<int>(line.size())) break;
        items.emplace_back(item.trimmed());
    }
    // Takes 1-based columns, and a column outside the tokens read gives an empty text.
    auto item_of = [&](int col) -> std::string_view {
        return col >= 1 && static_cast<std::size_t>(col) <= items.size() ? std::string_view(items[col - 1])
                                                                         : std::string_view();
    };

    // The value of the group column wins when there is one, otherwise the GROUPNAME= option is
    // used. Either is cut to 12 characters.
    const rt::FixedText group(kGroupLength, GROUPCOL >= 1 ? item_of(GROUPCOL) : GROUPNAME);
    UTL_NEWLIST(group.view(), HEAD, IOUT, TAIL);
    ++NENTRIES;
    // With the key "*", column 1 keeps its own label instead of becoming a key node.
    const bool no_key = rt::trim(KEYITEM) == "*";
    if (!no_key) UTL_ADDNODE(IOUT, KEYITEM, *TAIL, item_of(KEYCOL));
    if (!group.is_blank()) UTL_ADDNODE(IOUT, "GROUPNAME", *TAIL, group.view());
    for (std::size_t c = 1; c <= ncol; ++c) {
        if (!no_key && static_cast<int>(c) == KEYCOL) continue;
        UTL_ADDNODE(IOUT, LABELS[c - 1].view(), *TAIL, item_of(static_cast<int>(c)));
    }
}

namespace {

// The options line of a block in TABLE format.
struct TableOptions {
    // Rows to read, counted over all data files. The default of 0 reads no rows, so NROW= must be
    // given.
    int nrow = 0;
    int ncol = 0;
    int ndatafiles = 0;
    bool columnlabels = false;
    rt::FixedText groupname{kGroupLength};
};

// Reads the line after BEGIN and checks each token in upper case. Unknown tokens are ignored, and
// the GROUPNAME= value keeps its case. Tokens are cut to 40 characters, and a blank token ends the
// line.
TableOptions read_table_options(int INUNIT, int IOUT, std::string_view label, int& nerr) {
    TableOptions o;
    rt::FixedText line = UTL_NEXTLINE(INUNIT, IOUT);
    UTL_SQUEEZE_EQUALS(line);
    rt::FixedText item(kWordLength);
    int icol = 1;
    for (;;) {
        int istart = 0, istop = 0;
        UTL_GETTOKEN(nerr, INUNIT, IOUT, 0, icol, line, istart, istop, item);
        if (item.is_blank()) break;
        const std::string upper = rt::to_upper(item.view());
        if (upper.starts_with("NROW="))
            o.nrow = option_integer(IOUT, upper, 5, label);
        else if (upper.starts_with("NCOL="))
            o.ncol = option_integer(IOUT, upper, 5, label);
        else if (rt::equal_padded(upper, "COLUMNLABELS"))
            o.columnlabels = true;
        else if (upper.starts_with("DATAFILES="))
            o.ndatafiles = option_integer(IOUT, upper, 10, label);
        else if (upper.starts_with("GROUPNAME="))
            o.groupname = item.view().substr(10);
    }
    return o;
}

// The ncol labels of the line after the options.
std::vector<rt::FixedText> read_column_labels(int INUNIT, int IOUT, std::string_view label, int ncol) {
    std::vector<rt::FixedText> labels;
    rt::FixedText line(utl::LINE_LENGTH);
    if (utl::read_line(INUNIT, IOUT, line, "UTL_READBLOCKTABLE") != 0)
        table_error(IOUT, "The line of column labels is missing", label);
    int icol = 1;
    for (int c = 1; c <= ncol; ++c) {
        const std::string word = next_word(line, icol);
        if (word.empty()) {
            rt::write(IOUT,
                      "(/,1X,'*** ERROR: Expected ',I3,' column names but only ',I3,' were listed in ',/,1X,A,' "
                      "block -- STOP EXECUTION (UTL_READBLOCKTABLE)')",
                      ncol, c - 1, label);
            UTL_STOP();
        }
        labels.emplace_back(kWordLength, word);
    }
    return labels;
}

// The block type's default columns, which a table without COLUMNLABELS must have, all of them.
std::vector<rt::FixedText> default_column_labels(int NDEFAULT, std::span<const rt::FixedText> DEFCOLS, int IOUT,
                                                 std::string_view label, int ncol) {
    if (NDEFAULT < 1) {
        rt::write(IOUT,
                  "(/,1X,'*** ERROR: COLUMNLABELS must be defined for ',A,' block type;',/,' (No default column "
                  "order defined)',' -- STOP EXECUTION (UTL_READBLOCKTABLE)')",
                  label);
        UTL_STOP();
    }
    const std::size_t ndefault = std::min(static_cast<std::size_t>(NDEFAULT), DEFCOLS.size());
    if (ncol != NDEFAULT) {
        rt::write(IOUT,
                  "(/,1X,'*** ERROR reading block in TABLE format:',/,' When COLUMNLABELS is not specified, "
                  "NCOL',' must equal the default',' number of',/,' columns.  However, NCOL was specified as ',"
                  "I6,' and the default number of',/,' columns for the ',A,' block is ',I3,/,' -- STOP EXECUTION "
                  "(UTL_READBLOCKTABLE)',/,/,1X,'NOTE: The default columns for the ',A,' block, in order, are:')",
                  ncol, label, NDEFAULT, label);
        std::vector<std::string> defaults;
        for (std::size_t c = 0; c < ndefault; ++c) defaults.emplace_back(DEFCOLS[c].trimmed());
        rt::write(IOUT, "(1X,A,5(2X,A))", defaults);
        UTL_STOP();
    }
    std::vector<rt::FixedText> labels;
    for (std::size_t c = 0; c < ndefault; ++c) labels.emplace_back(kWordLength, DEFCOLS[c].view());
    return labels;
}

// The labels in upper case, and the columns (1-based) of the key and of the group names (0:
// none): stops when a GROUPNAME column comes with the GROUPNAME= option, or when the key is
// not among the labels (a key "*" takes the first column).
void find_key_and_group_columns(int IOUT, std::string_view label, const rt::FixedText& key,
                                const rt::FixedText& groupname, std::vector<rt::FixedText>& labels, int& keycol,
                                int& groupcol) {
    keycol = 0;
    groupcol = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) {
        labels[c] = rt::to_upper(labels[c].view());
        // Only the first matching label counts, for both the key and GROUPNAME.
        if (keycol == 0 && labels[c] == key) keycol = static_cast<int>(c) + 1;
        if (groupcol == 0 && labels[c] == "GROUPNAME") groupcol = static_cast<int>(c) + 1;
    }
    if (groupcol > 0 && !groupname.is_blank()) {
        rt::write(IOUT,
                  "(/,1X,'*** ERROR: Column label GROUPNAME used in conjunction with',' GROUPNAME= option',/,' in "
                  "TABLE format, in block \"',A,'\"',/,' -- STOP EXECUTION (UTL_READBLOCKTABLE)')",
                  label);
        UTL_STOP();
    }
    if (keycol == 0) {
        if (key == "*") {
            // With no labels at all, the key column stays 0.
            keycol = labels.empty() ? 0 : 1;
        } else {
            rt::write(IOUT,
                      "(/,1X,'*** ERROR: List of column names does not include \"',A,'\"',/,' in block \"',A,'\" -- "
                      "STOP EXECUTION (UTL_READBLOCKTABLE)')",
                      key, label);
            UTL_STOP();
        }
    }
}

// The data file that the next line of the block names, open and past the lines its SKIP=
// option passes over.
int open_table_data_file(int INUNIT, int IOUT, std::string_view label) {
    rt::FixedText line(utl::LINE_LENGTH);
    if (utl::read_line(INUNIT, IOUT, line, "UTL_READBLOCKTABLE") != 0)
        table_error(IOUT, "A line naming a data file is missing", label);
    int icol = 1;
    const std::string name = next_word(line, icol);
    const std::string second = next_word(line, icol);
    int nskip = 0;
    if (rt::to_upper(second).starts_with("SKIP=")) nskip = option_integer(IOUT, rt::to_upper(second), 5, label);
    const int unit = open_data_file(name);
    if (unit < 0) {
        rt::write(IOUT, "(/,1X,'*** ERROR: Can''t open file \"',A,'\"',/,1X,'-- STOP EXECUTION (UTL_READBLOCKTABLE)')",
                  name);
        UTL_STOP();
    }
    std::string skipped;
    for (int s = 0; s < nskip; ++s) {
        if (utl::read_whole_line(unit, IOUT, skipped, "UTL_READBLOCKTABLE") != 0)
            table_error(IOUT, "Data file \"" + name + "\" ends within the lines to skip", label);
    }
    return unit;
}

}  // namespace

// Reads the options line first, then the labels, then the rows. Rows come inline, or with
// DATAFILES=n each file-name line is read and its rows taken from that file. NROW limits the
// total: with NROW=10 and a first file holding 6 rows, the second file gives at most 4. Errors
// counted while reading rows stop the run at the end.
void UTL_READBLOCKTABLE(int NDEFAULT, std::string_view LABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                        int IOUT, std::string_view KEYITEM, KeyListRef& HEAD, KeyListRef& TAIL, int& NENTRIES) {
    const std::string_view label = rt::trim_right(LABEL);
    const rt::FixedText key(kWordLength, KEYITEM);
    int nerr = 0;

    const TableOptions options = read_table_options(INUNIT, IOUT, label, nerr);
    std::vector<rt::FixedText> labels = options.columnlabels
                                            ? read_column_labels(INUNIT, IOUT, label, options.ncol)
                                            : default_column_labels(NDEFAULT, DEFCOLS, IOUT, label, options.ncol);
    int keycol = 0, groupcol = 0;
    find_key_and_group_columns(IOUT, label, key, options.groupname, labels, keycol, groupcol);

    // The rows.
    const int n0 = NENTRIES;
    auto read_rows = [&](int unit) {
        bool end = false;
        // Row reading stops once NROW rows have been added, or at the end or a read failure of the
        // unit.
        while (NENTRIES - n0 < options.nrow && !end)
            UTL_READTABLEROW(unit, IOUT, nerr, end, key.view(), keycol, labels, options.groupname.view(), groupcol,
                             HEAD, TAIL, NENTRIES);
    };
    if (options.ndatafiles <= 0) {
        read_rows(INUNIT);
    } else {
        for (int f = 1; f <= options.ndatafiles && NENTRIES - n0 < options.nrow; ++f) {
            const int unit = open_table_data_file(INUNIT, IOUT, label);
            read_rows(unit);
            rt::close(unit);
        }
    }

    if (nerr >= 1) {
        rt::write(IOUT, "(/,1X,I6,' Errors found -- STOP EXECUTION (UTL_READBLOCKTABLE)')", nerr);
        UTL_STOP();
    }
}

// Each line up to "END label" names a file that must contain a BEGIN block with the same label.
// That block is read with REQUIRED set, and its entries are added to the same list. An END line
// with another label stops the run.
void UTL_READBLOCKFILES(int NDEFAULT, std::string_view LABEL, std::span<const rt::FixedText> DEFCOLS, int INUNIT,
                        int IOUT, std::string_view KEYITEM, KeyListRef& HEAD, KeyListRef& TAIL, int& NENTRIES,
                        rt::FixedText& LINE) {
    for (;;) {
        LINE = UTL_NEXTLINE(INUNIT, IOUT);
        const std::vector<std::string> words = leading_words(LINE, 2);
        if (upper40(words[0]) == "END") {
            if (upper40(words[1]) == LABEL) return;
            end_label_mismatch(IOUT, LABEL, LINE, "UTL_READBLOCKFILES");
        }
        const std::string& name = words[0];
        if (!rt::file_exists(name)) {
            rt::write(IOUT,
                      "(/,1X,'*** ERROR: File \"',A,'\" does not exist',/,1X,'-- STOP EXECUTION (UTL_READBLOCKFILES)')",
                      name);
            UTL_STOP();
        }
        rt::FileInquiry inquiry;
        // The check for an already connected file comes before the open, so a file that is already
        // open is reported instead of being connected a second time.
        if (rt::inquire_file(name, inquiry) == 0 && inquiry.opened) {
            rt::write(IOUT,
                      "(/,1X,'*** Error opening file \"',A,'\" ',/,1X,'File is already open -- STOP EXECUTION "
                      "(UTL_READBLOCKFILES)')",
                      name);
            UTL_STOP();
        }
        const int unit = open_data_file(name);
        if (unit < 0) {
            rt::write(IOUT, "(/,1X,'*** Error opening file \"',A,'\" ',/,1X,'-- STOP EXECUTION (UTL_READBLOCKFILES)')",
                      name);
            UTL_STOP();
        }
        // The data file stays connected to the end of the run. A stop leaves it named.
        std::string before = std::exchange(data_file_being_read, name);
        UTL_READBLOCK(NDEFAULT, LABEL, DEFCOLS, unit, IOUT, KEYITEM, true, HEAD, TAIL, NENTRIES);
        data_file_being_read = std::move(before);
    }
}

// Empty when no FILES block is being read.
std::string_view utl::readblock_data_file() { return data_file_being_read; }

// Clears the shared line buffer and the data file name.
void reset_readblock_module() {
    LINEBUF.blank();
    data_file_being_read.clear();
}
