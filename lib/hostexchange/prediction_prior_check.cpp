/*
 * Checks that the prior items for prediction name the new prediction parameters, then echoes every
 * prior equation to the listing. fetch_item reads each prediction item from chain 1 of
 * PRIOR.PRI_LISTS. named_parameter reduces it to the lower-case parameter it names, which is
 * matched against PARNAM entries NPARREG+1..NPAR, and the matches recorded in found are then
 * checked against ADJUSTABLE. Every fatal case goes through report_and_stop, so the echo runs only
 * after all checks pass.
 */
#include "hostexchange/prediction_prior_check.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

// Length of a parameter name; both the plain equation and the name inside "log10(...)" are cut to
// it.
constexpr std::size_t kParnamLength = 12;
constexpr std::string_view kLog10Form = "log10(";

// Item `item` of chain `chain` of PRI_LISTS: its EQUATION and PRIORNAME.
void fetch_item(int chain, int item, int iout, rt::FixedText& equation, rt::FixedText& name) {
    int ierr = 0;
    equation = "";
    name = "";
    // Chain 0 holds the regular prior items and chain 1 the prediction items, each numbered from
    // 1, as the echo loop below shows.
    UTL_FILTER_C(ierr, PRIOR.PRI_LISTS[static_cast<std::size_t>(chain)], iout, "EQUATION", equation, item);
    UTL_FILTER_C(ierr, PRIOR.PRI_LISTS[static_cast<std::size_t>(chain)], iout, "PRIORNAME", name, item);
}

// The parameter a prediction prior equation names, in lower case.
rt::FixedText named_parameter(const rt::FixedText& equation) {
    const std::string_view e = equation.view();
    // Plain form: the first 12 characters with trailing blanks dropped, so the equation "HK_1"
    // yields "HK_1" before lower-casing.
    rt::FixedText p(kParnamLength, rt::trim_right(e.substr(0, std::min(e.size(), kParnamLength))));
    // The prefix test is case-sensitive: only a lower-case "log10(" switches to the inner name.
    if (e.substr(0, kLog10Form.size()) == kLog10Form) {
        p = "";
        // A bare "log10(" or "log10((" leaves the name blank.
        if (e.size() > 6 && e[6] != '(') {
            // Copies at most 12 characters from column 6 on, stops at a later "(" and leaves a
            // blank where a ")" stands; "log10(hk_1)" gives "hk_1".
            for (std::size_t c = 6; c < std::min<std::size_t>(e.size(), 18); ++c) {
                if (c >= 7 && e[c] == '(') break;
                if (e[c] != ')') p[c - 6] = e[c];
            }
        }
    }
    return rt::FixedText(kParnamLength, rt::to_lower(p.view()));
}

// An empty record among the records of a report.
constexpr std::optional<std::string_view> kEmptyRecord = std::nullopt;

// Writes the records to IOUT free-form, then to the screen, then stops with `text`.
[[noreturn]] void report_and_stop(int iout, std::initializer_list<std::optional<std::string_view>> records,
                                  std::string_view text) {
    // The same records go first to IOUT, then to the screen; an empty optional writes an empty
    // record.
    for (const int unit : {iout, rt::SCREEN})
        for (const std::optional<std::string_view>& r : records) {
            if (r)
                rt::write_list(unit, *r);
            else
                rt::write_list(unit);
        }
    UTL_STOP(text);
}

}  // namespace

void UTLQARMO_PRED_PRI_CHECK(int IOUT, int NPRI, int NPRIREG, int NPAR, int NPARREG,
                             const std::vector<bool>& ADJUSTABLE, std::span<const rt::FixedText> PARNAM, bool ECHO) {
    // Clamped so found never gets a negative size when NPAR is below NPARREG.
    const int nnew = std::max(NPAR - NPARREG, 0);
    // Only a warning; the checks below decide whether the run stops.
    if (NPAR - NPARREG != NPRI - NPRIREG) {
        rt::write_list(IOUT);
        rt::write_list(IOUT, "PRIOR INFORMATION MUST BE SPECIFIED ON PARAMETERS FOR PREDICTION");
        rt::write_list(IOUT);
    }
    // Guards the indexing of PARNAM and ADJUSTABLE up to position NPAR below.
    if (NPAR > static_cast<int>(PARNAM.size()) || NPAR > static_cast<int>(ADJUSTABLE.size())) {
        MSGBUFFER = "PARNAM or ADJUSTABLE holds fewer than NPAR = " + std::to_string(NPAR) + " parameters";
        UTL_PROGERROR("UTLQARMO_PRED_PRI_CHECK");
    }

    std::vector<bool> found(static_cast<std::size_t>(nnew), false);
    rt::FixedText equation(PRI_EQUATION_LENGTH), name(PRI_NAME_LENGTH);
    for (int i = 1; i <= NPRI - NPRIREG; ++i) {
        fetch_item(1, i, IOUT, equation, name);
        const rt::FixedText p = named_parameter(equation);
        // Tested inside the loop, so this stop happens only when at least one prediction item
        // exists.
        if (NPAR <= NPARREG)
            report_and_stop(IOUT,
                            {kEmptyRecord, " THERE ARE NO NEW PARAMETERS DEFINED FOR PREDICTION",
                             " DO NOT USE LINEAR_PRIOR_INFORMATION_FOR_PREDICTION"},
                            "TERMINATING : Evaluate Input");
        bool matched = false;
        // The first matching new parameter is marked; two items naming the same parameter both
        // pass.
        for (int j = NPARREG + 1; j <= NPAR && !matched; ++j) {
            if (!UTL_SAMETEXT(PARNAM[static_cast<std::size_t>(j - 1)].view(), p.view())) continue;
            found[static_cast<std::size_t>(j - NPARREG - 1)] = true;
            matched = true;
        }
        if (!matched)
            report_and_stop(IOUT,
                            {kEmptyRecord, " PARAMETERS in LINEAR_PRIOR_INFORMATION_FOR_PREDICTION EQUATIONS",
                             " MUST APPEAR in PARAMETER_DATA_FOR_PREDICTION, PLEASE CHECK:", p.trimmed()},
                            "ILLEGAL PARAMETER in LINEAR_PRIOR_INFORMATION_FOR_PREDICTION");
    }
    // Only the first adjustable parameter without an item is reported, because report_and_stop
    // does not return.
    for (int j = 1; j <= nnew; ++j) {
        const std::size_t k = static_cast<std::size_t>(NPARREG + j - 1);
        if (found[static_cast<std::size_t>(j - 1)] || !ADJUSTABLE[k]) continue;
        report_and_stop(IOUT,
                        {kEmptyRecord, " ADJUSTABLE PARAMETERS in PARAMETER_DATA_FOR_PREDICTION REQUIRE",
                         " LINEAR_PRIOR_INFORMATION_FOR_PREDICTION, PLEASE CHECK:", kEmptyRecord, PARNAM[k].trimmed(),
                         kEmptyRecord},
                        "MISSING information in LINEAR_PRIOR_INFORMATION_FOR_PREDICTION");
    }

    // Written whether or not ECHO is set.
    if (NPRI < 1) {
        rt::write(IOUT, "(/,80('@'),/)");
        rt::write(IOUT, "(2X,'THERE ARE NO PRIOR EQUATIONS FOR THIS EVALUATION')");
    }
    if (!ECHO) return;
    if (NPRI >= 1) {
        rt::write(IOUT, "(/,80('@'),/)");
        rt::write(IOUT, "(2X,'PRIOR EQUATIONS',/,/,2X,'# of PRIOR EQUATIONS = ',I12,/)", NPRI);
        rt::write(IOUT, "(3X,'NAME',23X,'EQUATION',/)");
    }
    // Items above NPRIREG come from chain 1, renumbered from 1.
    for (int i = 1; i <= NPRI; ++i) {
        if (i <= NPRIREG)
            fetch_item(0, i, IOUT, equation, name);
        else
            fetch_item(1, i - NPRIREG, IOUT, equation, name);
        rt::write(IOUT, "(3X,A20,7X,A)", name, equation.trimmed());
    }
    rt::write(IOUT, "(/,80('@'),/)");
}

// A TEXT shorter than six characters gives 0.
void UTLQARMO_PAREN6(std::string_view TEXT, int& FLAG) { FLAG = TEXT.size() >= 6 && TEXT[5] == '(' ? 1 : 0; }
