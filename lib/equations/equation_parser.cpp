// The equation language: the parser, from an equation's text to its list of items.
#include "equations/equations.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "runtime/decimal.h"
#include "runtime/io.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/text.h"
#include "utilities/words.h"

#include "equations/equations_internal.h"

using namespace equations_internal;

namespace equations_internal {

// ---- parsing, shared by the parser and the log-transform editing ----

// Checks the text and prepares the work text (steps up to the relational codes): empty, too
// long, unbalanced, "=". Returns false with the message in the buffer.
bool prepare_work_text(std::string_view EQTEXT) {
    const std::string_view text = rt::trim(EQTEXT);
    if (text.empty()) {
        message("equation is empty.");
        return false;
    }
    if (text.size() > EQN_TEXT_LENGTH) {
        message("equation is too long.");
        return false;
    }
    M.WORKTEXT = lower(text);
    int balance = 0;
    for (char c : M.WORKTEXT) balance += c == '(' ? 1 : (c == ')' ? -1 : 0);
    if (balance != 0) {
        message("unbalanced parentheses.");
        return false;
    }
    EQN_CODE_RELATIONALS();
    if (M.WORKTEXT.find('=') != std::string::npos) {
        message("illegal equation syntax.");
        return false;
    }
    return true;
}

// Appends the next item to the table; false with the too-many message at the 501st.
bool append_item(const std::string& it) {
    if (T.NITEM >= EQN_MAXITEMS) {
        message("to many items in expression.");
        return false;
    }
    item(++T.NITEM) = it;
    return true;
}

}  // namespace equations_internal

namespace {

// The item that closes the function whose start is at item `s` (its "(" removed): the ")"
// that brings the depth back to 0; 0 when there is none.
int closing_item(int s) {
    int depth = 1;
    for (int k = s + 1; k <= T.NITEM; ++k) {
        if (item(k) == "(") ++depth;
        if (item(k) == ")" && --depth == 0) return k;
    }
    return 0;
}

// Function calls: names before "(" become function starts, their "(" is removed and the ")"
// that closes each becomes a function end.
bool mark_functions() {
    if (T.NITEM <= 2) return true;
    for (int i = 2; i <= T.NITEM; ++i) {
        if (item(i) != "(") continue;
        const std::string& before = item(i - 1);
        if (is_binary_item(before) || before == "(") continue;
        const auto f = std::find(EQN_FUNCTIONS.begin(), EQN_FUNCTIONS.end(), before);
        if (f == EQN_FUNCTIONS.end()) {
            message("illegal function name  \"" + before + "\".");
            return false;
        }
        item(i - 1) = start_item(static_cast<int>(f - EQN_FUNCTIONS.begin()) + 1);
    }
    for (int s = 1; s <= T.NITEM; ++s) {
        if (!is_start(item(s))) continue;
        erase_items(s + 1, s + 1);
        const int close = closing_item(s);
        if (close == 0) {
            message("unbalanced parentheses.");
            return false;
        }
        item(close) = std::string(kFinish);
    }
    return true;
}

// Unary signs become calls of neg and pos.
bool convert_unary_signs() {
    for (int i = 1; i <= T.NITEM;) {
        const std::string& it = item(i);
        const bool sign = it == "-" || it == "+";
        const bool unary = sign && (i == 1 || is_start(item(i - 1)) || item(i - 1) == "(" || item(i - 1) == "," ||
                                    is_binary_item(item(i - 1)));
        if (!unary) {
            ++i;
            continue;
        }
        if (T.NITEM >= EQN_MAXITEMS) {
            message("to many items in expression.");
            return false;
        }
        int ifail = 0;
        EQN_UNARY_TO_FUNCTION(ifail, i, it == "-" ? 1 : 0);
        if (ifail != 0) {
            message("illegal equation syntax.");
            return false;
        }
        i = 1;
    }
    return true;
}

}  // namespace

// ======================================================================================
// Parser
// ======================================================================================

void EQN_CODE_RELATIONALS() {
    if (rt::trim(M.WORKTEXT).empty()) return;
    for (std::size_t k = 0; k < EQN_RELATIONALS.size(); ++k) {
        const std::string_view op = EQN_RELATIONALS[k];
        for (std::size_t at = M.WORKTEXT.find(op); at != std::string::npos; at = M.WORKTEXT.find(op, at + 1)) {
            M.WORKTEXT[at] = static_cast<char>(14 + k);
            for (std::size_t c = 1; c < op.size(); ++c) M.WORKTEXT[at + c] = ' ';
        }
    }
}

namespace {

// Cuts the next item off the work text and gives it whole, without trailing blanks and before
// it is cut to the item length: IEND 0 with the text, or -1 when the work text is blank.
void cut_next_item(int& IEND, std::string& ITEM) {
    ITEM.clear();
    IEND = 0;
    std::string& w = M.WORKTEXT;
    const auto left_adjust = [](std::size_t from) {
        std::string& text = M.WORKTEXT;
        text.erase(0, std::min(from, text.size()));
        const std::size_t first = text.find_first_not_of(' ');
        text.erase(0, first == std::string::npos ? text.size() : first);
    };
    left_adjust(0);
    if (w.empty()) {
        IEND = -1;
        return;
    }
    if (is_operator_char(w[0])) {
        ITEM = std::string(1, w[0]);
        left_adjust(1);
        if (ITEM == "*" && !w.empty() && w[0] == '*') {
            ITEM = "^";
            left_adjust(1);
        }
        return;
    }
    if (w[0] == ',') {
        ITEM = ",";
        left_adjust(1);
        return;
    }
    const std::size_t L = trim_right(w).size();
    for (std::size_t k = 2; k <= L; ++k) {
        const char c = w[k - 1];
        if (c == ',') {
            ITEM = trim_right(w.substr(0, k - 1));
            left_adjust(k - 1);
            return;
        }
        if (!is_operator_char(c)) continue;
        const char before = w[k - 2];
        if ((c == '+' || c == '-') && k >= 3 && k != L &&
            (before == 'e' || before == 'E' || before == 'd' || before == 'D')) {
            // Perhaps the sign of an exponent: the text up to the next operator or comma is read
            // as a number.
            std::size_t end = k;
            while (end < L && !is_operator_char(w[end]) && w[end] != ',') ++end;
            const std::string number = w.substr(0, end);
            rt::FixedText width(4);
            rt::write_internal(width, "(I4)", static_cast<int>(number.size()));
            double value = 0.0;
            if (rt::try_read_internal(number, "(f" + std::string(width.view()) + ".0)", value) == 0) {
                ITEM = trim_right(number);
                left_adjust(end);
                return;
            }
        }
        ITEM = trim_right(w.substr(0, k - 1));
        left_adjust(k - 1);
        return;
    }
    ITEM = trim_right(w);
    w.clear();
}

}  // namespace

namespace equations_internal {

// The next item for the table, cut to the item length. A name is cut, and so is a number
// that loses only the last digits of its fraction (or its point with the whole fraction) and
// keeps its value to a relative change below 10^-9; any other number that does not fit is
// refused rather than read as another value, also when only its cut text reads as a number.
// False with the message in the buffer.
bool take_next_item(int& IEND, std::string& ITEM) {
    std::string whole;
    cut_next_item(IEND, whole);
    ITEM = as_item(whole);
    if (IEND != 0 || rt::decimal::cut_keeps_value(whole, EQN_ITEM_LENGTH)) return true;
    int whole_fails = 0, cut_fails = 0;
    double value = 0.0;
    UTL_CHR2DBL(whole_fails, whole, value);
    UTL_CHR2DBL(cut_fails, ITEM, value);
    if (whole_fails != 0 && cut_fails != 0) return true;
    message("number \"" + whole + "\" is longer than 25 characters.");
    return false;
}

}  // namespace equations_internal

void EQN_NEXT_ITEM(int& IEND, std::string& ITEM) {
    std::string whole;
    cut_next_item(IEND, whole);
    ITEM = as_item(whole);
}

void EQN_UNARY_TO_FUNCTION(int& IFAIL, int IPOS, int ISIGN) {
    IFAIL = 0;
    // The rewrite adds an item: a full table, or a position that holds no item, is refused
    // before anything changes.
    if (T.NITEM >= EQN_MAXITEMS) {
        message("to many items in expression.");
        IFAIL = 1;
        return;
    }
    if (IPOS < 1 || IPOS > T.NITEM) {
        message("illegal equation syntax.");
        IFAIL = 1;
        return;
    }
    item(IPOS) = start_item(ISIGN == 1 ? kNeg : kPos);
    int depth = 0;
    struct Level {
        int depth;
        int caret;  // the "^" that opened it
    };
    std::vector<Level> levels;
    int end = 0;
    for (int j = IPOS + 1; j <= T.NITEM; ++j) {
        const std::string& it = item(j);
        if (it == "(" || is_start(it)) ++depth;
        if (it == ")" || is_finish(it)) --depth;
        if (it == "+" || it == "-") continue;
        if (j < T.NITEM && item(j + 1) == "^") {
            ++depth;
            levels.push_back({depth, j + 1});
            continue;
        }
        while (!levels.empty() && levels.back().depth == depth && levels.back().caret != j) {
            levels.pop_back();
            --depth;
        }
        if (depth < 0) break;
        if (depth == 0) {
            end = j;
            break;
        }
    }
    if (end == 0) {
        IFAIL = 1;
        return;
    }
    for (int k = T.NITEM; k > end; --k) {
        const std::size_t to = static_cast<std::size_t>(k), from = static_cast<std::size_t>(k - 1);
        T.TEXT[to] = T.TEXT[from];
        T.TYPE[to] = T.TYPE[from];
        T.VALUE[to] = T.VALUE[from];
        T.LVALUE[to] = T.LVALUE[from];
    }
    ++T.NITEM;
    item(end + 1) = std::string(kFinish);
}

void EQN_PARSE(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT) {
    set_header("Error in equation", EQNAME);
    IFAIL = 1;
    clear_table();
    if (!prepare_work_text(EQTEXT)) return;
    for (;;) {
        int iend = 0;
        std::string it;
        if (!take_next_item(iend, it)) return;
        if (iend != 0) break;
        if (!append_item(it)) return;
    }
    if (!mark_functions()) return;
    if (T.NITEM == 0 || is_binary_item(item(T.NITEM))) {
        message("illegal equation syntax.");
        return;
    }
    if (!convert_unary_signs()) return;
    IFAIL = 0;
}
