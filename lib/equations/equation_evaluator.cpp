// The equation language: evaluation of the parsed items for given values of the names they cite.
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

namespace {

// ---- evaluation ----

void compute_depths() {
    // Depth starts at 1, rises at each '(' or function start and falls at each ')' or finish; an
    // operator takes the depth in force, a number -1 and a logical -2. In a*(b+c), '*' gets 1 and
    // '+' gets 2, so '+' is reduced first.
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
    item(i).clear();
    T.TYPE[static_cast<std::size_t>(i - 1)] = 0;
    T.VALUE[static_cast<std::size_t>(i - 1)] = value;
    return true;
}

// Stores a logical result (TYPE 1) in the slot of item i; a logical needs no finiteness check.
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

// Slots are read by 1-based item number, as the items are counted.
int type_of(int i) { return T.TYPE[static_cast<std::size_t>(i - 1)]; }
double number_of(int i) { return T.VALUE[static_cast<std::size_t>(i - 1)]; }
bool logical_of(int i) { return T.LVALUE[static_cast<std::size_t>(i - 1)]; }

// The operator to reduce next: the highest depth first; at one depth the table order. A
// chain of one of "/", "*", "-", "+" is reduced from the left, so that a-b-c is (a-b)-c and
// a/b/c is (a/b)/c; powers and the relational and logical operators from the right.
int next_operator() {
    // Only items 2..NITEM-1 are searched, since an operator needs a neighbour on each side;
    // parentheses are left out of the deepest depth.
    int deepest = 0;
    for (int i = 2; i <= T.NITEM - 1; ++i)
        if (is_operator_item(item(i)) && item(i) != "(" && item(i) != ")")
            deepest = std::max(deepest, T.DEPTH[static_cast<std::size_t>(i - 1)]);
    for (int depth = deepest; depth >= 1; --depth) {
        // At one depth the operators are tried in the order of EQN_OPERATORS, so an operator
        // earlier there binds tighter.
        for (char op : EQN_OPERATORS) {
            if (op == '(' || op == ')') continue;
            const bool from_left = op == '/' || op == '*' || op == '-' || op == '+';
            int found = 0;
            for (int i = 2; i <= T.NITEM - 1; ++i) {
                if (item(i).size() == 1 && item(i)[0] == op && T.DEPTH[static_cast<std::size_t>(i - 1)] == depth) {
                    found = i;
                    // A left-reduced operator stops at its first occurrence; any other goes on to
                    // its last, so a^b^c reduces b^c first.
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
    const int a = i - 1, b = i + 1;
    const char op = item(i)[0];
    // Both neighbours must be values of one type: a number beside a logical, or an operator beside
    // an operator, is refused.
    if (!is_value_item(item(a)) || !is_value_item(item(b)) || type_of(a) != type_of(b)) {
        message("number and/or logical value in unexpected location.");
        return false;
    }
    if (type_of(a) == 0) {
        const double x = number_of(a), y = number_of(b);
        switch (op) {
        case '^':
            // A negative base takes only a whole exponent: (-8)^0.5 is refused, while (-8)^2 gives
            // 64.
            if (x < 0.0 && y != std::nearbyint(y)) {
                message("negative number raised to fractional power.");
                return false;
            }
            // Zero to a negative power would divide by zero, so it is refused here rather than
            // left to pow.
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
        // Codes 14 to 19 compare two numbers and give a logical; any other code on numbers, the
        // logical 20 and 21 included, reaches the default.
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
        // Only codes 20 and 21 combine two logicals.
        if (op == 20) {
            set_logical(i, x && y);
        } else if (op == 21) {
            set_logical(i, x || y);
        } else {
            message("logical value occurs where number expected.");
            return false;
        }
    }
    // The operator's slot keeps the result; the right operand is erased before the left, at its
    // higher number, so the left one's number still names it.
    erase_items(b, b);
    erase_items(a, a);
    return true;
}

// Reduces min, max or mod whose start is at s and whose end is at e.
bool reduce_min_max_mod(int s, int e) {
    const int function = function_of(item(s));
    // Start and finish side by side mean an empty argument list.
    if (e == s + 1) {
        message("illegal argument to max, min or mod function.");
        return false;
    }
    std::vector<double> args;
    for (int k = s + 1; k < e; ++k) {
        // Arguments are the values between commas; this is reached only when no operator or start
        // lies between s and e, so each argument is already a single value.
        if (item(k) == ",") continue;
        // A logical holds no number: its value slot keeps whatever an earlier pass left.
        if (type_of(k) != 0) {
            message("logical value occurs where number expected.");
            return false;
        }
        if (function == kMod) {
            // mod takes exactly two arguments: a second of zero is refused, and a third is refused
            // as it arrives.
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
        // The remainder takes the sign of the first argument: mod(-7,3) = -7 - 3*trunc(-2.33) = -7
        // - 3*(-2) = -1, and mod(7,-3) = 7 - (-3)*(-2) = 1.
        result = args[0] - args[1] * std::trunc(args[0] / args[1]);
    } else {
        result = args[0];
        // min and max start from the first argument; the loop then compares it with itself once,
        // which changes nothing.
        for (double x : args) result = function == kMin ? std::min(result, x) : std::max(result, x);
    }
    // The result takes the start's slot and items s+1..e go, so the whole call becomes one value.
    if (!set_number(s, result)) return false;
    erase_items(s + 1, e);
    return true;
}

// One pass of the reduction; `done` when one value is left.
bool reduce_once(bool& done, int& ITYPE, double& RVAL, bool& LVAL) {
    // A single value ends the reduction: a number goes to RVAL with ITYPE left at 0, a logical to
    // LVAL with ITYPE 1.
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
    // Two items can form no expression.
    if (T.NITEM < 3) {
        message("illegal expression.");
        return false;
    }
    // A parenthesis around one item is removed, one pair per pass, before anything else is tried.
    for (int i = 1; i <= T.NITEM - 2; ++i) {
        if (item(i) == "(" && item(i + 2) == ")") {
            erase_items(i + 2, i + 2);
            erase_items(i, i);
            return true;
        }
    }
    // A one-argument function whose start and finish enclose exactly one number is applied; a
    // non-zero ifail is the function's number, named from EQN_FUNCTIONS when it is 1 to 19.
    for (int i = 1; i <= T.NITEM - 2; ++i) {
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
        if (!set_number(i + 1, result)) return false;
        erase_items(i + 2, i + 2);
        erase_items(i, i);
        return true;
    }
    for (int s = 1; s <= T.NITEM; ++s) {
        if (!is_start(item(s))) continue;
        const int function = function_of(item(s));
        if (function != kMin && function != kMax && function != kMod) continue;
        // min, max and mod are reduced only when the items up to their finish hold no operator or
        // start, that is once every argument is a value; otherwise the inner reductions go first.
        for (int k = s + 1; k <= T.NITEM; ++k) {
            if (is_finish(item(k))) return reduce_min_max_mod(s, k);
            if (is_operator_item(item(k)) || is_start(item(k))) break;
        }
    }
    // Operators come last; depths are recomputed on every pass, from the items as they now stand.
    compute_depths();
    const int op = next_operator();
    // With two or more items left and no operator to reduce, the items form no expression.
    if (op == 0) {
        message("illegal expression.");
        return false;
    }
    return apply_operator(op);
}

}  // namespace

// ======================================================================================
// Evaluation
// ======================================================================================

void EQN_EVALUATE(int& IFAIL, int IEQN, int NVAR, std::span<const rt::FixedText> VARNAME,
                  std::span<const double> VARVAL, int& ITYPE, double& RVAL, bool& LVAL, std::optional<double> RNOVAL,
                  std::optional<std::string_view> ANAME) {
    // The result is a number unless the reduction ends on a logical.
    IFAIL = 0;
    ITYPE = 0;
    // IEQN 0 evaluates the items the table holds at the call, with ANAME naming them in messages.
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
    // Every item starts as a number, so that a logical type left in the table by an earlier
    // evaluation cannot reach the reduction.
    for (int i = 0; i < T.NITEM; ++i) T.TYPE[static_cast<std::size_t>(i)] = 0;
    // The values go in even without named values, so that numbers are converted and a cited
    // name is reported rather than read as 0.
    set_header("Cannot evaluate equation", shown);
    // Failures in substitution are reported under the first header, failures in reduction under
    // the second.
    EQN_SUBSTITUTE_VALUES(IFAIL, NVAR, VARNAME, VARVAL, RNOVAL);
    if (IFAIL != 0) return;
    set_header("Error evaluating equation", shown);
    // Each pass makes one reduction; the loop ends on a single value or on the first failure, with
    // IFAIL 1 and the message set.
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
    // The count is clipped to the shortest of NVAR and the two spans, so no name or value beyond
    // either is read.
    const int nvar = std::min<int>({NVAR, static_cast<int>(VARNAME.size()), static_cast<int>(VARVAL.size())});
    // The name search starts at the last name found, runs forward to nvar and then backward from
    // just before it, covering the whole list; names cited in list order are found at once.
    int hint = 1;
    for (int i = 1; i <= T.NITEM; ++i) {
        const std::string& it = item(i);
        // Markers, commas and operators carry no value and are passed over.
        if (is_marker(it) || it == "," || is_operator_item(it)) continue;
        if (it.find(' ') != std::string::npos) {
            message("variable name \"" + it + "\" cannot include blank character.");
            IFAIL = 1;
            return;
        }
        int ierr = 0;
        double value = 0.0;
        // An item that reads as a number is a literal: its value is stored and its text kept.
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
        // A value equal to RNOVAL stands for one never assigned and fails the evaluation; with
        // RNOVAL absent every value is taken.
        if (RNOVAL && value_found == *RNOVAL) {
            message("a value has not been assigned to the variable \"" + it + "\".");
            IFAIL = 1;
            return;
        }
        if (!finite_value(it, value_found)) {
            IFAIL = 1;
            return;
        }
        item(i).clear();
    }
}

void EQN_APPLY_FUNCTION(int& IFAIL, std::string_view FUNCITEM, double X, double& RESULT) {
    IFAIL = 0;
    int function = 0, ierr = 0;
    // The function number is read from the item text from its seventh character on.
    UTL_CHR2INT(ierr, FUNCITEM.substr(std::min<std::size_t>(6, FUNCITEM.size())), function);
    // On failure IFAIL becomes the function number, which the caller turns into the function's
    // name.
    const auto fail = [&] { IFAIL = function; };
    switch (function) {
    case 1: RESULT = std::fabs(X); break;
    case 2:
    case 3:
        // acos and asin are defined only on [-1, 1].
        if (X < -1.0 || X > 1.0) return fail();
        RESULT = function == 2 ? std::acos(X) : std::asin(X);
        break;
    case 4: RESULT = std::atan(X); break;
    case 5:
    case 10:
    case 13:
        // cos, sin and tan refuse arguments beyond 1e10 in magnitude.
        if (X < -1e10 || X > 1e10) return fail();
        RESULT = function == 5 ? std::cos(X) : (function == 10 ? std::sin(X) : std::tan(X));
        break;
    case 6: RESULT = std::cosh(X); break;
    case 11: RESULT = std::sinh(X); break;
    case 14: RESULT = std::tanh(X); break;
    case 7:
        // exp refuses arguments above 500.
        if (X > 500.0) return fail();
        RESULT = std::exp(X);
        break;
    case 8:
    case 9:
        // log and log10 need a positive argument; sqrt, below, needs a non-negative one.
        if (X <= 0.0) return fail();
        RESULT = function == 8 ? std::log(X) : std::log10(X);
        break;
    case 12:
        if (X < 0.0) return fail();
        RESULT = std::sqrt(X);
        break;
    // Code 15 negates the argument and code 16 passes it unchanged.
    case 15: RESULT = 0.0 - X; break;
    case 16: RESULT = X; break;
    default: return fail();
    }
    // An argument too large for a finite result (cosh(1000)) is out of range as well.
    if (!std::isfinite(RESULT)) fail();
}

// Moves the items not marked deleted down over the deleted ones, keeping their order: with five
// items and the second and fourth deleted, items 1, 3 and 5 become 1 to 3 and NITEM becomes 3.
// DEPTH is not moved.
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
    // The freed tail slots get empty text and cleared flags.
    for (int i = kept; i < T.NITEM; ++i) {
        T.TEXT[static_cast<std::size_t>(i)].clear();
        T.DELETED[static_cast<std::size_t>(i)] = false;
    }
    // Kept slots may have taken the place of deleted ones, so their flags are cleared as well.
    for (int i = 0; i < kept; ++i) T.DELETED[static_cast<std::size_t>(i)] = false;
    T.NITEM = kept;
}
