// The equation language: the coefficients of linear equations, and the editing of
// log-transformed parameters that comes before them.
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

// ---- linear coefficients ----

// The names of the parameters as the items cite them: lower case, cut to 25.
std::string cited_name(const rt::FixedText& name) { return as_item(lower(name.view())); }

// The match is exact, so the name must already be in the items' form (lower case, cut to 25, as
// cited_name gives it); a parameter whose name only begins an item is not cited.
bool cites(const std::vector<std::string>& items, const std::string& name) {
    return std::find(items.begin(), items.end(), name) != items.end();
}

// The equation parsed into the item table: first with its log-transformed parameters
// rewritten when the caller asks for the rewritten text. False once the parser's message is
// printed.
bool parse_linear_equation(std::string_view EQNAME, std::string_view EQTEXT, int NPAR,
                           std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS,
                           std::string* ATEXT_TRANSFORM, bool& convert) {
    int ifail = 0;
    // A rewritten text needs convert to arrive true, else the run stops. EQN_PARSE_EDIT then
    // resets it and sets it again only when it rewrites, so on return it tells whether the text
    // changed.
    if (ATEXT_TRANSFORM) {
        if (!convert) {
            MSGBUFFER = "Probable programmer error: used ATEXT_TRANSFORM without CONVERT_STAT in EQN_LINEAR_COEFFS";
            UTL_STOP();
        }
        EQN_PARSE_EDIT(ifail, EQNAME, EQTEXT, NPAR, PARNAM, ITRANS, *ATEXT_TRANSFORM, convert);
        // The parse runs only after a successful edit and reads the rewritten text, so the item
        // table holds the log10 form that the coefficients come from.
        if (ifail == 0) EQN_PARSE(ifail, EQNAME, *ATEXT_TRANSFORM);
    } else {
        EQN_PARSE(ifail, EQNAME, EQTEXT);
    }
    if (ifail == 0) return true;
    UTL_PRINTMESSAGE();
    return false;
}

// Why the parsed items cannot be a linear equation: an item that is no part of one, or a tied
// parameter cited; "" when neither.
std::string_view linear_protocol_fault(const std::vector<std::string>& items, int npar,
                                       std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS) {
    // Parentheses, division, powers and commas are refused outright. A function start item passes
    // only for function numbers 8, 9, kNeg or kPos, and finish items are not checked.
    for (const std::string& it : items) {
        const bool forbidden_item = it == "(" || it == ")" || it == "/" || it == "^" || it == ",";
        const int f = is_start(it) ? function_of(it) : 0;
        if (forbidden_item || (is_start(it) && f != 8 && f != 9 && f != kNeg && f != kPos))
            return "equation does not respect protocol for linear prior information.";
    }
    // A negative code other than -10000 marks a tied parameter. Citing one fails, since tied
    // parameters get no COEF slot.
    for (int j = 1; j <= npar; ++j) {
        const int code = ITRANS[static_cast<std::size_t>(j - 1)];
        if (code < 0 && code != -10000 && cites(items, cited_name(PARNAM[static_cast<std::size_t>(j - 1)])))
            return "tied parameter cannot appear in linear prior information equation.";
    }
    return {};
}

// The parsed equation evaluated at the parameter values X, again and again: each evaluation
// starts from the items as parsed.
struct LinearProbe {
    std::string_view EQNAME;
    int npar;
    std::span<const rt::FixedText> PARNAM;
    std::span<const double> X;
    std::vector<std::string> saved;  // the items as parsed
    std::string header;              // the header of the messages

    // Called after each evaluation in coefficient_of and before each parameter in
    // EQN_LINEAR_COEFFS, so every evaluation starts from the parsed items and not from what an
    // earlier one left in the table.
    void restore() const {
        clear_table();
        T.NITEM = static_cast<int>(saved.size());
        for (int i = 1; i <= T.NITEM; ++i) item(i) = saved[static_cast<std::size_t>(i - 1)];
    }

    // The equation's value at X; the failure text, or "" (the evaluator's own message is
    // printed first).
    std::string_view evaluate(double& value) const {
        int itype = 0, status = 0;
        bool lval = false;
        EQN_EVALUATE(status, 0, npar, PARNAM, X, itype, value, lval, kNotAssigned, EQNAME);
        // The header saved after parsing is put back after every evaluation, so the failure texts
        // passed to message() carry the coefficient header.
        M.HEADER = header;
        if (status != 0) {
            UTL_PRINTMESSAGE();
            return "equation does not respect protocol for linear prior information or does not respect the fact "
                   "that at least some cited parameters are (or are not) log-transformed in inversion process.";
        }
        if (itype == 1) return "linear prior information equation must not have logical outcome.";
        return {};
    }
};

// The coefficient of parameter j (1-based; log: log-transformed) from the values a step
// either side of its base value, the equation's value at the base being `base`; the failure
// text, or "". X[j] is back at its base value after a success.
std::string coefficient_of(const LinearProbe& probe, std::span<double> X, int j, bool log, double base,
                           double& coefficient) {
    const rt::FixedText& name = probe.PARNAM[static_cast<std::size_t>(j - 1)];
    double& xj = X[static_cast<std::size_t>(j - 1)];
    double plus = 0.0, minus = 0.0;
    // Each parameter is probed one step either side of its base: 1 and -1 around 0 for a plain
    // parameter, and 10 and 0.1 around 1 for a log-transformed one, which is ±1 in log10.
    xj = log ? 10.0 : 1.0;
    if (const std::string_view f = probe.evaluate(plus); !f.empty()) return std::string(f);
    probe.restore();
    xj = log ? 0.1 : -1.0;
    if (const std::string_view f = probe.evaluate(minus); !f.empty()) return std::string(f);
    probe.restore();
    // Linearity means equal steps: d1 and d2 must agree to a relative 1e-10. For example, 3*p + 2
    // gives base 2, plus 5 and minus -1, so d1 = d2 = 3 and the coefficient is (5 - (-1)) / 2 = 3.
    // For 2*log10(k), the values 2, 0 and -2 give 2.
    const double d1 = plus - base, d2 = base - minus;
    // A parameter that changes nothing on one side is rejected here rather than given a zero
    // coefficient.
    if (d1 == 0.0 || d2 == 0.0 || d1 + d2 == 0.0) return "equation is not a valid linear prior information equation.";
    if (std::fabs(d1 - d2) > 1e-10 * std::fabs(d1 + d2))
        return log ? "equation is not linear with respect to the log of parameter \"" + std::string(name.trimmed()) +
                         "\"."
                   : "equation is not linear with respect to parameter \"" + std::string(name.trimmed()) + "\".";
    coefficient = (plus - minus) * 0.5;
    // Only a success puts X[j] back at its base. After a failure it keeps the last probed value,
    // and the caller returns at once.
    xj = log ? 1.0 : 0.0;
    return {};
}

}  // namespace

// ======================================================================================
// Linear coefficients and log-transform editing
// ======================================================================================

void EQN_PARSE_EDIT(int& IFAIL, std::string_view EQNAME, std::string_view EQTEXT, int NPAR,
                    std::span<const rt::FixedText> PARNAM, std::span<const int> ITRANS, std::string& ATEXT_TRANSFORM,
                    bool& CONVERT_STAT) {
    // IFAIL stays 1 on every early return below, with the message left in MSGBUFFER.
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
        // A rewrite happens only when the log-transformed name is the first item, and any later
        // item fails here. The rewrite therefore covers just an equation that is the bare name.
        if (rewritten) {
            std::string text =
                "A log transformed parameter  appears in an unacceptable form in EQN_PARSE_EDIT -- encountered too "
                "many terms ";
            for (int i = 1; i <= T.NITEM; ++i) text += item(i);
            MSGBUFFER = text + it;
            return;
        }
        bool log_parameter = false;
        // Only code 1 counts as log-transformed, and the trimmed name must equal the item exactly.
        for (int j = 0; j < npar && !log_parameter; ++j)
            log_parameter =
                ITRANS[static_cast<std::size_t>(j)] == 1 && PARNAM[static_cast<std::size_t>(j)].trimmed() == it;
        // A log-transformed name goes in unchanged when the table holds exactly two items and the
        // first is log10, as in log10(k).
        if (!log_parameter || (T.NITEM == 2 && item(1) == "log10")) {
            if (!append_item(it)) return;
            continue;
        }
        if (T.NITEM == 0) {
            // The bare name becomes log10 ( name ), so the text k1 comes out as log10(k1).
            for (const char* part : {"log10", "("}) item(++T.NITEM) = part;
            item(++T.NITEM) = it;
            item(++T.NITEM) = ")";
            CONVERT_STAT = true;
            rewritten = true;
            continue;
        }
        // Any other position of a log-transformed name fails. The message is printed here only
        // when the table holds two items; otherwise it is left in the buffer.
        MSGBUFFER = "A log transformed parameter " + it + " appears in an unacceptable form in EQN_PARSE_EDIT";
        if (T.NITEM == 2) UTL_PRINTMESSAGE();
        return;
    }
    ATEXT_TRANSFORM.clear();
    for (int i = 1; i <= T.NITEM; ++i) ATEXT_TRANSFORM += item(i);
    IFAIL = 0;
}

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
    require(PARNAM.size() >= static_cast<std::size_t>(npar) && ITRANS.size() >= static_cast<std::size_t>(npar) &&
                PARVAL.size() >= static_cast<std::size_t>(npar) && X.size() >= static_cast<std::size_t>(npar),
            "PARNAM, ITRANS, PARVAL or X shorter than NPAR");
    const auto code = [&](int j) { return ITRANS[static_cast<std::size_t>(j - 1)]; };
    int nadjustable = 0;
    // Codes of 0 or more are adjustable. COEF holds one slot per adjustable parameter in parameter
    // order, counted by k below.
    for (int j = 1; j <= npar; ++j) nadjustable += code(j) >= 0 ? 1 : 0;
    require(COEF.size() >= static_cast<std::size_t>(nadjustable),
            "COEF shorter than the number of adjustable parameters");

    // convert is read from and written back to CONVERT_STAT only when the caller passes one.
    // finish does the write on every return after parsing.
    bool convert = CONVERT_STAT ? *CONVERT_STAT : false;
    const auto finish = [&] {
        if (CONVERT_STAT) *CONVERT_STAT = convert;
    };
    if (!parse_linear_equation(EQNAME, EQTEXT, NPAR, PARNAM, ITRANS, ATEXT_TRANSFORM, convert)) {
        IFAIL = 1;
        return finish();
    }

    set_header("Cannot evaluate parameter coefficients for equation", EQNAME);
    const auto fail = [&](std::string_view text) {
        message(text);
        IFAIL = 1;
        finish();
    };
    // The items are copied straight after parsing, for restore and for the citation tests.
    LinearProbe probe{EQNAME,       npar, PARNAM, X, std::vector<std::string>(T.TEXT.begin(), T.TEXT.begin() + T.NITEM),
                      std::string()};
    if (const std::string_view f = linear_protocol_fault(probe.saved, npar, PARNAM, ITRANS); !f.empty()) return fail(f);
    // At the base point, log-transformed parameters are 1 (log10 of 1 is 0), code -10000 takes
    // PARVAL, and every other parameter is 0. The value there is therefore the equation's
    // constant, CONST.
    for (int j = 1; j <= npar; ++j)
        X[static_cast<std::size_t>(j - 1)] =
            code(j) == 1 ? 1.0 : (code(j) == -10000 ? PARVAL[static_cast<std::size_t>(j - 1)] : 0.0);

    probe.header = M.HEADER;
    if (const std::string_view f = probe.evaluate(CONST); !f.empty()) return fail(f);

    int k = 0;
    bool any = false;
    for (int j = 1; j <= npar; ++j) {
        if (code(j) < 0) continue;
        ++k;
        probe.restore();
        // An adjustable parameter that the items do not cite gets 0 without any evaluation.
        if (!cites(probe.saved, cited_name(PARNAM[static_cast<std::size_t>(j - 1)]))) {
            COEF[static_cast<std::size_t>(k - 1)] = 0.0;
            continue;
        }
        any = true;
        if (const std::string f =
                coefficient_of(probe, X, j, code(j) == 1, CONST, COEF[static_cast<std::size_t>(k - 1)]);
            !f.empty())
            return fail(f);
    }
    // At least one adjustable parameter must be cited; tied or fixed ones do not count.
    if (!any) return fail("equation cites no adjustable parameters.");
    finish();
}
