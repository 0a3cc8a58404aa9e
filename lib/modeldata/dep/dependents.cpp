#include "modeldata/dep/dependents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "equations/equations.h"
#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/distributions.h"
#include "matrices/products.h"
#include "matrices/sym_inverse.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

DependentsModule DEP;

namespace {

// The largest double: a value that was not given.
constexpr double kNoValue = std::numeric_limits<double>::max();
constexpr std::string_view kUndefinedStatflag = "xxxxxx";

// The blocks and table columns of one type of dependent.
struct DependentType {
    std::string_view groups;
    std::string_view data;
    std::string_view derived;
    std::string_view key;
    std::string_view echo;   // "Echo <echo> input:"
    std::string_view after;  // "<after> after inserting group information:"
    std::string_view group_heading;
    std::array<std::string_view, 6> columns;
};

constexpr DependentType kObservations{"OBSERVATION_GROUPS",
                                      "OBSERVATION_DATA",
                                      "DERIVED_OBSERVATIONS",
                                      "OBSNAME",
                                      "observation",
                                      "Observations",
                                      "OBSERVATION-GROUP INFORMATION (before inserting group information):",
                                      {"OBSNAME", "OBSVALUE", "STATISTIC", "STATFLAG", "GROUPNAME", "EQUATION"}};
constexpr DependentType kPredictions{
    "PREDICTION_GROUPS",
    "PREDICTION_DATA",
    "DERIVED_PREDICTIONS",
    "PREDNAME",
    "prediction",
    "Predictions",
    "PREDICTION-GROUP INFORMATION (before inserting group information):",
    {"PREDNAME", "REFVALUE", "MEASSTATISTIC", "MEASSTATFLAG", "GROUPNAME", "EQUATION"}};

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// A stop for a call that breaks the routine's contract: the text, then the programming-error
// lines on the screen.
[[noreturn]] void contract_stop(std::string_view routine, std::string_view text) {
    MSGBUFFER = text;
    UTL_PROGERROR(routine);
}

// ---- reading the blocks ----

// Reads one block into HEAD through the module's tail pointer.
void read_block(const DependentType* columns, std::string_view label, int inunit, int iout, std::string_view key,
                bool required, KeyListRef& head, int& count) {
    std::vector<rt::FixedText> defcols;
    if (columns)
        for (std::string_view c : columns->columns) defcols.emplace_back(KEYWORD_LENGTH, c);
    UTL_READBLOCK(static_cast<int>(defcols.size()), label, defcols, inunit, iout, key, required, head, DEP.DEP_TAIL,
                  count);
}

void echo_lists(std::string_view heading, const KeyListRef& head, int iout) {
    if (VERBOSE <= 4) return;
    rt::write(iout, "(/,1X,A)", heading);
    UTL_WRITELIST(head, iout);
}

void echo_block(std::string_view label, const KeyListRef& head, int iout) {
    echo_lists("Echo " + std::string(rt::trim_right(label)) + " input:", head, iout);
}

// The group arrays with ngrp elements and their initial values.
void allocate_groups(int ngrp) {
    const std::size_t n = extent(ngrp);
    DEP.DEP_GRPNAME.assign(n, rt::FixedText(DEP_GROUP_LENGTH, DEP.DEP_DEFGROUP.view()));
    DEP.DEP_GRPNMEM.assign(n, 0);
    DEP.DEP_GRPUSE.assign(n, true);
    DEP.DEP_GRPPLOT.assign(n, 1);
    DEP.DEP_GRPWTMULT.assign(n, 1.0);
    DEP.DEP_GRPCOV.assign(n, rt::FixedText(DEP_GROUP_LENGTH));
    DEP.DEP_GRPTYPE.assign(n, 0);
}

// The group keywords from the group lists; a value that does not convert, or a weight
// multiplier that is not positive, stops the run after the count line.
void fetch_groups(int iout) {
    int nerr = 0;
    int nleft = 0;
    const int n = DEP.DEP_NGRP;
    UTL_FILTERLIST_C(DEP.DEP_GRPLISTS, iout, "GROUPNAME", n, nerr, DEP.DEP_GRPNAME, nleft);
    UTL_FILTERLIST_L(DEP.DEP_GRPLISTS, iout, "USEFLAG", n, nerr, DEP.DEP_GRPUSE, nleft);
    UTL_FILTERLIST_I(DEP.DEP_GRPLISTS, iout, "PLOTSYMBOL", n, nerr, DEP.DEP_GRPPLOT, nleft);
    UTL_FILTERLIST_D(DEP.DEP_GRPLISTS, iout, "WTMULTIPLIER", n, nerr, DEP.DEP_GRPWTMULT, nleft);
    UTL_FILTERLIST_C(DEP.DEP_GRPLISTS, iout, "COVMATRIX", n, nerr, DEP.DEP_GRPCOV, nleft);
    for (std::size_t g = 0; g < DEP.DEP_GRPWTMULT.size(); ++g) {
        if (DEP.DEP_GRPWTMULT[g] > 0.0) continue;
        rt::write(iout, "(1X,'Error: WTMULTIPLIER is non-positive for group \"',A,'\"')", DEP.DEP_GRPNAME[g].trimmed());
        ++nerr;
    }
    if (nerr > 0) {
        rt::write(iout, "(1X,I6,' ERRORS -- STOP EXECUTION (DEP_INI_READ)')", nerr);
        UTL_STOP();
    }
}

int count_covariance_groups() {
    return static_cast<int>(std::count_if(DEP.DEP_GRPCOV.begin(), DEP.DEP_GRPCOV.end(),
                                          [](const rt::FixedText& c) { return !c.is_blank(); }));
}

// Group number (1-based) of the first group named `value`, ignoring case; 0 when none is.
int group_ignoring_case(std::string_view value) {
    for (std::size_t g = 0; g < DEP.DEP_GRPNAME.size(); ++g)
        if (rt::equal_padded_nocase(value, DEP.DEP_GRPNAME[g].view())) return static_cast<int>(g) + 1;
    return 0;
}

// Group number of the first group named exactly `name` (its first 12 characters, with
// case); 0 when none is.
int group_exactly(std::string_view name) {
    const rt::FixedText wanted(DEP_GROUP_LENGTH, name);
    for (std::size_t g = 0; g < DEP.DEP_GRPNAME.size(); ++g)
        if (DEP.DEP_GRPNAME[g] == wanted) return static_cast<int>(g) + 1;
    return 0;
}

void warn_group_not_found(int iout, std::string_view value) {
    if (VERBOSE >= 1) rt::write(iout, "(1X,'*** Warning: Group not found: \"',A,'\"')", rt::trim_right(value));
}

// ---- item storage ----

// What one item gives, before its slot is filled.
struct Item {
    rt::FixedText name{DEP_NAME_LENGTH};
    rt::FixedText group{DEP_GROUP_LENGTH};
    bool prediction = false;  // named by PREDNAME
    bool grouped = false;     // a GROUPNAME has been read
    bool has_value = false;
    double value = 0.0;
    std::string equation;
    double statistic = kNoValue;
    rt::FixedText statflag{DEP_STATFLAG_LENGTH, kUndefinedStatflag};
    double multiplier = 1.0;
    bool nondetect = false;
    double wtosconst = 0.0;
    rt::FixedText wtosuse{DEP_WTOSUSE_LENGTH, "DEFAULT"};
    bool correlated = false;
};

bool keyword_is(const KEYNODE& node, std::string_view word) { return node.KEYWORD == word; }

// A number read free-form from the first 40 characters of the value; a value that does not
// convert stops the run, naming the item and the keyword.
double item_number(const KEYNODE& node, const Item& item, int iout) {
    double x = 0.0;
    if (rt::try_read_list_internal(node.VALUE40.view(), x) != 0) {
        rt::write(iout, "(1X,'Error: ',A,' value \"',A,'\" is not a number for dependent \"',A,'\"')",
                  node.KEYWORD.trimmed(), node.VALUE40.trimmed(), item.name.trimmed());
        UTL_STOP();
    }
    return x;
}

bool is_yes(std::string_view value) {
    const std::string word = rt::to_upper(value);
    for (std::string_view w : {"YES", "Y", "TRUE", "T"})
        if (rt::equal_padded(word, w)) return true;
    return false;
}

void read_item(const KEYLIST& list, int iout, Item& item) {
    for (const KEYNODE* n = list.FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
        const KEYNODE& node = *n;
        if (keyword_is(node, "OBSNAME") || keyword_is(node, "PREDNAME")) {
            item.name = node.VALUE40.view();
            item.prediction = keyword_is(node, "PREDNAME");
        } else if (keyword_is(node, "GROUPNAME")) {
            if (item.grouped) continue;
            item.grouped = true;
            item.group = node.VALUE40.view();
            if (const int g = group_ignoring_case(node.VALUE40.view())) {
                item.multiplier = DEP.DEP_GRPWTMULT[static_cast<std::size_t>(g - 1)];
                item.correlated = !DEP.DEP_GRPCOV[static_cast<std::size_t>(g - 1)].is_blank();
            } else {
                warn_group_not_found(iout, node.VALUE40.view());
            }
        } else if (keyword_is(node, "VALUE") || keyword_is(node, "OBSVALUE") || keyword_is(node, "REFVALUE")) {
            item.value = item_number(node, item, iout);
            item.has_value = true;
        } else if (keyword_is(node, "EQUATION")) {
            item.equation = std::string_view(node.VALUE).substr(0, std::min(node.VALUE.size(), DEP_EQUATION_LENGTH));
        } else if (keyword_is(node, "STATISTIC") || keyword_is(node, "MEASSTATISTIC")) {
            item.statistic = item_number(node, item, iout);
        } else if (keyword_is(node, "STATFLAG") || keyword_is(node, "MEASSTATFLAG")) {
            item.statflag = rt::to_upper(node.VALUE40.view());
        } else if (keyword_is(node, "NONDETECT")) {
            item.nondetect = is_yes(node.VALUE40.view());
        } else if (keyword_is(node, "WTOSCONSTANT")) {
            item.wtosconst = item_number(node, item, iout);
            // The 2012 edition tested the constant against the STATFLAG read so far.
            if (edition_2012() && item.wtosconst != 0.0 && !(item.statflag == "CV"))
                UTL_STOP("WEIGHTING BASED ON OBS&SIM VALUES REQUIRES StatFlag = CV ");
        } else if (keyword_is(node, "WTOSUSE") && !edition_2012()) {  // a keyword the 2012 edition did not have
            rt::FixedText word(DEP_WTOSUSE_LENGTH);
            if (rt::try_read_list_internal(node.VALUE40.view(), word) != 0) word.blank();
            word = rt::to_upper(word.view());
            if (!(word == "OBS" || word == "CONVERTOS" || word == "SIM" || word == "NONE"))
                UTL_STOP("IF ASSIGNED, WTOSUSE must be: CONVERTOS, OBS, SIM, or NONE");
            item.wtosuse = word.view();
        }
    }
}

// The weighting on observed and simulated values of used dependent u (0-based).
void store_wtos(const Item& item, std::size_t u) {
    if (edition_2012()) {
        // The constant of every used dependent, tested when it was read; no weighting word.
        DEP.DEP_WTOSCONST[u] = item.wtosconst;
    } else if (item.statflag == "CV") {
        DEP.DEP_WTOSCONST[u] = item.wtosconst;
        if (item.wtosuse == "DEFAULT") {
            DEP.DEP_WTOSUSE[u] = item.wtosconst > 0.0 ? "CONVERTOS" : "OBS";
        } else if (item.wtosuse == "NONE") {
            DEP.DEP_WTOSUSE[u] = "OBS";
            DEP.DEP_WTOSCONST[u] = 0.0;
        } else {
            DEP.DEP_WTOSUSE[u] = item.wtosuse.view();
        }
    } else if (item.wtosconst != 0.0) {
        UTL_STOP("WEIGHTING WITH NONZERO WTCOSONSTANT REQUIRES StatFlag = CV ");
    }
}

// The variance of an uncorrelated used dependent u (0-based); an undefined or non-positive
// statistic, or an undefined STATFLAG, stops the run at this item.
void store_variance(const Item& item, std::size_t u, int iout, int& nerr, std::vector<double>& weights) {
    const std::string_view name = item.name.trimmed();
    bool failed = false;
    if (item.statistic == kNoValue) {
        rt::write(iout, "(1X,'Error: STATISTIC is undefined for dependent \"',A,'\"')", name);
        failed = true;
    } else if (item.statistic <= 0.0) {
        rt::write(iout, "(1X,'Error: STATISTIC is non-positive for dependent \"',A,'\"')", name);
        failed = true;
    }
    if (item.statflag == kUndefinedStatflag) {
        rt::write(iout, "(1X,'Error: STATFLAG is undefined for dependent \"',A,'\"')", name);
        failed = true;
    }
    if (failed) UTL_STOP();
    UTL_STATWEIGHT(iout, item.name.view(), item.statflag.view(), item.statistic, DEP.DEP_DEPVALUE[u], item.multiplier,
                   nerr, weights[u], DEP.DEP_VARIANCE[u]);
}

// ---- name checks ----

void both(int iout, std::string_view format) {
    rt::write(rt::SCREEN, format);
    rt::write(iout, format);
}

[[noreturn]] void names_stop(int iout, std::string_view text) {
    rt::write_list(rt::SCREEN);
    rt::write_list(iout);
    MSGBUFFER = text;
    UTL_PRINTMESSAGE(iout, "yes", "yes", "yes");
    UTL_STOP(" ");
}

// Lists the names that repeat (ignoring case) and stops; then, when asked, stops on "dum".
void check_names(int iout, std::span<const rt::FixedText> names, bool refuse_dum) {
    std::vector<rt::FixedText> sorted;
    sorted.reserve(names.size());
    bool dum = false;
    for (const rt::FixedText& name : names) {
        sorted.emplace_back(name.size(), rt::to_lower(name.view()));
        if (refuse_dum && sorted.back() == "dum") dum = true;
    }
    UTL_SORT_NAMES(static_cast<int>(sorted.size()), sorted);
    bool repeated = false;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (!(sorted[i - 1] == sorted[i])) continue;
        if (!repeated)
            both(iout,
                 "(/,/,' OBSERVATIONS OF ALL TYPES MUST HAVE UNIQUE NAMES ',/,'  (EACH NON-UNIQUE NAME IS LISTED "
                 "BELOW EACH TIME ',/,'  IT IS DUPLICATED)')");
        repeated = true;
        rt::write(rt::SCREEN, "(1X,A)", sorted[i].trimmed());
        rt::write(iout, "(1X,A)", sorted[i].trimmed());
    }
    if (repeated) names_stop(iout, " STOPPING DUE TO NON-UNIQUE OBSERVATION NAMES");
    if (dum) names_stop(iout, "\"DUM\" cannot be used as a name");
}

}  // namespace

void reset_dependents_module() { DEP = DependentsModule{}; }

// ======================================================================================
// Input blocks and groups
// ======================================================================================

void DEP_INI_READ(int IDEPTYPE, int INUNIT, int IOUT, int& NCOVGRP, int& NUSED, int& NDERIVED, int& NDIRECT, int& NDEP,
                  std::optional<bool> COPYLISTS) {
    if (DEP.input_read) contract_stop("DEP_INI_READ", "The dependents are read once per run.");
    DEP.DEP_NGRP = 0;
    DEP.DEP_NOBSGRP = 0;
    DEP.DEP_NPREDGRP = 0;
    DEP.DEP_NDEP = 0;
    DEP.DEP_NPRED = 0;
    for (KeyListRef* chain : {&DEP.DEP_GRPLISTS, &DEP.DEP_DATALISTS, &DEP.DEP_PREDGRPLISTS, &DEP.DEP_PREDLISTS})
        TYP_FREE_KEYLISTS(*chain);
    DEP.DEP_TAIL.reset();
    if (IDEPTYPE < 1 || IDEPTYPE > 3) {
        MSGBUFFER = "Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_READ";
        UTL_STOP();
    }
    DEP.input_read = true;
    DEP.DEP_DEFGROUP = IDEPTYPE == 2 ? "DefaultPred" : "DefaultObs";
    const bool copies = COPYLISTS.value_or(false) && !edition_2012();  // the 2012 edition made no copies
    const int t = IDEPTYPE == 2 ? 2 : 1;
    const DependentType& type = t == 1 ? kObservations : kPredictions;

    // The groups of the first pass; none read stands for the default group.
    int ngroups = 0;
    read_block(nullptr, type.groups, INUNIT, IOUT, "GROUPNAME", false, DEP.DEP_GRPLISTS, ngroups);
    ngroups = std::max(ngroups, 1);
    DEP.DEP_NGRP += ngroups;
    (t == 1 ? DEP.DEP_NOBSGRP : DEP.DEP_NPREDGRP) = ngroups;
    echo_block(type.groups, DEP.DEP_GRPLISTS, IOUT);

    if (IDEPTYPE != 3) {
        allocate_groups(DEP.DEP_NGRP);
        fetch_groups(IOUT);
        for (int g = 0; g < DEP.DEP_NGRP; ++g)
            if (DEP.DEP_GRPUSE[static_cast<std::size_t>(g)]) DEP.DEP_GRPTYPE[static_cast<std::size_t>(g)] = t;
        if (VERBOSE > 4) {
            rt::write(IOUT, "(/,1X,A)", type.group_heading);
            DEP_INI_WRITEGROUPS(IOUT);
        }
    }

    // The items of the first pass: direct, then derived.
    const std::string echo = "Echo " + std::string(type.echo) + " input:";
    read_block(&type, type.data, INUNIT, IOUT, type.key, true, DEP.DEP_DATALISTS, DEP.DEP_NDEP);
    echo_lists(echo, DEP.DEP_DATALISTS, IOUT);
    read_block(&type, type.derived, INUNIT, IOUT, type.key, false, DEP.DEP_DATALISTS, DEP.DEP_NDEP);
    const int nfirst = DEP.DEP_NDEP;
    if (copies) UTL_COPYLISTS(DEP.DEP_DATALISTS, DEP.DEP_DATACOPY);
    (t == 1 ? DEP.DEP_NOBS : DEP.DEP_NPRED) = DEP.DEP_NDEP;
    echo_lists(echo, DEP.DEP_DATALISTS, IOUT);

    UTL_GROUPLIST(DEP.DEP_DEFGROUP.view(), DEP.DEP_GRPLISTS, IOUT, DEP.DEP_DATALISTS, DEP.DEP_NGRP, DEP.DEP_NDEP);
    echo_lists(std::string(type.after) + " after inserting group information:", DEP.DEP_DATALISTS, IOUT);

    if (IDEPTYPE != 3) {
        NCOVGRP += count_covariance_groups();
    } else {
        // The prediction pass; no default group is added for predictions.
        const DependentType& pred = kPredictions;
        read_block(nullptr, pred.groups, INUNIT, IOUT, "GROUPNAME", false, DEP.DEP_PREDGRPLISTS, DEP.DEP_NPREDGRP);
        DEP.DEP_NGRP += DEP.DEP_NPREDGRP;
        echo_block(pred.groups, DEP.DEP_PREDGRPLISTS, IOUT);

        allocate_groups(DEP.DEP_NGRP);
        // Without observation groups the appending starts with one blank list, which stands
        // for the default group.
        UTL_APPENDLIST(DEP.DEP_GRPLISTS, DEP.DEP_PREDGRPLISTS);
        fetch_groups(IOUT);
        for (int g = 0; g < DEP.DEP_NGRP; ++g)
            if (DEP.DEP_GRPUSE[static_cast<std::size_t>(g)])
                DEP.DEP_GRPTYPE[static_cast<std::size_t>(g)] = g < DEP.DEP_NOBSGRP ? 1 : 2;

        const std::string pred_echo = "Echo " + std::string(pred.echo) + " input:";
        read_block(&pred, pred.data, INUNIT, IOUT, pred.key, false, DEP.DEP_PREDLISTS, DEP.DEP_NPRED);
        echo_lists(pred_echo, DEP.DEP_PREDLISTS, IOUT);
        read_block(&pred, pred.derived, INUNIT, IOUT, pred.key, false, DEP.DEP_PREDLISTS, DEP.DEP_NPRED);
        DEP.DEP_NDEP += DEP.DEP_NPRED;
        if (copies) UTL_COPYLISTS(DEP.DEP_PREDLISTS, DEP.DEP_PREDCOPY);
        echo_lists(pred_echo, DEP.DEP_PREDLISTS, IOUT);

        if (DEP.DEP_NPREDGRP > 0) {
            UTL_GROUPLIST(DEP.DEP_DEFGROUP.view(), DEP.DEP_PREDGRPLISTS, IOUT, DEP.DEP_PREDLISTS, DEP.DEP_NPREDGRP,
                          DEP.DEP_NPRED);
            echo_lists(std::string(pred.after) + " after inserting group information:", DEP.DEP_PREDLISTS, IOUT);
        }
        UTL_APPENDLIST(DEP.DEP_DATALISTS, DEP.DEP_PREDLISTS);
        NCOVGRP += count_covariance_groups();
    }

    DEP_INI_COUNT(DEP.DEP_DEFGROUP.view(), IDEPTYPE, nfirst, IOUT, NUSED, NDERIVED, NDIRECT, NDEP);
    if (DEP.DEP_NGRP > 0 && VERBOSE > 4) {
        rt::write(IOUT, "(/,1X,A)", "DEPENDENT-GROUP INFORMATION:");
        DEP_INI_WRITEGROUPS(IOUT);
        rt::write(IOUT, "(1X)");
    }
}

void DEP_INI_COUNT(std::string_view DEFGROUP, int IDEPTYPE, int NFIRST, int IOUT, int& NUSED, int& NDERIVED,
                   int& NDIRECT, int& NDEP) {
    // Every item without GROUPNAME, observation or prediction, belongs to DEFGROUP: the name
    // the group lists gave it and the one its storage uses.
    (void)NFIRST;
    const std::size_t n = extent(DEP.DEP_NDEP);
    DEP.DEP_DEPGRP.assign(n, rt::FixedText(DEP_GROUP_LENGTH));
    DEP.DEP_EQUATION.assign(n, "_");
    DEP.DEP_ISDERIVED.assign(n, false);
    DEP.DEP_DEPNAME.assign(n, rt::FixedText(DEP_NAME_LENGTH));
    DEP.DEP_EVALNAME.assign(n, rt::FixedText(DEP_NAME_LENGTH));
    // An item counts as used only when its group is found and used.
    DEP.DEP_DEPUSE.assign(n, false);
    std::fill(DEP.DEP_GRPNMEM.begin(), DEP.DEP_GRPNMEM.end(), 0);

    auto join_group = [&](std::size_t k, std::string_view value, bool warn) {
        if (const int g = group_ignoring_case(value)) {
            const std::size_t i = static_cast<std::size_t>(g - 1);
            ++DEP.DEP_GRPNMEM[i];
            DEP.DEP_DEPUSE[k] = DEP.DEP_GRPUSE[i];
        } else if (warn) {
            warn_group_not_found(IOUT, value);
        }
    };

    std::size_t k = 0;
    for (const KEYLIST* l = DEP.DEP_DATALISTS.get(); l && k < n; l = l->NEXTLIST.get(), ++k) {
        bool grouped = false;
        for (const KEYNODE* node = l->FIRSTNODE.get(); node; node = node->NEXTNODE.get()) {
            if (node->KEYWORD == "GROUPNAME") {
                if (grouped) continue;
                grouped = true;
                DEP.DEP_DEPGRP[k] = node->VALUE40.view();
                join_group(k, node->VALUE40.view(), true);
            } else if (node->KEYWORD == "EQUATION") {
                const std::string_view v = node->VALUE;
                DEP.DEP_EQUATION[k] = rt::to_lower(v.substr(0, std::min(v.size(), DEP_EQUATION_LENGTH)));
            }
        }
        if (!grouped) {
            DEP.DEP_DEPGRP[k] = DEFGROUP;
            join_group(k, DEP.DEP_DEPGRP[k].view(), false);
        }
    }

    DEP.DEP_NUSED = DEP.DEP_NOBSUSED = DEP.DEP_NPREDUSED = 0;
    for (std::size_t g = 0; g < DEP.DEP_GRPNMEM.size(); ++g) {
        if (DEP.DEP_GRPUSE[g]) DEP.DEP_NUSED += DEP.DEP_GRPNMEM[g];
        if (DEP.DEP_GRPTYPE[g] == 1) DEP.DEP_NOBSUSED += DEP.DEP_GRPNMEM[g];
        if (DEP.DEP_GRPTYPE[g] == 2) DEP.DEP_NPREDUSED += DEP.DEP_GRPNMEM[g];
    }

    DEP.DEP_NDIRECT = DEP.DEP_NDERIVED = 0;
    for (std::size_t i = 0; i < n; ++i) {
        DEP.DEP_ISDERIVED[i] = !rt::equal_padded(DEP.DEP_EQUATION[i], "_");
        ++(DEP.DEP_ISDERIVED[i] ? DEP.DEP_NDERIVED : DEP.DEP_NDIRECT);
    }
    release(DEP.DEP_EQUATION);

    static constexpr std::array<std::string_view, 3> kCountTables = {
        "(/,1X,'OBSERVATIONS',/,1X,' Total number of observations read---------',I6,/,1X,' Number of directly "
        "extracted observations-',I6,/,1X,' Number of observations to be derived------',I6,/,1X,' Number of "
        "observations to be used---------',I6,/)",
        "(/,1X,'PREDICTIONS',/,1X,' Total number of predictions read----------',I6,/,1X,' Number of directly "
        "extracted predictions--',I6,/,1X,' Number of predictions to be derived-------',I6,/,1X,' Number of "
        "predictions to be used----------',I6,/)",
        "(/,1X,'OBSERVATIONS AND PREDICTIONS',/,1X,' Total observations and predictions read---',I6,/,1X,' Number of "
        "directly extracted items--------',I6,/,1X,' Number of items to be derived-------------',I6,/,1X,' Number of "
        "items to be used----------------',I6,/)"};
    if (IDEPTYPE >= 1 && IDEPTYPE <= 3)
        rt::write(IOUT, kCountTables[static_cast<std::size_t>(IDEPTYPE - 1)], DEP.DEP_NDEP, DEP.DEP_NDIRECT,
                  DEP.DEP_NDERIVED, DEP.DEP_NUSED);

    NUSED = DEP.DEP_NUSED;
    NDERIVED = DEP.DEP_NDERIVED;
    NDIRECT = DEP.DEP_NDIRECT;
    NDEP = DEP.DEP_NDEP;
    DEP.DEP_USEDGRP.assign(extent(DEP.DEP_NUSED), rt::FixedText(DEP_GROUP_LENGTH));
}

void DEP_INI_WRITEGROUPS(int IOUT) {
    rt::write(IOUT,
              "(/,15X,'NUM. OF',9X,'PLOT',5X,'WEIGHT',4X,'COV. MATRIX',5X,'DEP.',/,1X,'GROUP NAME',4X,'MEMBERS',2X,"
              "'USE?',2X,'SYMBOL',2X,'MULTIPLIER',2X,'IF CORRELATED',3X,'TYPE',/,1X,12('-'),2X,7('-'),2X,4('-'),2X,"
              "6('-'),2X,10('-'),2X,13('-'),2X,6('-'))");
    static constexpr std::array<std::string_view, 3> kTypes = {"UNUSED", "OBS   ", "PRED  "};
    for (std::size_t g = 0; g < extent(DEP.DEP_NGRP) && g < DEP.DEP_GRPNAME.size(); ++g) {
        const int type = DEP.DEP_GRPTYPE[g];
        rt::write(IOUT, "(1X,A,2X,I7,3X,L1,4X,I6,2X,G10.3,2X,A,3X,A)", DEP.DEP_GRPNAME[g], DEP.DEP_GRPNMEM[g],
                  static_cast<bool>(DEP.DEP_GRPUSE[g]), DEP.DEP_GRPPLOT[g], DEP.DEP_GRPWTMULT[g], DEP.DEP_GRPCOV[g],
                  kTypes[static_cast<std::size_t>(std::clamp(type, 0, 2))]);
    }
}

// ======================================================================================
// Item storage, weights and derived values
// ======================================================================================

void DEP_INI_ALLOC() {
    const std::size_t ndirect = extent(DEP.DEP_NDIRECT);
    const std::size_t nderived = extent(DEP.DEP_NDERIVED);
    DEP.DEP_DIRECTSIM.assign(ndirect, 0.0);
    DEP.DEP_DIRECTNAME.assign(ndirect, rt::FixedText(DEP_NAME_LENGTH));
    DEP.DEP_DIRECTUSED.assign(ndirect, -1);
    DEP.DEP_EQUATION.assign(nderived, std::string());
    DEP.DEP_DERIVEDSIM.assign(nderived, 0.0);
    DEP.DEP_DERIVEDNAME.assign(nderived, rt::FixedText(DEP_NAME_LENGTH));
    DEP.DEP_DERIVEDUSED.assign(nderived, -1);
    for (rt::FixedText& name : DEP.DEP_DEPNAME) name.blank();
    for (rt::FixedText& name : DEP.DEP_EVALNAME) name.blank();
}

void DEP_INI_STORE(int IDEPTYPE, int IOUT, int NCOVMAT, int NUSED, std::span<const CDMATRIX> COVMATS, int NEQOFFSET,
                   std::span<rt::FixedText> NAMES, double& LNDET, CDMATRIX& WT, CDMATRIX& SQRTWT) {
    if (IDEPTYPE < 1 || IDEPTYPE > 3) {
        MSGBUFFER = "Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_STORE";
        UTL_STOP();
    }
    const std::string_view defgroup = IDEPTYPE == 2 ? "DefaultPred" : "DefaultObs";
    DEP_INI_FILTERLIST(defgroup, IOUT, NUSED, NEQOFFSET, NAMES);

    UTL_COVMAT(IOUT, NCOVMAT, NUSED, DEP.DEP_NGRP, COVMATS, DEP.DEP_GRPCOV, DEP.DEP_USEDGRP, DEP.DEP_GRPNAME, NAMES,
               DEP.DEP_VARIANCE, DEP.DEP_CORRELATED, WT);

    SQRTWT = CDMATRIX{};
    TYP_INIT_CDMATRIX(SQRTWT);
    int ifail = 0;
    if (std::find(DEP.DEP_CORRELATED.begin(), DEP.DEP_CORRELATED.end(), true) != DEP.DEP_CORRELATED.end())
        UTL_SVD(ifail, WT, SQRTWT, LNDET);
    else
        UTL_INVERT_DIAG_CDM(ifail, WT, SQRTWT, LNDET);
    if (ifail > 0) {
        MSGBUFFER =
            "ERROR: Failed in calculation of log determinant of variance-covariance matrix for dependents; matrix may "
            "not be invertible";
        UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
        UTL_STOP(" ");
    }

    static constexpr std::array<std::string_view, 3> kDependentTitles = {
        "OBSERVATION INFORMATION:", "PREDICTION INFORMATION:", "DEPENDENT INFORMATION:"};
    static constexpr std::array<std::string_view, 3> kGroupTitles = {
        "OBSERVATION-GROUP INFORMATION:", "PREDICTION-GROUP INFORMATION:", "DEPENDENT-GROUP INFORMATION:"};
    const std::size_t title = static_cast<std::size_t>(IDEPTYPE - 1);
    if (VERBOSE > 2) {
        rt::write_list(IOUT);
        rt::write(IOUT, "(/,1X,A)", kDependentTitles[title]);
        DEP_INI_WRITEDEPS(IOUT, IDEPTYPE, NUSED, NAMES, WT);
    }
    UTL_CHECK_NAMES(IOUT, NUSED, NAMES);
    if (VERBOSE > 2) {
        rt::write_list(IOUT);
        rt::write(IOUT, "(/,1X,A)", kGroupTitles[title]);
        DEP_INI_WRITEGROUPS(IOUT);
    }
    release(DEP.DEP_DEPUSE);
    release(DEP.DEP_ISDERIVED);
}

void DEP_INI_FILTERLIST(std::string_view DEFGROUP, int IOUT, int NUSED, int NEQOFFSET, std::span<rt::FixedText> NAMES) {
    const std::size_t nused = extent(NUSED);
    if (NAMES.size() < nused) contract_stop("DEP_INI_FILTERLIST", "NAMES holds fewer than NUSED names.");
    if (DEP.DEP_DEPUSE.size() < extent(DEP.DEP_NDEP) || DEP.DEP_DIRECTNAME.size() < extent(DEP.DEP_NDIRECT) ||
        DEP.DEP_DERIVEDNAME.size() < extent(DEP.DEP_NDERIVED))
        contract_stop("DEP_INI_FILTERLIST", "DEP_INI_READ and DEP_INI_ALLOC must come first.");
    DEP.DEP_DEPVALUE.assign(nused, kNoValue);
    DEP.DEP_STATISTIC.assign(nused, kNoValue);
    DEP.DEP_VARIANCE.assign(nused, kNoValue);
    DEP.DEP_CORRELATED.assign(nused, false);
    DEP.DEP_NDVALUE.assign(nused, 0.0);
    DEP.DEP_WTOSCONST.assign(nused, 0.0);
    // The 2012 edition had no weighting words.
    DEP.DEP_WTOSUSE.assign(edition_2012() ? 0 : nused, rt::FixedText(DEP_WTOSUSE_LENGTH, "OBS"));
    DEP.DEP_USEDGRP.resize(nused, rt::FixedText(DEP_GROUP_LENGTH));
    for (std::size_t i = 0; i < nused; ++i) NAMES[i].blank();
    std::vector<double> weights(nused, 0.0);

    int nerr = 0;
    std::size_t u = 0, d = 0, e = 0;
    std::size_t k = 0;
    for (const KEYLIST* l = DEP.DEP_DATALISTS.get(); l && k < extent(DEP.DEP_NDEP); l = l->NEXTLIST.get(), ++k) {
        // Every item starts from the defaults: nothing carries over from the item before.
        Item item;
        read_item(*l, IOUT, item);
        if (!item.grouped) {
            item.group = DEFGROUP;
            if (const int g = group_ignoring_case(item.group.view()))
                item.multiplier = DEP.DEP_GRPWTMULT[static_cast<std::size_t>(g - 1)];
            item.correlated = false;
        }

        const bool used = DEP.DEP_DEPUSE[k];
        if (used) {
            if (u >= nused) contract_stop("DEP_INI_FILTERLIST", "More dependents are used than NUSED gives room for.");
            NAMES[u] = item.name.view();
            DEP.DEP_DEPVALUE[u] = item.value;
            DEP.DEP_STATISTIC[u] = item.statistic;
            DEP.DEP_USEDGRP[u] = item.group.view();
            if (item.nondetect) DEP.DEP_NDVALUE[u] = item.value;
            if (!item.prediction && !item.has_value) {
                rt::write(IOUT, "(1X,'Error: value is undefined for dependent \"',A,'\"')", item.name.trimmed());
                ++nerr;
            }
            store_wtos(item, u);
            DEP.DEP_CORRELATED[u] = item.correlated;
            if (!item.correlated) store_variance(item, u, IOUT, nerr, weights);
            ++u;
        }

        const int position = used ? static_cast<int>(u) : -1;
        if (!DEP.DEP_ISDERIVED[k]) {
            DEP.DEP_DIRECTNAME[d] = item.name.view();
            DEP.DEP_DIRECTUSED[d] = position;
            ++d;
        } else {
            DEP.DEP_EQUATION[e] = rt::to_lower(item.equation);
            DEP.DEP_DERIVEDNAME[e] = rt::to_lower(item.name.view());
            DEP.DEP_DERIVEDUSED[e] = position;
            ++e;
            int ifail = 0;
            EQN_INI_INSTALL(ifail, NEQOFFSET + static_cast<int>(e), DEP.DEP_DERIVEDNAME[e - 1].trimmed(),
                            DEP.DEP_EQUATION[e - 1]);
            if (ifail != 0) {
                UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
                UTL_STOP("EQN_INI_INSTALL reported failure");
            }
        }
    }

    const std::size_t ndirect = extent(DEP.DEP_NDIRECT);
    for (std::size_t i = 0; i < ndirect; ++i) DEP.DEP_DEPNAME[i] = DEP.DEP_DIRECTNAME[i].view();
    for (std::size_t i = 0; i < extent(DEP.DEP_NDERIVED); ++i)
        DEP.DEP_DEPNAME[ndirect + i] = DEP.DEP_DERIVEDNAME[i].view();
    if (nerr > 0) {
        rt::write(IOUT, "(1X,I6,' ERRORS -- STOP EXECUTION (DEP_INI_FILTERLIST)')", nerr);
        UTL_STOP(" ");
    }
    for (std::size_t i = 0; i < extent(DEP.DEP_NDEP); ++i)
        DEP.DEP_EVALNAME[i] = rt::to_lower(DEP.DEP_DEPNAME[i].view());
}

void DEP_INI_WRITEDEPS(int IOUT, int ITYPE, int N, std::span<const rt::FixedText> NAMES, const CDMATRIX& WT) {
    if (ITYPE > 3 || ITYPE < 1) {
        rt::write(IOUT, "(/,1X,'*** Programmer ERROR: ITYPE > NTYPES in call',' to DEP_INI_WRITEDEPS')");
        UTL_STOP(" ");
    }
    const std::size_t n = extent(N);
    if (NAMES.size() < n || DEP.DEP_USEDGRP.size() < n || DEP.DEP_DEPVALUE.size() < n || DEP.DEP_CORRELATED.size() < n)
        contract_stop("DEP_INI_WRITEDEPS", "N exceeds the number of used dependents stored.");
    const std::string dashes(20, '-');
    if (ITYPE == 1) {
        rt::write(IOUT, "(/,1X,A,A,5X,'GROUP',7X,A,6X,'WEIGHT',/,1X,A,2X,12('-'),2X,12('-'),2X,12('-'))",
                  "OBSERVATION NAME", "    ", "OBS. VALUE", dashes);
        for (std::size_t u = 0; u < n; ++u) {
            if (DEP.DEP_CORRELATED[u])
                rt::write(IOUT, "(1X,A,2X,A,2X,G12.5,5X,'matrix')", NAMES[u], DEP.DEP_USEDGRP[u], DEP.DEP_DEPVALUE[u]);
            else
                rt::write(IOUT, "(1X,A,2X,A,2X,G12.5,2X,G12.5)", NAMES[u], DEP.DEP_USEDGRP[u], DEP.DEP_DEPVALUE[u],
                          UTL_GETVAL_CDM(WT, static_cast<int>(u) + 1, static_cast<int>(u) + 1));
        }
    } else {
        rt::write(IOUT, "(/,1X,A,A,5X,'GROUP',7X,A,5X,'VARIANCE',/,1X,A,2X,12('-'),2X,12('-'),2X,12('-'))",
                  ITYPE == 2 ? "PREDICTION NAME " : "DEPENDENT NAME  ", "    ", "REF. VALUE", dashes);
        for (std::size_t u = 0; u < n; ++u)
            rt::write(IOUT, "(1X,A,2X,A,2X,G12.5,2X,G12.5)", NAMES[u], DEP.DEP_USEDGRP[u], DEP.DEP_DEPVALUE[u],
                      1.0 / UTL_GETVAL_CDM(WT, static_cast<int>(u) + 1, static_cast<int>(u) + 1));
    }
}

void DEP_UEV_DERIVE(int IOUT, int NDER, int NCOPY, int NEQOFFSET, std::span<const double> SIMDIRECT,
                    std::span<double> SIMDERIVED) {
    if (NCOPY != DEP.DEP_NDIRECT)
        contract_stop("DEP_UEV_DERIVE", "NCOPY must be the number of directly extracted dependents.");
    if (NDER > DEP.DEP_NDERIVED || SIMDERIVED.size() < extent(NDER) || SIMDIRECT.size() < extent(NCOPY))
        contract_stop("DEP_UEV_DERIVE", "The arrays are shorter than NDER and NCOPY say.");
    // Derived values not evaluated yet hold "no value", which the evaluator refuses.
    std::vector<double> values(extent(DEP.DEP_NDEP), kNoValue);
    std::copy_n(SIMDIRECT.begin(), extent(NCOPY), values.begin());
    for (int e = 1; e <= NDER; ++e) {
        int ifail = 0, itype = 0;
        double rval = 0.0;
        bool lval = false;
        EQN_EVALUATE(ifail, NEQOFFSET + e, DEP.DEP_NDEP, DEP.DEP_EVALNAME, values, itype, rval, lval, kNoValue);
        if (ifail != 0) {
            UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
            UTL_STOP("EQN_EVALUATE failed while evaluating derived dependent");
        }
        if (itype != 0) {
            MSGBUFFER = "Cannot evaluate derived dependent \"" +
                        std::string(DEP.DEP_DERIVEDNAME[static_cast<std::size_t>(e - 1)].trimmed()) +
                        "\": derived dependent equation must not have logical outcome.";
            UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
            UTL_STOP("EQN_EVALUATE gave a logical outcome for derived dependent");
        }
        SIMDERIVED[static_cast<std::size_t>(e - 1)] = rval;
        values[static_cast<std::size_t>(DEP.DEP_NDIRECT + e - 1)] = rval;
    }
}

void DEP_CHECK_UNIQUE_NAMES(int IOUT) {
    check_names(
        IOUT,
        std::span<const rt::FixedText>(DEP.DEP_DEPNAME).first(std::min(extent(DEP.DEP_NDEP), DEP.DEP_DEPNAME.size())),
        false);
}

void DEP_CHECK_NAMES_LIST(int IOUT, int N, std::span<const rt::FixedText> NAMES) {
    check_names(IOUT, NAMES.first(std::min(extent(N), NAMES.size())), true);
}

// ======================================================================================
// Group look-ups, residuals and scaled sensitivities
// ======================================================================================

void DEP_GET_GROUP(int IDEP, rt::FixedText& GROUPNAME, int& IPLOT, std::optional<std::string_view> DEPSET) {
    const rt::FixedText set(5, DEPSET ? rt::to_upper(*DEPSET) : std::string("ALL"));
    IPLOT = -1;
    GROUPNAME.blank();
    if (IDEP < 1) return;
    const std::size_t i = static_cast<std::size_t>(IDEP - 1);
    if (set == "ALL") {
        if (IDEP > DEP.DEP_NDEP || i >= DEP.DEP_DEPGRP.size()) return;
        GROUPNAME = DEP.DEP_DEPGRP[i].view();
    } else if (set == "USED") {
        if (IDEP > DEP.DEP_NUSED || i >= DEP.DEP_USEDGRP.size()) return;
        GROUPNAME = DEP.DEP_USEDGRP[i].view();
    } else {
        MSGBUFFER = "Programmer error in call to DEP_GET_GROUP: Argument DEPSET must be either ALL or USED.";
        UTL_STOP();
    }
    const int g = group_exactly(GROUPNAME.view());
    IPLOT = g ? DEP.DEP_GRPPLOT[static_cast<std::size_t>(g - 1)] : 1;
}

void DEP_GET_WTMULTIPLIER(std::string_view GROUPNAME, double& WTMULT) {
    const int g = group_exactly(GROUPNAME);
    WTMULT = g ? DEP.DEP_GRPWTMULT[static_cast<std::size_t>(g - 1)] : 1.0;
}

int DEP_GET_PLOTSYMBOL(std::string_view GROUPNAME, int IDEFAULT) {
    const int g = group_exactly(GROUPNAME);
    return g ? DEP.DEP_GRPPLOT[static_cast<std::size_t>(g - 1)] : IDEFAULT;
}

void DEP_UEV_RESIDUALS(int N, std::span<const double> SIM, const CDMATRIX& SQRTWT, std::span<double> RES,
                       std::span<double> WTDRES) {
    const std::size_t n = extent(N);
    if (SIM.size() < n || RES.size() < n || WTDRES.size() < n || DEP.DEP_DEPVALUE.size() < n)
        contract_stop("DEP_UEV_RESIDUALS", "N exceeds the arrays or the number of used dependents stored.");
    for (std::size_t i = 0; i < n; ++i) RES[i] = DEP.DEP_DEPVALUE[i] - SIM[i];
    UTL_MATMULVEC_SUB_CDM_ODV_D(N, SQRTWT, RES.first(n), WTDRES);
}

void DEP_UEV_WRITE_RESIDUALS(int IOUT, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAMES,
                             std::span<const double> RES, std::span<const double> WTDRES) {
    const std::size_t n = extent(N);
    if (SIM.size() < n || NAMES.size() < n || RES.size() < n || WTDRES.size() < n || DEP.DEP_DEPVALUE.size() < n)
        contract_stop("DEP_UEV_WRITE_RESIDUALS", "N exceeds the arrays or the number of used dependents stored.");
    rt::write(IOUT,
              "(/,/,1X,'OBSERVED AND MODEL-CALCULATED VALUES,',' WITH RESIDUALS AND WEIGHTED RESIDUALS:',/,/,1X,"
              "'OBSERVATION',A,2X,'OBSERVED',5X,'MODEL-CALC.',18X,'WEIGHTED',/,1X,'   NAME',A,3X,'VALUE  ',7X,"
              "'VALUE',8X,'RESIDUAL',6X,'RESIDUAL',/,1X,A,4(2X,12('-')))",
              std::string(11, ' '), std::string(15, ' '), std::string(20, '-'));
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        rt::write(IOUT, "(1X,A,4(2X,G12.5))", NAMES[i], DEP.DEP_DEPVALUE[i], SIM[i], RES[i], WTDRES[i]);
        sum += WTDRES[i] * WTDRES[i];
    }
    rt::write(IOUT, "(/,1X,'SUM OF SQUARED, WEIGHTED RESIDUALS = ',G12.5)", sum);
}

void DEP_UEV_SCALESENS(int NOBS, int NPAR, int NUNUSED, std::span<const double> B, std::span<const double> BSCAL,
                       int IFLAG, std::span<const int> IPAR, std::span<const int> LN, const CDMATRIX& WT,
                       const CDMATRIX& SQRTWT, std::span<const double> XT, std::span<double> CSS,
                       std::span<double> SS) {
    (void)NUNUSED;
    const std::size_t nobs = extent(NOBS), npar = extent(NPAR);
    if (SS.size() < nobs * npar || XT.size() < nobs * npar)
        contract_stop("DEP_UEV_SCALESENS", "SS and XT must hold NPAR by NOBS values.");
    if (NOBS > 0 && NPAR > 0) std::fill_n(SS.begin(), nobs * npar, 0.0);
    if (IFLAG == 2) return;
    if (IFLAG != 1) {
        rt::write(rt::SCREEN, "(1X,'Programmer error: IFLAG must be 1 or 2 in DEP_UEV_SCALESENS')");
        UTL_STOP(" ");
    }
    if (NPAR < 1) return;
    if (CSS.size() < npar || IPAR.size() < npar)
        contract_stop("DEP_UEV_SCALESENS", "CSS and IPAR must hold NPAR values.");
    if (SQRTWT.NNZ > 0 && (SQRTWT.NR > NOBS || SQRTWT.NC > NOBS || WT.NR > NOBS || WT.NC > NOBS))
        contract_stop("DEP_UEV_SCALESENS", "The weight matrices must be of order NOBS.");

    std::vector<double> scale(npar, 1.0);
    for (std::size_t j = 0; j < npar; ++j) {
        const int p = IPAR[j];
        if (p < 1 || extent(p) > B.size() || extent(p) > BSCAL.size() || extent(p) > LN.size())
            contract_stop("DEP_UEV_SCALESENS", "IPAR names a parameter beyond B, BSCAL or LN.");
        const std::size_t i = static_cast<std::size_t>(p - 1);
        if (LN[i] < 1) scale[j] = std::max(BSCAL[i], std::abs(B[i]));
    }

    // SS(j, r) += SQRTWT(r, c) * scale(j) * XT(j, c) over the stored entries of SQRTWT whose
    // column has a positive weight: row j of SS is then row j of X' scaled, times SQRTWT'.
    const std::int64_t nr = SQRTWT.NR;
    int column = 0;
    bool weighted = false;
    for (int k = 0; k < SQRTWT.NNZ; ++k) {
        const std::int64_t pos = SQRTWT.IPOS[static_cast<std::size_t>(k)] - 1;
        const int r = static_cast<int>(pos % nr) + 1;
        const int c = static_cast<int>(pos / nr) + 1;
        if (c != column) {
            column = c;
            weighted = UTL_GETVAL_CDM(WT, c, c) > 0.0;
        }
        if (!weighted) continue;
        const double v = SQRTWT.DVAL[static_cast<std::size_t>(k)];
        double* ss = SS.data() + static_cast<std::size_t>(r - 1) * npar;
        const double* xt = XT.data() + static_cast<std::size_t>(c - 1) * npar;
        for (std::size_t j = 0; j < npar; ++j) ss[j] += v * scale[j] * xt[j];
    }

    for (std::size_t j = 0; j < npar; ++j) {
        double sum = 0.0;
        for (std::size_t c = 0; c < nobs; ++c) sum += SS[c * npar + j] * SS[c * npar + j];
        CSS[j] = nobs > 0 ? std::sqrt(sum / static_cast<double>(nobs)) : 0.0;
    }
}

void DEP_DEALLOCATE() {
    release(DEP.DEP_GRPCOV);
    release(DEP.DEP_DEPGRP);
    release(DEP.DEP_GRPNAME);
    release(DEP.DEP_EQUATION);
    release(DEP.DEP_ISDERIVED);
    release(DEP.DEP_GRPNMEM);
    release(DEP.DEP_DEPVALUE);
    release(DEP.DEP_GRPPLOT);
    release(DEP.DEP_GRPUSE);
    release(DEP.DEP_DEPUSE);
    release(DEP.DEP_VARIANCE);
    release(DEP.DEP_CORRELATED);
    release(DEP.DEP_GRPWTMULT);
    TYP_FREE_KEYLISTS(DEP.DEP_GRPLISTS);
    TYP_FREE_KEYLISTS(DEP.DEP_DATALISTS);
    DEP.DEP_TAIL.reset();
}
