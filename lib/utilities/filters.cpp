/*
 * Fetches values by keyword from a chain of key lists into caller variables or arrays. Single
 * filters go through single_list, which checks the list number and picks the list, and then
 * through filter_value. filter_value walks every node of that list, so the last matching node
 * decides; it warns on each bad conversion and stops when the last one failed. List filters go
 * through filter_lists, which maps list d to element ISTART + (d - LSTART) and hands each matching
 * node to a per-type action. Message formats are assembled from the Member of each type, and
 * failed conversions are remembered in the module-level filter_module.
 */
#include "utilities/filters.h"

#include <algorithm>
#include <string>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// What a filter member says about its type in its messages.
struct Member {
    std::string_view single;  // name of the single filter
    std::string_view list;    // name of the list filter
    std::string_view type;    // "a DOUBLE PRECISION", ...
    bool closing_slash;       // the logical messages end with one more record
};

// failed_slot tells these apart by address, so every caller must pass these objects themselves and
// never copies of them.
constexpr Member kText{"UTL_FILTER_C", "UTL_FILTERLIST_C", "a CHARACTER", false};
constexpr Member kDouble{"UTL_FILTER_D", "UTL_FILTERLIST_D", "a DOUBLE PRECISION", false};
constexpr Member kInteger{"UTL_FILTER_I", "UTL_FILTERLIST_I", "an INTEGER", false};
constexpr Member kLogical{"UTL_FILTER_L", "UTL_FILTERLIST_L", "a LOGICAL", true};
constexpr Member kReal{"UTL_FILTER_R", "UTL_FILTERLIST_R", "a REAL", false};

// The keyword and value of the last failed conversion of each single filter.
struct FailedConversion {
    rt::FixedText keyword{KEYWORD_LENGTH};
    rt::FixedText value{KEYVALUE40_LENGTH};
};
struct FilterModule {
    FailedConversion d, i, l, r;
};
// Shared by every call of the single filters of a type; reset_filters_module restores it for
// tests.
FilterModule filter_module;

// Anything other than kDouble, kInteger and kLogical lands in the r slot; UTL_FILTER_C never calls
// this.
FailedConversion& failed_slot(const Member& m) {
    if (&m == &kDouble) return filter_module.d;
    if (&m == &kInteger) return filter_module.i;
    if (&m == &kLogical) return filter_module.l;
    return filter_module.r;
}

std::string programmer_error_format(const Member& m) {
    return "(/,1X,'*** PROGRAMMER ERROR: LIST exceeds number of lists ',/,1X,'-- STOP EXECUTION (" +
           std::string(m.single) + ")')";
}

// The warning, closing error and list error share one text; `head` is "*** WARNING" or
// "*** ERROR", `tail` the routine part after the type.
std::string conversion_format(std::string_view head, const Member& m, std::string_view tail, bool slash) {
    std::string f = "(/,1X,'";
    f += head;
    // Inside the quoted literal, the doubled apostrophe prints as one.
    f += ": For keyword \"',A,'\" the value \"',A,'\"',/,1X,' can''t be interpreted as ";
    f += m.type;
    f += "',' -- ";
    f += tail;
    f += "')";
    // With slash, ",/" goes just before the closing parenthesis, so the text ends
    // "...(UTL_FILTER_L)',/)" and the logical messages get one more record.
    if (slash) f.insert(f.size() - 1, ",/");
    return f;
}

std::string single_message(std::string_view head, const Member& m) {
    // The tail is the routine name in parentheses, for example "(UTL_FILTER_D)".
    std::string tail(1, '(');
    tail += m.single;
    tail += ')';
    return conversion_format(head, m, tail, m.closing_slash);
}

std::string list_message(const Member& m) {
    return conversion_format("*** ERROR", m, "STOP EXECUTION (" + std::string(m.list) + ")", false);
}

// The caller's keyword in upper case, 40 characters (stops when it is longer).
rt::FixedText upper_keyword(std::string_view keyword) {
    rt::FixedText upper(KEYWORD_LENGTH);
    UTL_CASE(keyword, upper);
    return upper;
}

int count_lists(const KeyListRef& head) {
    int n = 0;
    for (const KEYLIST* l = head.get(); l; l = l->NEXTLIST.get()) ++n;
    return n;
}

const KEYLIST* list_number(const KeyListRef& head, int number) {
    const KEYLIST* l = head.get();
    // Steps number-1 links, so a number of 1 or below gives the head. A number beyond the chain
    // gives null, which is why callers compare with count_lists first.
    for (int i = 1; l && i < number; ++i) l = l->NEXTLIST.get();
    return l;
}

// Absent, negative, 0 and 1 all give 1; 3 gives 3.
int first_or_one(const std::optional<int>& n) { return n && *n >= 2 ? *n : 1; }

// Conversions of the first 40 characters of a value; false when it does not convert, when it
// is not a finite number, or when a '/' comes before it.
template <class T>
bool to_number(const KEYNODE& node, T& val) {
    // Reading into a copy leaves val untouched when the read fails, so a bad value keeps the
    // caller's default or an earlier good value.
    T x = val;
    if (rt::try_read_list_row(node.VALUE40.view(), x) != 0) return false;
    val = x;
    return true;
}

bool to_logical(const KEYNODE& node, bool& val) {
    // Upper-cased and compared blank-padded, so "yes" and "Yes   " both give true; any other word
    // returns false without writing val.
    const std::string word = rt::to_upper(node.VALUE40.view());
    for (std::string_view t : {"TRUE", "T", "YES", "Y"}) {
        if (rt::equal_padded(word, t)) {
            val = true;
            return true;
        }
    }
    for (std::string_view f : {"FALSE", "F", "NO", "N"}) {
        if (rt::equal_padded(word, f)) {
            val = false;
            return true;
        }
    }
    return false;
}

// These overloads let filter_value and filter_list_numbers pick the conversion from the type of
// the target.
bool convert(const KEYNODE& node, double& v) { return to_number(node, v); }
bool convert(const KEYNODE& node, int& v) { return to_number(node, v); }
bool convert(const KEYNODE& node, float& v) { return to_number(node, v); }
bool convert(const KEYNODE& node, bool& v) { return to_logical(node, v); }

// The list that a single filter reads; stops with the programmer error when the chain is
// shorter.
const KEYLIST& single_list(int& IERR, const KeyListRef& HEAD, int unit, const std::optional<int>& LIST,
                           const Member& m) {
    // IERR is cleared up front, so a call that returns leaves it 0 unless a later step sets it.
    IERR = 0;
    const int l = first_or_one(LIST);
    // A LIST of 3 on a two-list chain writes the programmer error to `unit` and stops, with IERR =
    // 1 set first. UTL_FILTER_C passes rt::SCREEN here and the other single filters pass IOUT.
    if (l > count_lists(HEAD)) {
        rt::write(unit, programmer_error_format(m));
        IERR = 1;
        UTL_STOP();
    }
    // Not null: l lies between 1 and the length of the chain.
    return *list_number(HEAD, l);
}

template <class T>
void filter_value(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, T& VAL,
                  const std::optional<int>& LIST, const Member& m) {
    const KEYLIST& list = single_list(IERR, HEAD, IOUT, LIST, m);
    const rt::FixedText keyword = upper_keyword(KEYWORD);
    FailedConversion& failed = failed_slot(m);
    for (const KEYNODE* n = list.FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
        if (!(n->KEYWORD == keyword)) continue;
        if (convert(*n, VAL)) {
            IERR = 0;
            // A later good value resets IERR to 0 and so clears an earlier failure; only a failure
            // in the last matching node reaches the stop below.
            continue;
        }
        if (VERBOSE > 0) {
            // The logical warning names the keyword as the caller spelled it.
            const std::string_view named = &m == &kLogical ? rt::trim(KEYWORD) : n->KEYWORD.trimmed();
            rt::write(IOUT, single_message("*** WARNING", m), named, n->VALUE40.trimmed());
        }
        IERR = 2;
        // Saved in the slot of this type in filter_module, so the closing error can name the last
        // failure.
        failed.keyword = n->KEYWORD;
        failed.value = n->VALUE40;
    }
    if (IERR == 2) {
        rt::write(IOUT, single_message("*** ERROR", m), failed.keyword.trimmed(), failed.value.trimmed());
        UTL_STOP();
    }
}

// The walk of the list filters: for each list used, `take` gets the element index (0-based)
// and each matching node.
template <class Take>
void filter_lists(const KeyListRef& HEAD, std::string_view KEYWORD, int NDIM, std::size_t size, int& NLEFT,
                  const std::optional<int>& ISTART, const std::optional<int>& LSTART, Take take) {
    // NLEFT stays 0 unless the elements run out before the lists do.
    NLEFT = 0;
    const int s = first_or_one(ISTART);
    const int f = first_or_one(LSTART);
    const int n = count_lists(HEAD);
    const rt::FixedText keyword = upper_keyword(KEYWORD);
    // The elements used are the fewer of NDIM and the span size, so an NDIM larger than the array
    // never indexes past its end.
    const long long ndim = std::min<long long>(NDIM, static_cast<long long>(size));
    // When LSTART is beyond the chain, list is null and nothing is read.
    const KEYLIST* list = list_number(HEAD, f);
    for (int d = f; d <= n && list; ++d, list = list->NEXTLIST.get()) {
        // With ISTART 2, LSTART 3, five lists and NDIM 4, lists 3, 4 and 5 go to elements 2, 3 and
        // 4 (indices 1, 2 and 3).
        const long long k = static_cast<long long>(s) + (d - f);
        if (k > ndim) {
            NLEFT = n - d;
            return;
        }
        for (const KEYNODE* node = list->FIRSTNODE.get(); node; node = node->NEXTNODE.get())
            if (node->KEYWORD == keyword) take(static_cast<std::size_t>(k - 1), *node);
    }
}

template <class T>
void filter_list_numbers(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                         std::span<T> VALS, int& NLEFT, const std::optional<int>& ISTART,
                         const std::optional<int>& LSTART, const Member& m) {
    // A failed conversion leaves the element as it was, writes an error line, adds 1 to NERR, and
    // lets the walk go on.
    filter_lists(HEAD, KEYWORD, NDIM, VALS.size(), NLEFT, ISTART, LSTART, [&](std::size_t k, const KEYNODE& node) {
        if (convert(node, VALS[k])) return;
        rt::write(IOUT, list_message(m), node.KEYWORD.trimmed(), node.VALUE40.trimmed());
        ++NERR;
    });
}

}  // namespace

void UTL_FILTER_C(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, rt::FixedText& VAL,
                  std::optional<int> LIST) {
    (void)IOUT;
    const KEYLIST& list = single_list(IERR, HEAD, rt::SCREEN, LIST, kText);
    const rt::FixedText keyword = upper_keyword(KEYWORD);
    for (const KEYNODE* n = list.FIRSTNODE.get(); n; n = n->NEXTNODE.get())
        if (n->KEYWORD == keyword) VAL = rt::trim_right(n->VALUE);
}

void UTL_FILTER_D(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, double& VAL,
                  std::optional<int> LIST) {
    filter_value(IERR, HEAD, IOUT, KEYWORD, VAL, LIST, kDouble);
}

void UTL_FILTER_I(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int& VAL,
                  std::optional<int> LIST) {
    filter_value(IERR, HEAD, IOUT, KEYWORD, VAL, LIST, kInteger);
}

void UTL_FILTER_L(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, bool& VAL,
                  std::optional<int> LIST) {
    filter_value(IERR, HEAD, IOUT, KEYWORD, VAL, LIST, kLogical);
}

void UTL_FILTER_R(int& IERR, const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, float& VAL,
                  std::optional<int> LIST) {
    filter_value(IERR, HEAD, IOUT, KEYWORD, VAL, LIST, kReal);
}

void UTL_FILTERLIST_C(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<rt::FixedText> VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    (void)IOUT;
    (void)NERR;
    filter_lists(HEAD, KEYWORD, NDIM, VALS.size(), NLEFT, ISTART, LSTART,
                 [&](std::size_t k, const KEYNODE& node) { VALS[k] = rt::trim_right(node.VALUE); });
}

void UTL_FILTERLIST_D(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<double> VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    filter_list_numbers(HEAD, IOUT, KEYWORD, NDIM, NERR, VALS, NLEFT, ISTART, LSTART, kDouble);
}

void UTL_FILTERLIST_I(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<int> VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    filter_list_numbers(HEAD, IOUT, KEYWORD, NDIM, NERR, VALS, NLEFT, ISTART, LSTART, kInteger);
}

void UTL_FILTERLIST_R(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<float> VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    filter_list_numbers(HEAD, IOUT, KEYWORD, NDIM, NERR, VALS, NLEFT, ISTART, LSTART, kReal);
}

void UTL_FILTERLIST_L(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::span<bool> VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    (void)IOUT;
    (void)NERR;
    filter_lists(HEAD, KEYWORD, NDIM, VALS.size(), NLEFT, ISTART, LSTART,
                 [&](std::size_t k, const KEYNODE& node) { (void)to_logical(node, VALS[k]); });
}

void UTL_FILTERLIST_L(const KeyListRef& HEAD, int IOUT, std::string_view KEYWORD, int NDIM, int& NERR,
                      std::vector<bool>& VALS, int& NLEFT, std::optional<int> ISTART, std::optional<int> LSTART) {
    (void)IOUT;
    (void)NERR;
    filter_lists(HEAD, KEYWORD, NDIM, VALS.size(), NLEFT, ISTART, LSTART, [&](std::size_t k, const KEYNODE& node) {
        // Elements of std::vector<bool> are proxies, so the value goes through a plain bool and is
        // written back only when the word is a logical word.
        bool v = VALS[k];
        if (to_logical(node, v)) VALS[k] = v;
    });
}

// Clears the saved keyword and value of every slot.
void reset_filters_module() { filter_module = FilterModule{}; }
