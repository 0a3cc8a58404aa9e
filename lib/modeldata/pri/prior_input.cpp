// The PRI module's data, the reading of the prior blocks and the storage of the items.
#include <algorithm>
#include <limits>
#include <string>

#include "equations/equations.h"
#include "matrices/distributions.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

// The one module instance that every prior routine shares through the alias P; reset_prior_module
// puts it back to its default state.
PriorModule PRIOR;

namespace {

PriorModule& P = PRIOR;

// Sentinel for values not yet given: item values, statistics and weighted values start at the
// largest double, and store_item reports a missing STATISTIC when it still equals this.
constexpr double kUnset = std::numeric_limits<double>::max();
constexpr std::string_view kDefaultGroup = "DefaultPrior";
// STATFLAG is held in six characters; a flag still equal to the six-x placeholder counts as never
// given.
constexpr std::size_t kStatflagLength = 6;
constexpr std::string_view kNoStatflag = "xxxxxx";

// The six column keywords of a LINEAR_PRIOR_INFORMATION block, in the order handed to
// UTL_READBLOCK, built once on the first call.
const std::array<rt::FixedText, 6>& item_columns() {
    static const std::array<rt::FixedText, 6> columns = {
        rt::FixedText(KEYWORD_LENGTH, "PRIORNAME"),      rt::FixedText(KEYWORD_LENGTH, "EQUATION"),
        rt::FixedText(KEYWORD_LENGTH, "PRIORINFOVALUE"), rt::FixedText(KEYWORD_LENGTH, "STATISTIC"),
        rt::FixedText(KEYWORD_LENGTH, "STATFLAG"),       rt::FixedText(KEYWORD_LENGTH, "GROUPNAME")};
    return columns;
}

// Turns a 1-based item or group number into a vector index: 1 gives 0.
std::size_t at(int k) { return static_cast<std::size_t>(k - 1); }

// An optional block into the chain HEAD; the number of its entries.
int read_block(int inunit, int iout, std::string_view label, std::string_view keyitem, bool items, KeyListRef& head) {
    // The tail of the chain is needed only by UTL_READBLOCK and is dropped. Group blocks pass an
    // empty column set, so only items blocks name their six columns.
    KeyListRef tail;
    int n = 0;
    const std::span<const rt::FixedText> columns =
        items ? std::span<const rt::FixedText>(item_columns()) : std::span<const rt::FixedText>();
    UTL_READBLOCK(static_cast<int>(columns.size()), label, columns, inunit, iout, keyitem, false, head, tail, n);
    return n;
}

// Frees the group, prediction-group and item chains but not list_copies, which only
// reset_prior_module frees.
void empty_chains() {
    TYP_FREE_KEYLISTS(P.PRI_GRPLISTS);
    TYP_FREE_KEYLISTS(P.PRI_PREDGRPLISTS);
    for (KeyListRef& chain : P.PRI_LISTS) TYP_FREE_KEYLISTS(chain);
}

// PRI_NGRP must be final before this call. Every group starts as DefaultPrior, used, plot symbol
// 1, multiplier 1 and no members, and fetch_groups then overwrites whatever the lists give.
void allocate_groups() {
    const auto n = static_cast<std::size_t>(P.PRI_NGRP);
    P.PRI_GRPNAME.assign(n, rt::FixedText(PRI_GROUP_LENGTH, kDefaultGroup));
    P.PRI_GRPUSE.assign(n, true);
    P.PRI_GRPPLOT.assign(n, 1);
    P.PRI_GRPWTMULT.assign(n, 1.0);
    P.NUMINPRIGROUP.assign(n, 0);
    P.PRI_GRPMEMBERS.assign(n, {});
    P.grp_covmatrix.assign(n, rt::FixedText(PRI_COVMATRIX_LENGTH));
}

// The group keywords of the lists of CHAIN into the group arrays from element FIRST; the
// count of values that do not convert is added to NERR.
void fetch_groups(const KeyListRef& chain, int iout, int first, int& nerr) {
    // One count of unconsumed entries is shared by the four filters.
    int nleft = 0;
    const int n = P.PRI_NGRP;
    UTL_FILTERLIST_C(chain, iout, "GROUPNAME", n, nerr, P.PRI_GRPNAME, nleft, first);
    UTL_FILTERLIST_L(chain, iout, "USEFLAG", n, nerr, P.PRI_GRPUSE, nleft, first);
    UTL_FILTERLIST_I(chain, iout, "PLOTSYMBOL", n, nerr, P.PRI_GRPPLOT, nleft, first);
    UTL_FILTERLIST_D(chain, iout, "WTMULTIPLIER", n, nerr, P.PRI_GRPWTMULT, nleft, first);
}

// The COVMATRIX of every list of CHAIN: counted in NCOVGRP when not blank, and kept from
// element FIRST on while there are group elements.
void count_covmatrices(const KeyListRef& chain, int iout, int first, int& ncovgrp) {
    // LIST is the 1-based position in the chain. Group FIRST + LIST - 1 receives the name, so
    // FIRST 3 puts list 2 into group 4; with FIRST 0 a name is still counted in NCOVGRP but is
    // never stored.
    int list = 0;
    for (const KEYLIST* l = chain.get(); l; l = l->NEXTLIST.get()) {
        ++list;
        rt::FixedText name(PRI_COVMATRIX_LENGTH);
        int ierr = 0;
        UTL_FILTER_C(ierr, chain, iout, "COVMATRIX", name, list);
        if (!name.is_blank()) ++ncovgrp;
        const int g = first + list - 1;
        if (first >= 1 && g <= P.PRI_NGRP) P.grp_covmatrix[at(g)] = name;
    }
}

// A weight multiplier of a group that is not positive: one line and one error in NERR each.
void check_group_multipliers(int iout, int& nerr) {
    // A NaN multiplier also fails the test and counts as an error. The default 1.0 of groups with
    // no list always passes.
    for (std::size_t g = 0; g < P.PRI_GRPWTMULT.size(); ++g) {
        if (P.PRI_GRPWTMULT[g] > 0.0) continue;
        rt::write(iout, "(1X,'Error: WTMULTIPLIER is non-positive for prior-information group \"',A,'\"')",
                  P.PRI_GRPNAME[g].trimmed());
        ++nerr;
    }
}

void stop_on_group_errors(int iout, int nerr, std::string_view routine) {
    // Every group error has already been written one per line, so a single total and a stop
    // follow.
    if (nerr == 0) return;
    rt::write(iout, "(/,1X,I5,' Error(s) -- STOP EXECUTION (',A,')')", nerr, routine);
    UTL_STOP();
}

void allocate_items(int npri, int npe) {
    // Negative counts give empty arrays. PRI_COEF keeps, for each item, coef_rows consecutive
    // coefficients: item i (0-based) starts at i * coef_rows. coef_rows is recorded so that
    // check_parameters can later reject a different NPE.
    const auto n = static_cast<std::size_t>(std::max(npri, 0));
    P.PRI_PRIORNAME.assign(n, rt::FixedText(PRI_NAME_LENGTH));
    P.PRI_EQUATION.assign(n, rt::FixedText(PRI_EQUATION_LENGTH));
    P.PRI_EQNAME.assign(n, rt::FixedText(PRI_NAME_LENGTH));
    P.PRI_PRIORVALUE.assign(n, kUnset);
    P.PRI_STATISTIC.assign(n, kUnset);
    P.PRI_GROUPNAME.assign(n, rt::FixedText(PRI_GROUP_LENGTH, kDefaultGroup));
    P.PRI_PLOTSYMBOL.assign(n, 1);
    P.PRI_COVMATRIX.assign(n, rt::FixedText(PRI_COVMATRIX_LENGTH));
    P.PRI_CORRELATED.assign(n, false);
    P.PRI_ISLOG.assign(n, 0);
    P.PRI_WTDVALUE.assign(n, kUnset);
    P.coef_rows = std::max(npe, 0);
    P.PRI_COEF.assign(n * static_cast<std::size_t>(P.coef_rows), 0.0);
}

void copy_chain(std::optional<bool> copylists, int which) {
    // The 2012 edition made no copies.
    if (copylists.value_or(false) && !edition_2012()) UTL_COPYLISTS(P.PRI_LISTS[which], P.list_copies[which]);
}

void echo_count(bool echo, int iout, int npri) {
    if (echo) rt::write(iout, "(/,1X,'Number of linear prior-information equations = ',I4)", npri);
}

// The six list values of the items of CHAIN into elements FIRST on; conversion failures
// counted in NERR.
void fetch_items(const KeyListRef& chain, int iout, int npri, int first, int& nerr) {
    // FIRST lets the prediction items land after the regression items in the same arrays.
    int nleft = 0;
    UTL_FILTERLIST_C(chain, iout, "PRIORNAME", npri, nerr, P.PRI_PRIORNAME, nleft, first);
    UTL_FILTERLIST_D(chain, iout, "PRIORINFOVALUE", npri, nerr, P.PRI_PRIORVALUE, nleft, first);
    UTL_FILTERLIST_D(chain, iout, "STATISTIC", npri, nerr, P.PRI_STATISTIC, nleft, first);
    UTL_FILTERLIST_C(chain, iout, "GROUPNAME", npri, nerr, P.PRI_GROUPNAME, nleft, first);
    UTL_FILTERLIST_I(chain, iout, "PLOTSYMBOL", npri, nerr, P.PRI_PLOTSYMBOL, nleft, first);
    UTL_FILTERLIST_C(chain, iout, "COVMATRIX", npri, nerr, P.PRI_COVMATRIX, nleft, first);
}

// The parameters handed to the coefficient extraction, and how to rewrite equations.
struct Parameters {
    int npar;
    std::span<const int> itrans;
    std::span<const rt::FixedText> parnam;
    std::span<const double> parval;
    bool* edit;                    // null: equations kept as given
    std::vector<bool>* convflags;  // may be null
};

void check_parameters(std::string_view routine, int npe, const Parameters& p) {
    const int npar = std::max(p.npar, 0);
    if (p.itrans.size() < static_cast<std::size_t>(npar) || p.parnam.size() < static_cast<std::size_t>(npar) ||
        p.parval.size() < static_cast<std::size_t>(npar)) {
        MSGBUFFER = "ITRANS, PARNAM or PARVAL shorter than NPAR";
        UTL_PROGERROR(routine);
    }
    // Adjustable parameters are those among the first NPAR whose ITRANS is 0 or more. Their number
    // must equal both NPE and the coef_rows of the read: ITRANS {0, -1, 1} gives 2, so NPE must be
    // 2.
    const auto adjustable = std::count_if(p.itrans.begin(), p.itrans.begin() + npar, [](int c) { return c >= 0; });
    if (adjustable != npe || npe != P.coef_rows) {
        MSGBUFFER = std::to_string(adjustable) + " adjustable parameters for " + std::to_string(npe) +
                    " coefficient rows (NPE " + std::to_string(P.coef_rows) + " when the prior blocks were read)";
        UTL_PROGERROR(routine);
    }
}

// Item k, list LIST of CHAIN: equation, coefficients, weight; counts in groups 1..NGROUPS.
void store_item(int iout, int k, const KeyListRef& chain, int list, int nerr, int ngroups, const Parameters& p) {
    // Conversion errors already counted in NERR stop at the first item, after this item's own
    // checks are written. NERR is a copy, so UTL_STATWEIGHT's additions stay local to this item.
    const std::size_t i = at(k);
    int ierr = 0;
    UTL_FILTER_C(ierr, chain, iout, "EQUATION", P.PRI_EQUATION[i], list);
    bool use = true;
    UTL_FILTER_L(ierr, chain, iout, "USEFLAG", use, list);
    // The flag is cleared first and is set again only by a successful rewrite, so a failed or
    // unused item keeps false.
    if (p.convflags && p.convflags->size() > i) (*p.convflags)[i] = false;
    // An item with USEFLAG false keeps the zero coefficients from allocate_items, but its equation
    // and weight are still stored.
    if (use) {
        double constant = 0.0;
        std::vector<double> work(static_cast<std::size_t>(std::max(p.npar, 0)));
        // The slice of PRI_COEF that holds this item's coef_rows coefficients, which
        // EQN_LINEAR_COEFFS fills.
        const auto column =
            std::span<double>(P.PRI_COEF)
                .subspan(i * static_cast<std::size_t>(P.coef_rows), static_cast<std::size_t>(P.coef_rows));
        int ifail = 0;
        if (p.edit && *p.edit) {
            std::string edited;
            bool convert = true;
            EQN_LINEAR_COEFFS(ifail, P.PRI_PRIORNAME[i].view(), P.PRI_EQUATION[i].view(), p.npar, P.coef_rows, p.parnam,
                              p.itrans, p.parval, constant, work, column, &edited, &convert);
            if (ifail == 0) {
                if (p.convflags && p.convflags->size() > i) (*p.convflags)[i] = convert;
                // Only a successful rewrite replaces the stored equation.
                P.PRI_EQUATION[i] = edited;
            }
        } else {
            EQN_LINEAR_COEFFS(ifail, P.PRI_PRIORNAME[i].view(), P.PRI_EQUATION[i].view(), p.npar, P.coef_rows, p.parnam,
                              p.itrans, p.parval, constant, work, column);
        }
        if (ifail != 0) UTL_STOP("EQN_LINEAR_COEFFS reports failure");
    }

    // A non-blank COVMATRIX marks the item as correlated; PRI_INI_PROCESS then picks the full
    // inverse over the diagonal one.
    P.PRI_CORRELATED[i] = !P.PRI_COVMATRIX[i].is_blank();

    const double statistic = P.PRI_STATISTIC[i];
    rt::FixedText statflag(kStatflagLength, kNoStatflag);
    double multiplier = 1.0;
    UTL_FILTER_D(ierr, chain, iout, "WTMULTIPLIER", multiplier, list);
    UTL_FILTER_C(ierr, chain, iout, "STATFLAG", statflag, list);
    bool failed = false;
    if (statistic == kUnset) {
        rt::write(iout, "(1X,'Error: STATISTIC is undefined for prior-information',' equation \"',A,'\"')",
                  P.PRI_PRIORNAME[i].trimmed());
        failed = true;
    }
    if (statflag == kNoStatflag) {
        rt::write(iout, "(1X,'Error: STATFLAG is undefined for prior-information',' equation \"',A,'\"')",
                  P.PRI_PRIORNAME[i].trimmed());
        failed = true;
    }
    // The item's own multiplier, or its group's, which the group insertion gave it.
    if (!(multiplier > 0.0)) {
        rt::write(iout, "(1X,'Error: WTMULTIPLIER is non-positive for prior-information',' equation \"',A,'\"')",
                  P.PRI_PRIORNAME[i].trimmed());
        failed = true;
    }
    if (failed || nerr != 0) UTL_STOP();

    // The flag is upper-cased before UTL_STATWEIGHT, whatever case the input used.
    UTL_CASETRANS(statflag, "hi");
    double weight = 0.0;
    UTL_STATWEIGHT(iout, P.PRI_PRIORNAME[i].view(), statflag.view(), statistic, P.PRI_PRIORVALUE[i], multiplier, nerr,
                   weight, P.PRI_STATISTIC[i]);
    if (nerr > 0) UTL_STOP();

    // Regression items pass NREGGRP, so they are counted only in regression groups.
    // PRI_INI_PROCESS stops when these counts differ from the group membership it finds.
    for (int g = 1; g <= std::min(ngroups, P.PRI_NGRP); ++g)
        if (UTL_SAMETEXT(P.PRI_GROUPNAME[i].view(), P.PRI_GRPNAME[at(g)].view())) ++P.NUMINPRIGROUP[at(g)];
}

}  // namespace

// Chains go first, so that nothing still owned by the old module is lost when it is replaced by a
// default-built one.
void reset_prior_module() {
    empty_chains();
    for (KeyListRef& chain : P.list_copies) TYP_FREE_KEYLISTS(chain);
    P = PriorModule{};
}

// Call order: this read, then PRI_INI_STORE, whose arrays it allocates. NCOVGRP is only added to,
// so the caller sets its start.
void PRI_INI_READ(int INUNIT, int IOUT, bool ECHO, int NPE, int& NCOVGRP, int& NPRI, std::optional<bool> COPYLISTS) {
    empty_chains();
    P.PRI_NGRP = 0;
    NPRI = 0;

    P.PRI_NGRP = read_block(INUNIT, IOUT, "PRIOR_INFORMATION_GROUPS", "GROUPNAME", false, P.PRI_GRPLISTS);
    const bool group_block = P.PRI_NGRP > 0;
    // With no groups block, one DefaultPrior group stands in, matching the group name every item
    // starts with.
    if (!group_block) P.PRI_NGRP = 1;

    allocate_groups();
    int nerr = 0;
    fetch_groups(P.PRI_GRPLISTS, IOUT, 1, nerr);
    check_group_multipliers(IOUT, nerr);
    stop_on_group_errors(IOUT, nerr, "PRI_INI_READ");
    if (group_block) count_covmatrices(P.PRI_GRPLISTS, IOUT, 1, NCOVGRP);

    NPRI = read_block(INUNIT, IOUT, "LINEAR_PRIOR_INFORMATION", "PRIORNAME", true, P.PRI_LISTS[0]);
    copy_chain(COPYLISTS, 0);
    // Without prediction blocks, the regression counts equal the totals.
    P.PRI_NREGGRP = P.PRI_NGRP;
    P.PRI_NREGPRI = NPRI;
    if (P.PRI_NGRP > 0 && NPRI > 0)
        UTL_GROUPLIST(kDefaultGroup, P.PRI_GRPLISTS, IOUT, P.PRI_LISTS[0], P.PRI_NGRP, NPRI);
    echo_count(ECHO, IOUT, NPRI);
    allocate_items(NPRI, NPE);
}

// Prediction groups follow the regression groups in the same arrays, and prediction items follow
// the regression items. Groups are allocated only after all blocks are read, once PRI_NGRP is
// final.
void PRI_INI_READ_PRED(int INUNIT, int IOUT, bool ECHO, int NPE, int& NCOVGRP, int& NPRI, bool PREDFLAG, int& NREGPRI,
                       std::optional<bool> COPYLISTS) {
    empty_chains();
    P.PRI_NGRP = 0;
    P.PRI_NPREDGRP = 0;
    NPRI = 0;

    P.PRI_NGRP = read_block(INUNIT, IOUT, "PRIOR_INFORMATION_GROUPS", "GROUPNAME", false, P.PRI_GRPLISTS);
    const bool group_block = P.PRI_NGRP > 0;
    if (!group_block) P.PRI_NGRP = 1;
    P.PRI_NREGGRP = P.PRI_NGRP;
    if (PREDFLAG) {
        P.PRI_NPREDGRP =
            read_block(INUNIT, IOUT, "PRIOR_INFORMATION_GROUPS_FOR_PREDICTION", "GROUPNAME", false, P.PRI_PREDGRPLISTS);
        P.PRI_NGRP += P.PRI_NPREDGRP;
    }

    NPRI = read_block(INUNIT, IOUT, "LINEAR_PRIOR_INFORMATION", "PRIORNAME", true, P.PRI_LISTS[0]);
    copy_chain(COPYLISTS, 0);
    P.PRI_NREGPRI = NPRI;
    // With no regression items the regression groups are dropped: 2 regression and 1 prediction
    // group give PRI_NGRP 1 and PRI_NREGGRP 0, and prediction groups then fill from element 1.
    if (NPRI == 0) {
        P.PRI_NREGGRP = 0;
        P.PRI_NGRP = P.PRI_NPREDGRP;
    }
    // Set before prediction items are added, so NPRI - NREGPRI is the prediction item count.
    NREGPRI = P.PRI_NREGPRI;
    if (PREDFLAG) {
        NPRI += read_block(INUNIT, IOUT, "LINEAR_PRIOR_INFORMATION_FOR_PREDICTION", "PRIORNAME", true, P.PRI_LISTS[1]);
        copy_chain(COPYLISTS, 1);
    }

    if (P.PRI_NGRP > 0) {
        if (P.PRI_NREGPRI > 0)
            UTL_GROUPLIST(kDefaultGroup, P.PRI_GRPLISTS, IOUT, P.PRI_LISTS[0], P.PRI_NREGGRP, P.PRI_NREGPRI);
        if (PREDFLAG && NREGPRI < NPRI)
            UTL_GROUPLIST(kDefaultGroup, P.PRI_PREDGRPLISTS, IOUT, P.PRI_LISTS[1], P.PRI_NPREDGRP, NPRI - NREGPRI);
    }

    allocate_groups();
    int nerr = 0;
    if (P.PRI_NREGGRP > 0) fetch_groups(P.PRI_GRPLISTS, IOUT, 1, nerr);
    if (P.PRI_NPREDGRP > 0) fetch_groups(P.PRI_PREDGRPLISTS, IOUT, P.PRI_NREGGRP + 1, nerr);
    check_group_multipliers(IOUT, nerr);
    stop_on_group_errors(IOUT, nerr, "PRI_INI_READ_PRED");
    if (group_block) count_covmatrices(P.PRI_GRPLISTS, IOUT, P.PRI_NREGGRP > 0 ? 1 : 0, NCOVGRP);
    // Without PREDFLAG this chain was emptied by empty_chains, so the loop adds nothing.
    count_covmatrices(P.PRI_PREDGRPLISTS, IOUT, P.PRI_NREGGRP + 1, NCOVGRP);

    echo_count(ECHO, IOUT, NPRI);
    allocate_items(NPRI, NPE);
}

void PRI_INI_STORE(int IOUT, int NPRI, int NPE, int NPAR, std::span<const int> ITRANS,
                   std::span<const rt::FixedText> PARNAM, std::span<const double> PARVAL, int& IERR) {
    // IERR is always 0 on return; every failure stops the run instead.
    IERR = 0;
    if (NPRI <= 0) return;
    const Parameters p{NPAR, ITRANS, PARNAM, PARVAL, nullptr, nullptr};
    check_parameters("PRI_INI_STORE", NPE, p);
    if (VERBOSE > 4) UTL_WRITELIST(P.PRI_LISTS[0], IOUT);
    int nerr = 0;
    fetch_items(P.PRI_LISTS[0], IOUT, NPRI, 1, nerr);
    // Each item's list is its own position in chain 0, and its count can go to any group.
    for (int k = 1; k <= NPRI; ++k) store_item(IOUT, k, P.PRI_LISTS[0], k, nerr, P.PRI_NGRP, p);
    IERR = 0;
}

void PRI_INI_STORE_PRED(int IOUT, int NPRI, int NPE, int NPAR, std::span<const int> ITRANS,
                        std::span<const rt::FixedText> PARNAM, std::span<const double> PARVAL, int& IERR, bool& EDIT,
                        bool PREDFLAG, int NREGPRI, std::vector<bool>* CONVFLAGS) {
    IERR = 0;
    if (NPRI <= 0) return;
    const Parameters p{NPAR, ITRANS, PARNAM, PARVAL, &EDIT, CONVFLAGS};
    check_parameters("PRI_INI_STORE_PRED", NPE, p);
    if (VERBOSE > 4) UTL_WRITELIST(P.PRI_LISTS[0], IOUT);
    int nerr = 0;
    fetch_items(P.PRI_LISTS[0], IOUT, NPRI, 1, nerr);
    if (PREDFLAG && NREGPRI < NPRI) fetch_items(P.PRI_LISTS[1], IOUT, NPRI, NREGPRI + 1, nerr);
    // The loops use the stored PRI_NREGPRI. Prediction item k reads list k - NREGPRI of chain 1:
    // with 3 regression and 5 items in all, item 4 is list 1.
    for (int k = 1; k <= P.PRI_NREGPRI; ++k) store_item(IOUT, k, P.PRI_LISTS[0], k, nerr, P.PRI_NREGGRP, p);
    for (int k = P.PRI_NREGPRI + 1; k <= NPRI; ++k)
        store_item(IOUT, k, P.PRI_LISTS[1], k - P.PRI_NREGPRI, nerr, P.PRI_NGRP, p);
    IERR = 0;
}

// Sizes the arrays that PRI_UEV_RESIDUALS fills, one per item, and starts both weight matrices
// empty.
void PRI_INI_ALLOC_EVAL(int NPRI) {
    const auto n = static_cast<std::size_t>(std::max(NPRI, 0));
    P.PRI_EVALVALUE.assign(n, 0.0);
    P.PRI_RESIDUAL.assign(n, 0.0);
    P.PRI_WTDRESIDUAL.assign(n, 0.0);
    TYP_INIT_CDMATRIX(P.PRI_WEIGHT);
    TYP_INIT_CDMATRIX(P.PRI_SQRTWEIGHT);
}

// Equation i is installed as number NEQOFFSET + i, the numbering PRI_UEV_RESIDUALS evaluates.
// Names and equations are lower-cased in place, and PRI_EQNAME, used in its error messages, is set
// only here.
void PRI_INI_INSTALL_EQNS(int IOUT, int NPRI, int NEQOFFSET) {
    for (int i = 1; i <= NPRI; ++i) {
        const std::size_t k = at(i);
        P.PRI_EQNAME[k] = P.PRI_PRIORNAME[k];
        UTL_CASETRANS(P.PRI_EQNAME[k], "lo");
        UTL_CASETRANS(P.PRI_EQUATION[k], "lo");
        int ifail = 0;
        EQN_INI_INSTALL(ifail, NEQOFFSET + i, P.PRI_EQNAME[k].view(), P.PRI_EQUATION[k].view());
        if (ifail != 0) {
            UTL_PRINTMESSAGE(IOUT, "yes", "yes");
            UTL_STOP("EQN_INI_INSTALL reported failure");
        }
    }
}
