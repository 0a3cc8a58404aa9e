// The equation language: the module's data, the helpers over texts and the work item table that
// the parser, the evaluator and the linear coefficients share, and the store of installed equations.
#include "equations/equations.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "runtime/io.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/text.h"
#include "utilities/words.h"

#include "equations/equations_internal.h"

using namespace equations_internal;

// Holds the state that every routine of the module shares: the equation store, the work text, the
// message header and the work item table.
EquationsModule EQUATIONS;

namespace equations_internal {

// ---- texts ----

std::string_view trim_right(std::string_view s) { return rt::trim_right(s); }

// An item as the table keeps it: cut to 25 characters, without trailing blanks.
std::string as_item(std::string_view s) {
    // The cut comes before the trim, so trailing blanks inside the first EQN_ITEM_LENGTH
    // characters go too; a shorter text is only right-trimmed, so "abc  " gives "abc".
    return std::string(trim_right(s.substr(0, std::min(s.size(), EQN_ITEM_LENGTH))));
}

// Only A to Z change; any other byte, including the one-byte relational codes, passes through
// unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A linear search of EQN_OPERATORS; the tokenizer and the item tests below all rest on this one
// membership test.
bool is_operator_char(char c) {
    return std::find(EQN_OPERATORS.begin(), EQN_OPERATORS.end(), c) != EQN_OPERATORS.end();
}

// A one-character item that is an operator of the table (parentheses included).
bool is_operator_item(std::string_view item) { return item.size() == 1 && is_operator_char(item[0]); }
// A relational or logical code.
bool is_relational_item(std::string_view item) { return item.size() == 1 && item[0] >= 14 && item[0] <= 21; }
// "+", "-", "*", "/", "^" or a relational or logical code.
bool is_binary_item(std::string_view item) {
    return item == "+" || item == "-" || item == "*" || item == "/" || item == "^" || is_relational_item(item);
}
// A prefix test, so a start item matches whatever function number follows the prefix; function_of
// reads that number.
bool is_start(std::string_view item) { return item.substr(0, kStart.size()) == kStart; }
bool is_finish(std::string_view item) { return item == kFinish; }
// Start and finish items share the "~#" prefix, so this one test catches either kind of marker.
bool is_marker(std::string_view item) { return item.substr(0, 2) == "~#"; }

// The function number is appended as decimal text after the prefix, for example 12 gives the
// prefix followed by "12".
std::string start_item(int function) { return std::string(kStart) + std::to_string(function); }

// The function number of a start item; 0 when it does not read.
int function_of(std::string_view item) {
    // The text after the prefix is read as an integer; if that read fails the result is 0, which
    // matches no function number.
    int number = 0, ierr = 0;
    UTL_CHR2INT(ierr, item.substr(kStart.size()), number);
    return ierr == 0 ? number : 0;
}

// A value item: anything but parentheses, function markers, operators and commas.
bool is_value_item(std::string_view item) { return !is_operator_item(item) && !is_marker(item) && item != ","; }

// The message buffer: the pending header, a blank, and the text.
void message(std::string_view text) { MSGBUFFER = M.HEADER + " " + std::string(text); }

// For example, words "Error in equation" and name " q1 " give Error in equation "q1":. Anything
// past 80 characters is cut, which can drop the closing quote and colon.
void set_header(std::string_view words, std::string_view name) {
    M.HEADER = std::string(words) + " \"" + std::string(rt::trim(name)) + "\":";
    if (M.HEADER.size() > 80) M.HEADER.resize(80);
}

// Every slot up to EQN_MAXITEMS is reset, not only the first NITEM, so no text, type, depth or
// deletion mark survives into the next parse. Logicals default to true.
void clear_table() {
    T.NITEM = 0;
    for (int i = 0; i < EQN_MAXITEMS; ++i) {
        T.TEXT[i].clear();
        T.TYPE[i] = 0;
        T.VALUE[i] = 0.0;
        T.LVALUE[i] = true;
        T.DEPTH[i] = 0;
        T.DELETED[i] = false;
    }
}

// 1-based access to the work items.
std::string& item(int i) { return T.TEXT[static_cast<std::size_t>(i - 1)]; }

// Deletes items first..last (1-based): marks them, then closes the gap.
void erase_items(int first, int last) {
    // Marking the range and compacting once keeps a range delete to one pass. Later items shift
    // down by last-first+1, so callers must re-read positions afterwards.
    for (int i = first; i <= last; ++i) T.DELETED[static_cast<std::size_t>(i - 1)] = true;
    EQN_COMPACT_ITEMS();
}

}  // namespace equations_internal

// Returns the module to its starting state; shrink_to_fit gives the store's memory back as well as
// emptying it.
void reset_equations_module() {
    M.NEQ = 0;
    M.EQN_EQUATION.clear();
    M.EQN_EQUATION.shrink_to_fit();
    M.WORKTEXT.clear();
    M.HEADER.clear();
    clear_table();
}

// ======================================================================================
// Store and installation
// ======================================================================================

void EQN_INI(int& IFAIL, int NEQ) {
    // The header is set directly because there is no equation name to show here.
    M.HEADER = "Error in subroutine EQN_INI:";
    IFAIL = 0;
    // A negative count fails before the live store is touched; zero is accepted and leaves an
    // empty store.
    if (NEQ < 0) {
        message("attempt to initialise with negative number of equations.");
        IFAIL = 1;
        return;
    }
    // A live store is freed first.
    EQN_DEALLOCATE();
    try {
        // Each record is value-initialised; a record whose NITEMS is 0 counts as not installed in
        // EQN_INI_INSTALL, EQN_GETNAME and EQN_EVALUATE.
        M.EQN_EQUATION.assign(static_cast<std::size_t>(NEQ), EQN_RECORD{});
    } catch (const std::bad_alloc&) {
        // After a failed allocation the store is empty and NEQ is still 0 from EQN_DEALLOCATE.
        M.EQN_EQUATION.clear();
        message("cannot allocate sufficient memory to continue.");
        IFAIL = 1;
        return;
    }
    M.NEQ = NEQ;
    clear_table();
}

void EQN_INI_INSTALL(int& IFAIL, int IEQN, std::string_view EQNAME, std::string_view EQTEXT) {
    M.HEADER = "Error in subroutine EQN_INI_INSTALL:";
    IFAIL = 0;
    // IEQN is 1-based. The upper bound is tested first, so with an empty store any IEQN of 1 or
    // more gets the too-large message.
    if (IEQN > M.NEQ) {
        message("equation number is greater than the number of allocated equations.");
        IFAIL = 1;
        return;
    }
    if (IEQN < 1) {
        message("the provided equation number is less than 1.");
        IFAIL = 1;
        return;
    }
    // A slot that already holds items is refused with -1 rather than 1, so a caller can tell a
    // reused number from other failures.
    if (M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)].NITEMS != 0) {
        rt::FixedText number(5);
        UTL_I2A(IEQN, number);
        message("the number \"" + std::string(number.trimmed()) + "\" has already been allocated to another equation.");
        IFAIL = -1;
        return;
    }
    // The parse leaves the items in the work table, and they are copied into the store only after
    // it succeeds.
    EQN_PARSE(IFAIL, EQNAME, EQTEXT);
    if (IFAIL != 0) return;
    EQN_STORE_ITEMS(IFAIL, EQNAME, IEQN);
    if (IFAIL != 0) {
        // EQN_PARSE replaced the header with the equation's own header, so it is set back before
        // this message.
        M.HEADER = "Error in subroutine EQN_INI_INSTALL:";
        message("cannot allocate sufficient memory to store equations.");
    }
}

// Packs the items into one string with 1-based start offsets. For example, items "a", "+", "bc"
// give ITEMCHARS "a+bc", ITEMSTART 1, 2, 3 and NCHARS 4. IEQN is not range-checked here.
void EQN_STORE_ITEMS(int& IFAIL, std::string_view EQNAME, int IEQN) {
    IFAIL = 0;
    EQN_RECORD& e = M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)];
    int nchars = 0;
    for (int i = 1; i <= T.NITEM; ++i) nchars += static_cast<int>(item(i).size());
    try {
        std::vector<int> start(static_cast<std::size_t>(T.NITEM));
        std::string chars;
        chars.reserve(static_cast<std::size_t>(nchars));
        for (int i = 1; i <= T.NITEM; ++i) {
            start[static_cast<std::size_t>(i - 1)] = static_cast<int>(chars.size()) + 1;
            chars += item(i);
        }
        // The record's arrays are replaced only after both are built, so a failed allocation
        // leaves the record as it was.
        e.ITEMSTART = std::move(start);
        e.ITEMCHARS = std::move(chars);
    } catch (const std::bad_alloc&) {
        IFAIL = 1;
        return;
    }
    e.NAME = EQNAME;
    e.NCHARS = nchars;
    // Installed only once its items are stored.
    e.NITEMS = T.NITEM;
}

// Reverses EQN_STORE_ITEMS: item i is the slice from its start to the next start, and the last
// slice ends at NCHARS. No range or installed check is made here, so callers check IEQN first.
void EQN_LOAD_ITEMS(int IEQN, rt::FixedText& EQNAME) {
    const EQN_RECORD& e = M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)];
    T.NITEM = e.NITEMS;
    for (int i = 1; i <= e.NITEMS; ++i) {
        const int first = e.ITEMSTART[static_cast<std::size_t>(i - 1)];
        const int next = i < e.NITEMS ? e.ITEMSTART[static_cast<std::size_t>(i)] : e.NCHARS + 1;
        item(i) = e.ITEMCHARS.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(next - first));
    }
    EQNAME = e.NAME.view();
}

void EQN_GETNAME(int& IFAIL, int IEQN, rt::FixedText& EQNAME) {
    IFAIL = 0;
    // Here the message goes straight into the buffer, without the pending header.
    if (IEQN < 1 || IEQN > M.NEQ) {
        MSGBUFFER = "Error in call to subroutine EQN_GETNAME: IEQN argument is out of range.";
        IFAIL = 1;
        return;
    }
    const EQN_RECORD& e = M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)];
    if (e.NITEMS == 0) {
        MSGBUFFER = "Error in call to subroutine EQN_GETNAME: IEQN argument references an uninstalled equation.";
        IFAIL = 1;
        return;
    }
    EQNAME = e.NAME.view();
}

// Counts occurrences in the work table as it now stands, not in a stored equation, so a parse or
// load must come first. The name is lowered and cut as items are. IFAIL is always 0.
void EQN_COUNT_ITEM(int& IFAIL, int& NCOUNT, std::string_view ANAME) {
    IFAIL = 0;
    const std::string name = as_item(lower(ANAME));
    NCOUNT = 0;
    for (int i = 1; i <= T.NITEM; ++i)
        if (item(i) == name) ++NCOUNT;
}

// Frees only the store and its count; the work table and the header are left as they are.
void EQN_DEALLOCATE() {
    M.EQN_EQUATION.clear();
    M.EQN_EQUATION.shrink_to_fit();
    M.NEQ = 0;
}
