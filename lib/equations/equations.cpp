// The equation language: store, parser, evaluation and linear coefficients.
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

// Holds the module's shared state; the aliases M and T below point into it, and every routine in
// this file works through them.
EquationsModule EQUATIONS;

namespace {

// An alias for the whole module: the store, the work text and the header.
EquationsModule& M = EQUATIONS;
// An alias for the work table: parallel 0-based arrays TEXT, TYPE, VALUE, LVALUE, DEPTH and
// DELETED, with NITEM the number of slots in use.
EQN_ITEMTABLE_DATA& T = EQUATIONS.EQN_ITEMTABLE;

// A start item is this prefix followed by the function number; every end item is exactly kFinish,
// whatever function it closes.
constexpr std::string_view kStart = "~#str_";
constexpr std::string_view kFinish = "~#fin_";
// Function numbers are 1-based places in EQN_FUNCTIONS. In EQN_APPLY_FUNCTION, 15 is negation and
// 16 returns its argument unchanged, as the parser needs for unary signs.
constexpr int kNeg = 15;
constexpr int kPos = 16;
// Numbers 17 to 19 take comma-separated arguments and are reduced by reduce_min_max_mod;
// EQN_APPLY_FUNCTION has no case for them.
constexpr int kMin = 17;
constexpr int kMax = 18;
constexpr int kMod = 19;
// The value the linear-coefficient evaluation passes as "not assigned".
constexpr double kNotAssigned = -1e35;

// ---- texts ----

std::string_view trim_right(std::string_view s) { return rt::trim_right(s); }

// An item as the table keeps it: cut to 25 characters, without trailing blanks.
std::string as_item(std::string_view s) {
    // The cut is to EQN_ITEM_LENGTH and is applied before trimming, so blanks inside the kept part
    // are trimmed as well.
    return std::string(trim_right(s.substr(0, std::min(s.size(), EQN_ITEM_LENGTH))));
}

// Only ASCII capitals change, so the one-byte relational codes pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Membership in EQN_OPERATORS; the tokenizer, the depth pass and the operator search all use it.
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
// Matches on the prefix alone, so any function number after it is accepted.
bool is_start(std::string_view item) { return item.substr(0, kStart.size()) == kStart; }
bool is_finish(std::string_view item) { return item == kFinish; }
// Start and finish items both begin with "~#", so this test finds either.
bool is_marker(std::string_view item) { return item.substr(0, 2) == "~#"; }

// mark_functions passes the 1-based place of the name in EQN_FUNCTIONS, and convert_unary_signs
// passes kNeg or kPos.
std::string start_item(int function) { return std::string(kStart) + std::to_string(function); }

// The function number of a start item; 0 when it does not read.
int function_of(std::string_view item) {
    // Reads the digits after the prefix; a failed read yields 0, which matches no function.
    int number = 0, ierr = 0;
    UTL_CHR2INT(ierr, item.substr(kStart.size()), number);
    return ierr == 0 ? number : 0;
}

// A value item: anything but parentheses, function markers, operators and commas.
bool is_value_item(std::string_view item) { return !is_operator_item(item) && !is_marker(item) && item != ","; }

// The message buffer: the pending header, a blank, and the text.
void message(std::string_view text) { MSGBUFFER = M.HEADER + " " + std::string(text); }

// The name is trimmed and quoted, and the result is cut to 80 characters, which can drop the
// closing quote and colon.
void set_header(std::string_view words, std::string_view name) {
    M.HEADER = std::string(words) + " \"" + std::string(rt::trim(name)) + "\":";
    if (M.HEADER.size() > 80) M.HEADER.resize(80);
}

// Clears all EQN_MAXITEMS slots so that no stale text, type, depth or mark reaches the next parse;
// LVALUE starts true.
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
    // Items after last move down by last-first+1, so indices the caller held past the range are
    // off afterwards.
    for (int i = first; i <= last; ++i) T.DELETED[static_cast<std::size_t>(i - 1)] = true;
    EQN_COMPACT_ITEMS();
}

// ---- parsing, shared by the parser and the log-transform editing ----

// Checks the text and prepares the work text (steps up to the relational codes): empty, too
// long, unbalanced, "=". Returns false with the message in the buffer.
bool prepare_work_text(std::string_view EQTEXT) {
    // The length limit applies to the trimmed text, and the lowering comes before the balance
    // count and the relational coding, so both see lower-case text.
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
    // Only the net count is tested here; the order of the parentheses is left to closing_item and
    // the reduction.
    for (char c : M.WORKTEXT) balance += c == '(' ? 1 : (c == ')' ? -1 : 0);
    if (balance != 0) {
        message("unbalanced parentheses.");
        return false;
    }
    // The relational coding overwrites every character of each operator it matches, so any "="
    // still present belongs to no relational operator and is refused.
    EQN_CODE_RELATIONALS();
    if (M.WORKTEXT.find('=') != std::string::npos) {
        message("illegal equation syntax.");
        return false;
    }
    return true;
}

// Appends the next item to the table; false with the too-many message at the 501st.
bool append_item(const std::string& it) {
    // The limit is tested before the increment, so at most EQN_MAXITEMS items are stored.
    if (T.NITEM >= EQN_MAXITEMS) {
        message("to many items in expression.");
        return false;
    }
    item(++T.NITEM) = it;
    return true;
}

// The item that closes the function whose start is at item `s` (its "(" removed): the ")"
// that brings the depth back to 0; 0 when there is none.
int closing_item(int s) {
    // The depth starts at 1 because the function's own "(" is already gone. For example, after
    // start, a, (, b, ), ) the last ")" brings the depth to 0.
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
    // With fewer than three items there is nothing to mark; later checks deal with such tables.
    if (T.NITEM <= 2) return true;
    // In the first pass only the name is replaced; its "(" stays, so that in the second pass
    // closing_item still sees every call's parentheses. A "(" after a binary operator or another
    // "(" is plain grouping.
    for (int i = 2; i <= T.NITEM; ++i) {
        if (item(i) != "(") continue;
        const std::string& before = item(i - 1);
        if (is_binary_item(before) || before == "(") continue;
        // Any other item before "(" must be a function name, so a number or variable there, as in
        // 2(x), is refused by name.
        const auto f = std::find(EQN_FUNCTIONS.begin(), EQN_FUNCTIONS.end(), before);
        if (f == EQN_FUNCTIONS.end()) {
            message("illegal function name  \"" + before + "\".");
            return false;
        }
        // The number given is the name's 1-based place in EQN_FUNCTIONS.
        item(i - 1) = start_item(static_cast<int>(f - EQN_FUNCTIONS.begin()) + 1);
    }
    // The second pass goes left to right, so an outer call is closed while its inner calls still
    // have their "(", and the depth count pairs each inner "(" with its own ")".
    for (int s = 1; s <= T.NITEM; ++s) {
        if (!is_start(item(s))) continue;
        // Removing the "(" shifts the later items down by one, so closing_item searches the table
        // as shortened.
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
    // A sign is unary at the start, or after a function start, "(", "," or a binary operator; in
    // 2*-x the "-" follows "*". Each rewrite adds one item, which is why a full table is refused
    // first.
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
        // ISIGN 1 asks for neg; any other value gives pos.
        EQN_UNARY_TO_FUNCTION(ifail, i, it == "-" ? 1 : 0);
        if (ifail != 0) {
            message("illegal equation syntax.");
            return false;
        }
        // The scan restarts from the first item after each rewrite because the inserted end item
        // shifts positions; it stops once no unary sign is left.
        i = 1;
    }
    return true;
}

// ---- evaluation ----

void compute_depths() {
    // The depth counts open parentheses and starts, from 1. Operators get their depth, values get
    // -1 for a number and -2 for a logical, and parentheses and markers keep their old entry. For
    // a*(b+c), "*" is at 1 and "+" at 2.
    int counter = 1;
    for (int i = 1; i <= T.NITEM; ++i) {
        const std::string& it = item(i);
        if (it == "(" || is_start(it)) {
            ++counter;
        } else if (it == ")" || is_finish(it)) {
            --counter;
        } else if (is_operator_item(it)) {
            T.DEPTH[static_cast<std::size_t>(i - 1)] = counter;
        } else {
            T.DEPTH[static_cast<std::size_t>(i - 1)] = T.TYPE[static_cast<std::size_t>(i - 1)] == 0 ? -1 : -2;
        }
    }
}

// The item at i becomes the number `value` (its text blanked). A value that is not finite is
// refused here, where it is computed: an overflow could otherwise come back finite and wrong
// from a later step (1/(1e300*1e300) is 0, a comparison gives a logical).
[[nodiscard]] bool set_number(int i, double value) {
    if (!std::isfinite(value)) {
        message("result is not a finite number.");
        return false;
    }
    // The text is blanked so the slot reads as a value: an empty item is neither an operator, a
    // marker nor a comma.
    item(i).clear();
    T.TYPE[static_cast<std::size_t>(i - 1)] = 0;
    T.VALUE[static_cast<std::size_t>(i - 1)] = value;
    return true;
}

// A truth value needs no finiteness check; the slot's numeric VALUE is left as it was.
void set_logical(int i, bool value) {
    item(i).clear();
    T.TYPE[static_cast<std::size_t>(i - 1)] = 1;
    T.LVALUE[static_cast<std::size_t>(i - 1)] = value;
}

// Every number that enters the reduction is finite, so that a result that is not finite can only
// come from a computation (where set_number refuses it). False with the message naming the item.
bool finite_value(const std::string& it, double value) {
    if (std::isfinite(value)) return true;
    message("value of \"" + it + "\" is not a finite number.");
    return false;
}

// 1-based readers of the parallel arrays, matching item().
int type_of(int i) { return T.TYPE[static_cast<std::size_t>(i - 1)]; }
double number_of(int i) { return T.VALUE[static_cast<std::size_t>(i - 1)]; }
bool logical_of(int i) { return T.LVALUE[static_cast<std::size_t>(i - 1)]; }

// The operator to reduce next: the highest depth first; at one depth the table order. A
// chain of one of "/", "*", "-", "+" is reduced from the left, so that a-b-c is (a-b)-c and
// a/b/c is (a/b)/c; powers and the relational and logical operators from the right.
int next_operator() {
    // Only items 2 to NITEM-1 are scanned, since an operator needs a neighbour on each side.
    int deepest = 0;
    for (int i = 2; i <= T.NITEM - 1; ++i)
        if (is_operator_item(item(i)) && item(i) != "(" && item(i) != ")")
            deepest = std::max(deepest, T.DEPTH[static_cast<std::size_t>(i - 1)]);
    for (int depth = deepest; depth >= 1; --depth) {
        // At one depth the operator kinds are tried in EQN_OPERATORS order, so that order sets
        // precedence: the first kind present at the deepest level is applied.
        for (char op : EQN_OPERATORS) {
            if (op == '(' || op == ')') continue;
            const bool from_left = op == '/' || op == '*' || op == '-' || op == '+';
            int found = 0;
            for (int i = 2; i <= T.NITEM - 1; ++i) {
                if (item(i).size() == 1 && item(i)[0] == op && T.DEPTH[static_cast<std::size_t>(i - 1)] == depth) {
                    found = i;
                    // For a left-associative kind the first occurrence is taken; for the others
                    // the loop runs on and keeps the last, so 2^3^2 reduces 3^2 first.
                    if (from_left) break;
                }
            }
            if (found != 0) return found;
        }
    }
    return 0;
}

// Applies the operator at item i to items i-1 and i+1.
bool apply_operator(int i) {
    // Both neighbours must be values of the same type; in 1+(2<3) the right side reduces to a
    // logical and the "+" is refused.
    const int a = i - 1, b = i + 1;
    const char op = item(i)[0];
    if (!is_value_item(item(a)) || !is_value_item(item(b)) || type_of(a) != type_of(b)) {
        message("number and/or logical value in unexpected location.");
        return false;
    }
    if (type_of(a) == 0) {
        const double x = number_of(a), y = number_of(b);
        switch (op) {
        case '^':
            // A negative base needs a whole exponent: (-2)^3 gives -8, while (-8)^(1/3) is
            // refused.
            if (x < 0.0 && y != std::nearbyint(y)) {
                message("negative number raised to fractional power.");
                return false;
            }
            // Zero to a negative power would be infinite and is reported as a division by zero;
            // 0^0 is 1, as pow gives.
            if (x == 0.0 && y < 0.0) {
                message("divide by zero.");
                return false;
            }
            if (!set_number(i, std::pow(x, y))) return false;
            break;
        case '/':
            if (y == 0.0) {
                message("divide by zero.");
                return false;
            }
            if (!set_number(i, x / y)) return false;
            break;
        case '*':
            if (!set_number(i, x * y)) return false;
            break;
        case '-':
            if (!set_number(i, x - y)) return false;
            break;
        case '+':
            if (!set_number(i, x + y)) return false;
            break;
        // Codes 14 to 19 compare two numbers and give a logical; codes 20 and 21 need two
        // logicals, and a number reaching them is refused.
        case 14: set_logical(i, x < y); break;
        case 15: set_logical(i, x <= y); break;
        case 16: set_logical(i, x == y); break;
        case 17: set_logical(i, x > y); break;
        case 18: set_logical(i, x >= y); break;
        case 19: set_logical(i, x != y); break;
        default: message("number occurs where logical value expected."); return false;
        }
    } else {
        const bool x = logical_of(a), y = logical_of(b);
        if (op == 20) {
            set_logical(i, x && y);
        } else if (op == 21) {
            set_logical(i, x || y);
        } else {
            message("logical value occurs where number expected.");
            return false;
        }
    }
    // The right operand is erased before the left so that b still points at it; the result sits in
    // the operator's slot, which then moves down to a.
    erase_items(b, b);
    erase_items(a, a);
    return true;
}

// Reduces min, max or mod whose start is at s and whose end is at e.
bool reduce_min_max_mod(int s, int e) {
    // An end item right after the start is a call with no arguments, as in max().
    const int function = function_of(item(s));
    if (e == s + 1) {
        message("illegal argument to max, min or mod function.");
        return false;
    }
    std::vector<double> args;
    // reduce_once calls this only when no operator item or further start lies between s and e, so
    // each non-comma item is one value.
    for (int k = s + 1; k < e; ++k) {
        if (item(k) == ",") continue;
        // A logical holds no number: its value slot keeps whatever an earlier pass left.
        if (type_of(k) != 0) {
            message("logical value occurs where number expected.");
            return false;
        }
        if (function == kMod) {
            // For mod, a zero second argument and any third argument are refused here; fewer than
            // two arguments is caught after the loop.
            if (args.size() == 1 && number_of(k) == 0.0) {
                message("second argument of mod function must not be zero.");
                return false;
            }
            if (args.size() == 2) {
                message("illegal argument to mod function.");
                return false;
            }
        }
        args.push_back(number_of(k));
    }
    double result;
    if (args.empty() || (function == kMod && args.size() < 2)) {
        message("illegal argument to max, min or mod function.");
        return false;
    }
    if (function == kMod) {
        // A truncated remainder, with the sign of the first argument: mod(-7,3) gives -7 -
        // 3*trunc(-2.33) = -7 + 6 = -1.
        result = args[0] - args[1] * std::trunc(args[0] / args[1]);
    } else {
        result = args[0];
        // The loop visits args[0] again, which leaves the result unchanged; max(3,7,5) gives 7.
        for (double x : args) result = function == kMin ? std::min(result, x) : std::max(result, x);
    }
    // The result replaces the start item, and everything through the end item is erased, so the
    // call collapses to one number.
    if (!set_number(s, result)) return false;
    erase_items(s + 1, e);
    return true;
}

// One pass of the reduction; `done` when one value is left.
bool reduce_once(bool& done, int& ITYPE, double& RVAL, bool& LVAL) {
    // With one item left, a number goes to RVAL with ITYPE still 0 as EQN_EVALUATE set it, and a
    // logical goes to LVAL with ITYPE 1.
    if (T.NITEM == 1) {
        if (!is_value_item(item(1))) {
            message("illegal expression.");
            return false;
        }
        if (type_of(1) == 0) {
            RVAL = number_of(1);
        } else {
            LVAL = logical_of(1);
            ITYPE = 1;
        }
        done = true;
        return true;
    }
    // Two items can never reduce to a single value.
    if (T.NITEM < 3) {
        message("illegal expression.");
        return false;
    }
    // Each call does one step, tried in a fixed order: parentheses round one value, then a
    // one-argument call, then min, max or mod, then one binary operator. The caller loops until
    // one value is left.
    for (int i = 1; i <= T.NITEM - 2; ++i) {
        // (v) becomes v; the ")" is erased first so the index of "(" still holds.
        if (item(i) == "(" && item(i + 2) == ")") {
            erase_items(i + 2, i + 2);
            erase_items(i, i);
            return true;
        }
    }
    for (int i = 1; i <= T.NITEM - 2; ++i) {
        // A start, one value and an end form a one-argument call, which EQN_APPLY_FUNCTION
        // computes.
        if (!is_start(item(i)) || !is_finish(item(i + 2))) continue;
        if (!is_value_item(item(i + 1))) {
            message("number and/or logical value in unexpected location.");
            return false;
        }
        if (type_of(i + 1) != 0) {
            message("logical value occurs where number expected.");
            return false;
        }
        double result = 0.0;
        int ifail = 0;
        EQN_APPLY_FUNCTION(ifail, item(i), number_of(i + 1), result);
        if (ifail != 0) {
            const std::string name =
                ifail >= 1 && ifail <= 19 ? std::string(EQN_FUNCTIONS[static_cast<std::size_t>(ifail - 1)]) : "";
            message("cannot evaluate \"" + name +
                    "\" function in expression because function argument is illegal or out of range.");
            return false;
        }
        // The result goes into the argument's slot, and then the end and start are erased, end
        // first.
        if (!set_number(i + 1, result)) return false;
        erase_items(i + 2, i + 2);
        erase_items(i, i);
        return true;
    }
    for (int s = 1; s <= T.NITEM; ++s) {
        if (!is_start(item(s))) continue;
        const int function = function_of(item(s));
        if (function != kMin && function != kMax && function != kMod) continue;
        // The call is ready only if no operator item and no nested start comes before its end, so
        // its arguments are already single values.
        for (int k = s + 1; k <= T.NITEM; ++k) {
            if (is_finish(item(k))) return reduce_min_max_mod(s, k);
            if (is_operator_item(item(k)) || is_start(item(k))) break;
        }
    }
    // Depths are recomputed each time because every reduction shifts and removes items.
    compute_depths();
    const int op = next_operator();
    // No operator with neighbours means the items cannot reduce further, as with two values side
    // by side.
    if (op == 0) {
        message("illegal expression.");
        return false;
    }
    return apply_operator(op);
}

// ---- linear coefficients ----

// The names of the parameters as the items cite them: lower case, cut to 25.
std::string cited_name(const rt::FixedText& name) { return as_item(lower(name.view())); }

// An exact match against the saved item texts, which the parser has already lowered and cut the
// way cited_name does.
bool cites(const std::vector<std::string>& items, const std::string& name) {
    return std::find(items.begin(), items.end(), name) != items.end();
}

}  // namespace

// Also empties the work text and header and clears the table, not only the store.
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
    // There is no equation name yet, so the header is fixed text.
    M.HEADER = "Error in subroutine EQN_INI:";
    IFAIL = 0;
    // A negative count is refused before the live store is freed; zero gives an empty store.
    if (NEQ < 0) {
        message("attempt to initialise with negative number of equations.");
        IFAIL = 1;
        return;
    }
    // A live store is freed first.
    EQN_DEALLOCATE();
    try {
        // The value-initialised records have NITEMS 0, which the install and lookup routines read
        // as not installed.
        M.EQN_EQUATION.assign(static_cast<std::size_t>(NEQ), EQN_RECORD{});
    } catch (const std::bad_alloc&) {
        M.EQN_EQUATION.clear();
        message("cannot allocate sufficient memory to continue.");
        IFAIL = 1;
        return;
    }
    // NEQ is set only after the allocation has succeeded.
    M.NEQ = NEQ;
    clear_table();
}

void EQN_INI_INSTALL(int& IFAIL, int IEQN, std::string_view EQNAME, std::string_view EQTEXT) {
    M.HEADER = "Error in subroutine EQN_INI_INSTALL:";
    IFAIL = 0;
    // Both bounds are checked before the slot is indexed; IEQN is 1-based.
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
    // A slot already in use gives -1, set apart from the other failures, which give 1.
    if (M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)].NITEMS != 0) {
        rt::FixedText number(5);
        UTL_I2A(IEQN, number);
        message("the number \"" + std::string(number.trimmed()) + "\" has already been allocated to another equation.");
        IFAIL = -1;
        return;
    }
    // The items stay in the work table after the parse and are stored only on success.
    EQN_PARSE(IFAIL, EQNAME, EQTEXT);
    if (IFAIL != 0) return;
    EQN_STORE_ITEMS(IFAIL, EQNAME, IEQN);
    if (IFAIL != 0) {
        // EQN_PARSE set the equation header, so the routine's own header is restored for this
        // message.
        M.HEADER = "Error in subroutine EQN_INI_INSTALL:";
        message("cannot allocate sufficient memory to store equations.");
    }
}

// Builds a single character string with 1-based starts, so "a", "+", "bc" give "a+bc", starts 1,
// 2, 3 and NCHARS 4; no bounds check on IEQN.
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
        // The arrays are moved in only after both are complete, so a failed allocation leaves the
        // record unchanged.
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

// Each item is the slice between its start and the next start, and the last ends at NCHARS. TYPE
// and VALUE are not set here; EQN_EVALUATE resets the types itself.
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
    // This message is set directly, without the pending header.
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

// Works on the current work table only; the name is lowered and cut like the parser's items, and
// IFAIL is always 0.
void EQN_COUNT_ITEM(int& IFAIL, int& NCOUNT, std::string_view ANAME) {
    IFAIL = 0;
    const std::string name = as_item(lower(ANAME));
    NCOUNT = 0;
    for (int i = 1; i <= T.NITEM; ++i)
        if (item(i) == name) ++NCOUNT;
}

// Leaves the work table and header untouched.
void EQN_DEALLOCATE() {
    M.EQN_EQUATION.clear();
    M.EQN_EQUATION.shrink_to_fit();
    M.NEQ = 0;
}

// ======================================================================================
// Parser
// ======================================================================================

void EQN_CODE_RELATIONALS() {
    // Each entry of EQN_RELATIONALS is replaced in place by the one byte 14 plus its index, with
    // blanks over its other characters, so the text keeps its length. The third entry becomes byte
    // 16. Earlier entries are coded first, so the order matters when one entry contains another.
    if (rt::trim(M.WORKTEXT).empty()) return;
    for (std::size_t k = 0; k < EQN_RELATIONALS.size(); ++k) {
        const std::string_view op = EQN_RELATIONALS[k];
        // The search resumes one past each match, and the replaced bytes no longer match op.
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
    // left_adjust drops `from` leading characters and then any blanks, so the work text starts at
    // the next item.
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
    // An operator character is an item on its own; "**" is read as the power "^".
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
    // Otherwise the item runs to the first comma or operator after its first character; L leaves
    // out trailing blanks.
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
        // A sign right after e or d, with at least two characters before it and something after
        // it, may belong to an exponent. 1.5e-3 stays whole, while rate-1 fails to read and splits
        // at the sign.
        if ((c == '+' || c == '-') && k >= 3 && k != L &&
            (before == 'e' || before == 'E' || before == 'd' || before == 'D')) {
            // Perhaps the sign of an exponent: the text up to the next operator or comma is read
            // as a number.
            std::size_t end = k;
            while (end < L && !is_operator_char(w[end]) && w[end] != ',') ++end;
            const std::string number = w.substr(0, end);
            // The read format's width is the candidate's length, 6 for 1.5e-3. A failed read falls
            // through to the ordinary split at the sign.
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
    // With no delimiter, the rest of the work text is the item, and the work text is emptied so
    // the next call reports the end.
    ITEM = trim_right(w);
    w.clear();
}

// The next item for the table, cut to the item length. A name is cut, but a number is refused
// when it does not fit, rather than read as another value: also when only its cut text reads
// as a number. False with the message in the buffer.
bool take_next_item(int& IEND, std::string& ITEM) {
    // The uncut text is kept to decide whether cutting would change a number.
    std::string whole;
    cut_next_item(IEND, whole);
    ITEM = as_item(whole);
    // The end of the text, and any item that fits, is returned as it is.
    if (IEND != 0 || whole.size() <= EQN_ITEM_LENGTH) return true;
    int whole_fails = 0, cut_fails = 0;
    double value = 0.0;
    UTL_CHR2DBL(whole_fails, whole, value);
    UTL_CHR2DBL(cut_fails, ITEM, value);
    // Only when neither the whole text nor its cut form reads as a number is the item taken as a
    // name and cut without a message. A 30-digit number is refused even though its 25-character
    // cut reads.
    if (whole_fails != 0 && cut_fails != 0) return true;
    message("number \"" + whole + "\" is longer than 25 characters.");
    return false;
}

}  // namespace

// The same cutting as take_next_item but without the length check, so an over-long number comes
// back cut and no message is set.
void EQN_NEXT_ITEM(int& IEND, std::string& ITEM) {
    std::string whole;
    cut_next_item(IEND, whole);
    ITEM = as_item(whole);
}

// The sign at IPOS becomes a neg or pos start, and an end item is inserted after its operand,
// which the scan below finds.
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
    // The operand ends where the depth returns to 0 at a value or closing item. Signs are skipped,
    // and a following "^" opens a level, so -2^2 becomes neg(2^2) while -a*b becomes neg(a)*b.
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
        // A closing item with no operand before it takes the depth below 0, as in (-); end stays 0
        // and the call fails.
        if (depth < 0) break;
        if (depth == 0) {
            end = j;
            break;
        }
    }
    // At this point the sign has already become a start item; the caller then abandons the parse.
    if (end == 0) {
        IFAIL = 1;
        return;
    }
    // The items after the operand move up one slot; because the arrays are 0-based, index k holds
    // item k+1.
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

// IFAIL starts at 1, so every early return reports failure. The steps run in a fixed order:
// functions are marked before the trailing-operator test, and unary signs are converted last
// because the sign test relies on the function starts.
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
    // An empty table, or one ending in a binary operator as in a+, is refused.
    if (T.NITEM == 0 || is_binary_item(item(T.NITEM))) {
        message("illegal equation syntax.");
        return;
    }
    if (!convert_unary_signs()) return;
    IFAIL = 0;
}

// ======================================================================================
// Evaluation
// ======================================================================================

void EQN_EVALUATE(int& IFAIL, int IEQN, int NVAR, std::span<const rt::FixedText> VARNAME,
                  std::span<const double> VARVAL, int& ITYPE, double& RVAL, bool& LVAL, std::optional<double> RNOVAL,
                  std::optional<std::string_view> ANAME) {
    // IEQN 0 evaluates whatever is in the work table, shown under ANAME; a positive IEQN loads the
    // stored equation first.
    IFAIL = 0;
    ITYPE = 0;
    if (IEQN == 0 && !ANAME) {
        MSGBUFFER =
            "Error in call to subroutine EQN_EVALUATE: if IEQN is zero optional argument ANAME must be supplied.";
        IFAIL = 1;
        return;
    }
    if (IEQN < 0 || IEQN > M.NEQ) {
        MSGBUFFER = "Error in call to subroutine EQN_EVALUATE: IEQN argument is out of range.";
        IFAIL = 1;
        return;
    }
    rt::FixedText name(EQN_NAME_LENGTH);
    if (IEQN > 0) {
        if (M.EQN_EQUATION[static_cast<std::size_t>(IEQN - 1)].NITEMS == 0) {
            MSGBUFFER = "Error in call to subroutine EQN_EVALUATE: IEQN argument references an uninstalled equation.";
            IFAIL = 1;
            return;
        }
        EQN_LOAD_ITEMS(IEQN, name);
    }
    const std::string_view shown = IEQN > 0 ? name.view() : *ANAME;
    // Every item starts as a number; the substitution then fills in the values.
    for (int i = 0; i < T.NITEM; ++i) T.TYPE[static_cast<std::size_t>(i)] = 0;
    // The values go in even without named values, so that numbers are converted and a cited
    // name is reported rather than read as 0.
    set_header("Cannot evaluate equation", shown);
    // Substitution errors carry the Cannot evaluate header and reduction errors the Error
    // evaluating header.
    EQN_SUBSTITUTE_VALUES(IFAIL, NVAR, VARNAME, VARVAL, RNOVAL);
    if (IFAIL != 0) return;
    set_header("Error evaluating equation", shown);
    // Each pass does one reduction step. The table is consumed, so another evaluation of the same
    // items needs them loaded or restored again.
    for (;;) {
        bool done = false;
        if (!reduce_once(done, ITYPE, RVAL, LVAL)) {
            IFAIL = 1;
            return;
        }
        if (done) return;
    }
}

void EQN_SUBSTITUTE_VALUES(int& IFAIL, int NVAR, std::span<const rt::FixedText> VARNAME, std::span<const double> VARVAL,
                           std::optional<double> RNOVAL) {
    IFAIL = 0;
    // Only as many names are searched as NVAR and both arrays allow.
    const int nvar = std::min<int>({NVAR, static_cast<int>(VARNAME.size()), static_cast<int>(VARVAL.size())});
    // The search begins at the last match, runs forward, then wraps backwards, so names cited in
    // VARNAME order are found fast; among duplicate names the first at or after the hint wins.
    int hint = 1;
    for (int i = 1; i <= T.NITEM; ++i) {
        const std::string& it = item(i);
        if (is_marker(it) || it == "," || is_operator_item(it)) continue;
        if (it.find(' ') != std::string::npos) {
            message("variable name \"" + it + "\" cannot include blank character.");
            IFAIL = 1;
            return;
        }
        int ierr = 0;
        double value = 0.0;
        // A text that reads as a number is a literal: its value is stored and its text kept.
        UTL_CHR2DBL(ierr, it, value);
        if (ierr == 0) {
            if (!finite_value(it, value)) {
                IFAIL = 1;
                return;
            }
            T.VALUE[static_cast<std::size_t>(i - 1)] = value;
            continue;
        }
        int found = 0;
        for (int j = hint; j <= nvar && found == 0; ++j)
            if (VARNAME[static_cast<std::size_t>(j - 1)].trimmed() == it) found = j;
        for (int j = hint - 1; j >= 1 && found == 0; --j)
            if (VARNAME[static_cast<std::size_t>(j - 1)].trimmed() == it) found = j;
        if (found == 0) {
            message("unknown variable \"" + it + "\".");
            IFAIL = 1;
            return;
        }
        const double value_found = VARVAL[static_cast<std::size_t>(found - 1)];
        T.VALUE[static_cast<std::size_t>(i - 1)] = value_found;
        hint = found;
        // RNOVAL marks a value not yet assigned, and EQN_LINEAR_COEFFS passes kNotAssigned for it.
        // The value is already in the slot when this fails.
        if (RNOVAL && value_found == *RNOVAL) {
            message("a value has not been assigned to the variable \"" + it + "\".");
            IFAIL = 1;
            return;
        }
        if (!finite_value(it, value_found)) {
            IFAIL = 1;
            return;
        }
        // The name is blanked once its value is in, so the reduction treats it as a value.
        item(i).clear();
    }
}

// IFAIL on failure is the function number, which reduce_once uses to name the function; the number
// follows the six-character start prefix.
void EQN_APPLY_FUNCTION(int& IFAIL, std::string_view FUNCITEM, double X, double& RESULT) {
    IFAIL = 0;
    int function = 0, ierr = 0;
    UTL_CHR2INT(ierr, FUNCITEM.substr(std::min<std::size_t>(6, FUNCITEM.size())), function);
    const auto fail = [&] { IFAIL = function; };
    switch (function) {
    case 1: RESULT = std::fabs(X); break;
    case 2:
    case 3:
        // acos and asin need an argument in [-1, 1].
        if (X < -1.0 || X > 1.0) return fail();
        RESULT = function == 2 ? std::acos(X) : std::asin(X);
        break;
    case 4: RESULT = std::atan(X); break;
    case 5:
    case 10:
    case 13:
        // cos, sin and tan refuse an argument larger than 1e10 in size.
        if (X < -1e10 || X > 1e10) return fail();
        RESULT = function == 5 ? std::cos(X) : (function == 10 ? std::sin(X) : std::tan(X));
        break;
    case 6: RESULT = std::cosh(X); break;
    case 11: RESULT = std::sinh(X); break;
    case 14: RESULT = std::tanh(X); break;
    case 7:
        // exp refuses an argument above 500.
        if (X > 500.0) return fail();
        RESULT = std::exp(X);
        break;
    case 8:
    case 9:
        // log and log10 need a positive argument, and sqrt a non-negative one.
        if (X <= 0.0) return fail();
        RESULT = function == 8 ? std::log(X) : std::log10(X);
        break;
    case 12:
        if (X < 0.0) return fail();
        RESULT = std::sqrt(X);
        break;
    // neg and pos, which the parser inserts for unary signs; 0.0 - X turns a zero argument into
    // +0.
    case 15: RESULT = 0.0 - X; break;
    case 16: RESULT = X; break;
    default: return fail();
    }
    // An argument too large for a finite result (cosh(1000)) is out of range as well.
    if (!std::isfinite(RESULT)) fail();
}

// A stable compaction: kept items move down in order (TEXT by move), and the vacated tail is
// blanked. DEPTH is not moved, since reduce_once recomputes it before use.
void EQN_COMPACT_ITEMS() {
    int kept = 0;
    for (int i = 0; i < T.NITEM; ++i) {
        const std::size_t from = static_cast<std::size_t>(i);
        if (T.DELETED[from]) continue;
        const std::size_t to = static_cast<std::size_t>(kept++);
        if (to != from) {
            T.TEXT[to] = std::move(T.TEXT[from]);
            T.TYPE[to] = T.TYPE[from];
            T.VALUE[to] = T.VALUE[from];
            T.LVALUE[to] = T.LVALUE[from];
        }
    }
    for (int i = kept; i < T.NITEM; ++i) {
        T.TEXT[static_cast<std::size_t>(i)].clear();
        T.DELETED[static_cast<std::size_t>(i)] = false;
    }
    // Every DELETED flag up to the old NITEM ends up cleared, so no mark carries into the next
    // erase.
    for (int i = 0; i < kept; ++i) T.DELETED[static_cast<std::size_t>(i)] = false;
    T.NITEM = kept;
}

// ======================================================================================
// Linear coefficients and log-transform editing
// ======================================================================================

void EQN_PARSE_EDIT(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT, int NPAR,
                    std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS, std::string& ATEXT_TRANSFORM,
                    bool& CONVERT_STAT) {
    // Tokenizes as EQN_PARSE does, but only to rewrite the text. A log-transformed parameter
    // (ITRANS 1) that is the whole equation becomes log10(name), and CONVERT_STAT records it. The
    // items are then joined into ATEXT_TRANSFORM for the caller to parse again.
    set_header("Error in equation", EQNAME);
    IFAIL = 1;
    CONVERT_STAT = false;
    clear_table();
    if (!prepare_work_text(EQTEXT)) return;
    const int npar = std::min<int>({NPAR, static_cast<int>(PARNAM.size()), static_cast<int>(ITRANS.size())});
    bool rewritten = false;
    for (;;) {
        int iend = 0;
        std::string it;
        if (!take_next_item(iend, it)) return;
        if (iend != 0) break;
        // After the rewrite no further item may follow, because the parameter had to stand alone.
        if (rewritten) {
            std::string text =
                "A log transformed parameter  appears in an unacceptable form in EQN_PARSE_EDIT -- encountered too "
                "many terms ";
            for (int i = 1; i <= T.NITEM; ++i) text += item(i);
            MSGBUFFER = text + it;
            return;
        }
        bool log_parameter = false;
        for (int j = 0; j < npar && !log_parameter; ++j)
            log_parameter =
                ITRANS[static_cast<std::size_t>(j)] == 1 && PARNAM[static_cast<std::size_t>(j)].trimmed() == it;
        // Items other than log-transformed parameters pass through, as does a parameter already
        // written as log10(name), where log10 and "(" are the only items before it.
        if (!log_parameter || (T.NITEM == 2 && item(1) == "log10")) {
            if (!append_item(it)) return;
            continue;
        }
        // Only as the first item: p1 alone becomes log10(p1), while p1+2 is refused at its second
        // item.
        if (T.NITEM == 0) {
            for (const char* part : {"log10", "("}) item(++T.NITEM) = part;
            item(++T.NITEM) = it;
            item(++T.NITEM) = ")";
            CONVERT_STAT = true;
            rewritten = true;
            continue;
        }
        // Any other place for the parameter is refused; the message is printed at once only when
        // two items come before it.
        MSGBUFFER = "A log transformed parameter " + it + " appears in an unacceptable form in EQN_PARSE_EDIT";
        if (T.NITEM == 2) UTL_PRINTMESSAGE();
        return;
    }
    ATEXT_TRANSFORM.clear();
    for (int i = 1; i <= T.NITEM; ++i) ATEXT_TRANSFORM += item(i);
    IFAIL = 0;
}

// Computes CONST and one coefficient per adjustable parameter by evaluating the equation at chosen
// points. A negative ITRANS marks a parameter as not adjustable: -10000 enters with its PARVAL,
// and any other negative code may not be cited.
void EQN_LINEAR_COEFFS(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT, int NPAR, int /*NUNUSED*/,
                       std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS,
                       std::span<const double> PARVAL, double& CONST, std::span<double> X, std::span<double> COEF,
                       std::string* ATEXT_TRANSFORM, bool* CONVERT_STAT) {
    constexpr std::string_view routine = "EQN_LINEAR_COEFFS";
    IFAIL = 0;
    const int npar = std::max(NPAR, 0);
    const auto require = [routine](bool ok, std::string_view what) {
        if (!ok) {
            MSGBUFFER = what;
            UTL_PROGERROR(routine);
        }
    };
    // Arrays shorter than NPAR, or COEF shorter than the adjustable count, go to UTL_PROGERROR
    // with this routine's name instead of returning IFAIL.
    require(PARNAM.size() >= static_cast<std::size_t>(npar) && ITRANS.size() >= static_cast<std::size_t>(npar) &&
                PARVAL.size() >= static_cast<std::size_t>(npar) && X.size() >= static_cast<std::size_t>(npar),
            "PARNAM, ITRANS, PARVAL or X shorter than NPAR");
    const auto code = [&](int j) { return ITRANS[static_cast<std::size_t>(j - 1)]; };
    int nadjustable = 0;
    for (int j = 1; j <= npar; ++j) nadjustable += code(j) >= 0 ? 1 : 0;
    require(COEF.size() >= static_cast<std::size_t>(nadjustable),
            "COEF shorter than the number of adjustable parameters");

    // convert brings the caller's CONVERT_STAT in and the edit's result out, and finish writes it
    // back on every return once parsing has begun.
    bool convert = CONVERT_STAT ? *CONVERT_STAT : false;
    const auto finish = [&] {
        if (CONVERT_STAT) *CONVERT_STAT = convert;
    };
    int ifail = 0;
    if (ATEXT_TRANSFORM) {
        // ATEXT_TRANSFORM is accepted only with CONVERT_STAT present and true on entry.
        if (!convert) {
            MSGBUFFER = "Probable programmer error: used ATEXT_TRANSFORM without CONVERT_STAT in EQN_LINEAR_COEFFS";
            UTL_STOP();
        }
        EQN_PARSE_EDIT(ifail, EQNAME, EQTEXT, NPAR, PARNAM, ITRANS, *ATEXT_TRANSFORM, convert);
        // The rewritten text is parsed again, so the table holds its items, any log10 call
        // included.
        if (ifail == 0) EQN_PARSE(ifail, EQNAME, *ATEXT_TRANSFORM);
    } else {
        EQN_PARSE(ifail, EQNAME, EQTEXT);
    }
    if (ifail != 0) {
        UTL_PRINTMESSAGE();
        IFAIL = 1;
        return finish();
    }

    set_header("Cannot evaluate parameter coefficients for equation", EQNAME);
    const auto fail = [&](std::string_view text) {
        message(text);
        IFAIL = 1;
        finish();
    };
    // Only sums of terms pass: no parentheses, division, powers or commas, and of function calls
    // only numbers 8 and 9 (log and log10 in EQN_APPLY_FUNCTION) and neg and pos.
    for (int i = 1; i <= T.NITEM; ++i) {
        const std::string& it = item(i);
        const bool forbidden_item = it == "(" || it == ")" || it == "/" || it == "^" || it == ",";
        const int f = is_start(it) ? function_of(it) : 0;
        if (forbidden_item || (is_start(it) && f != 8 && f != 9 && f != kNeg && f != kPos))
            return fail("equation does not respect protocol for linear prior information.");
    }
    // The parsed items are saved because each evaluation consumes the table, and each one must
    // start again from them.
    std::vector<std::string> saved(T.TEXT.begin(), T.TEXT.begin() + T.NITEM);
    for (int j = 1; j <= npar; ++j)
        if (code(j) < 0 && code(j) != -10000 && cites(saved, cited_name(PARNAM[static_cast<std::size_t>(j - 1)])))
            return fail("tied parameter cannot appear in linear prior information equation.");
    const int nsaved = T.NITEM;
    const auto restore = [&] {
        clear_table();
        T.NITEM = nsaved;
        for (int i = 1; i <= nsaved; ++i) item(i) = saved[static_cast<std::size_t>(i - 1)];
    };
    // The base point puts log-transformed parameters at 1, so that their log10 is 0, fixed ones
    // (-10000) at their PARVAL, and all others at 0.
    for (int j = 1; j <= npar; ++j)
        X[static_cast<std::size_t>(j - 1)] =
            code(j) == 1 ? 1.0 : (code(j) == -10000 ? PARVAL[static_cast<std::size_t>(j - 1)] : 0.0);

    // EQN_EVALUATE replaces the header, so it is put back after each call for the messages that
    // follow.
    const std::string header = M.HEADER;
    const auto evaluate = [&](double& value) {
        int itype = 0, status = 0;
        bool lval = false;
        // IEQN 0 evaluates the table as it stands, with the parameter names and X as the variables
        // and kNotAssigned as the unassigned marker.
        EQN_EVALUATE(status, 0, npar, PARNAM, X, itype, value, lval, kNotAssigned, EQNAME);
        M.HEADER = header;
        if (status != 0) {
            UTL_PRINTMESSAGE();
            fail(
                "equation does not respect protocol for linear prior information or does not respect the fact "
                "that at least some cited parameters are (or are not) log-transformed in inversion process.");
            return false;
        }
        if (itype == 1) {
            fail("linear prior information equation must not have logical outcome.");
            return false;
        }
        return true;
    };
    // CONST is the equation's value at the base point.
    if (!evaluate(CONST)) return;

    int k = 0;
    bool any = false;
    for (int j = 1; j <= npar; ++j) {
        if (code(j) < 0) continue;
        ++k;
        // The table is restored before each evaluation because the previous one emptied it.
        restore();
        const rt::FixedText& name = PARNAM[static_cast<std::size_t>(j - 1)];
        // An uncited adjustable parameter gets coefficient 0; k counts the adjustable parameters,
        // so COEF has one slot for each.
        if (!cites(saved, cited_name(name))) {
            COEF[static_cast<std::size_t>(k - 1)] = 0.0;
            continue;
        }
        any = true;
        const bool log = code(j) == 1;
        double& xj = X[static_cast<std::size_t>(j - 1)];
        double plus = 0.0, minus = 0.0;
        // The parameter moves one unit each way: to 10 and 0.1 for a log parameter, whose log10
        // then becomes 1 and -1, and to 1 and -1 otherwise.
        xj = log ? 10.0 : 1.0;
        if (!evaluate(plus)) return;
        restore();
        xj = log ? 0.1 : -1.0;
        if (!evaluate(minus)) return;
        restore();
        // The rise d1 and the fall d2 must agree to a relative 1e-10. For 3*p+2, CONST is 2, plus
        // 5 and minus -1, so d1 = d2 = 3 and the coefficient is (5 - (-1))/2 = 3.
        const double d1 = plus - CONST, d2 = CONST - minus;
        // A zero step on either side means the cited parameter does not change the value, as in
        // 0*p.
        if (d1 == 0.0 || d2 == 0.0 || d1 + d2 == 0.0)
            return fail("equation is not a valid linear prior information equation.");
        if (std::fabs(d1 - d2) > 1e-10 * std::fabs(d1 + d2))
            return fail(log ? "equation is not linear with respect to the log of parameter \"" +
                                  std::string(name.trimmed()) + "\"."
                            : "equation is not linear with respect to parameter \"" + std::string(name.trimmed()) +
                                  "\".");
        COEF[static_cast<std::size_t>(k - 1)] = (plus - minus) * 0.5;
        // The parameter goes back to its base value before the next one is varied.
        xj = log ? 1.0 : 0.0;
    }
    // At least one adjustable parameter must be cited; otherwise there is no coefficient to give.
    if (!any) return fail("equation cites no adjustable parameters.");
    finish();
}
