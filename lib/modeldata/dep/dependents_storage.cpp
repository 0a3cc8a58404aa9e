// The dependents module: storing the items of the tables, their weights and the lists of
// used names, and the checks of the names.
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

#include "modeldata/dep/dependents_internal.h"

using namespace dependents_internal;

namespace {

// STATFLAG of an item that read none; store_variance stops on it.
constexpr std::string_view kUndefinedStatflag = "xxxxxx";

// ---- item storage ----

// What one item gives, before its slot is filled.
struct Item {
    rt::FixedText name{DEP_NAME_LENGTH};
    rt::FixedText group{DEP_GROUP_LENGTH};
    bool prediction = false;  // named by PREDNAME
    bool grouped = false;     // a GROUPNAME has been read
    // Only an observation without a value is counted as an error; a prediction may lack one.
    bool has_value = false;
    double value = 0.0;
    std::string equation;
    // kNoValue until a STATISTIC or MEASSTATISTIC is read.
    double statistic = kNoValue;
    rt::FixedText statflag{DEP_STATFLAG_LENGTH, kUndefinedStatflag};
    // 1.0 until a GROUPNAME names a known group, which then supplies its WTMULTIPLIER.
    double multiplier = 1.0;
    bool nondetect = false;
    double wtosconst = 0.0;
    // DEFAULT lets store_wtos choose the weighting word from the constant.
    rt::FixedText wtosuse{DEP_WTOSUSE_LENGTH, "DEFAULT"};
    // True when the item's group names a COVMATRIX; the item's variance then comes from the matrix
    // instead of store_variance.
    bool correlated = false;
};

// An exact comparison; keyword case is not folded here.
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

// Case is folded: "yes", "y", "True" and "t" give true, and anything else, "1" included, gives
// false.
bool is_yes(std::string_view value) {
    const std::string word = rt::to_upper(value);
    for (std::string_view w : {"YES", "Y", "TRUE", "T"})
        if (rt::equal_padded(word, w)) return true;
    return false;
}

void read_item(const KEYLIST& list, int iout, Item& item) {
    // Nodes are read in list order, so a later keyword overwrites an earlier one, except
    // GROUPNAME, where the first one wins.
    for (const KEYNODE* n = list.FIRSTNODE.get(); n; n = n->NEXTNODE.get()) {
        const KEYNODE& node = *n;
        // Either name keyword sets both the name and whether the item is a prediction.
        if (keyword_is(node, "OBSNAME") || keyword_is(node, "PREDNAME")) {
            item.name = node.VALUE40.view();
            item.prediction = keyword_is(node, "PREDNAME");
        } else if (keyword_is(node, "GROUPNAME")) {
            if (item.grouped) continue;
            item.grouped = true;
            item.group = node.VALUE40.view();
            // An unknown group gets a warning, leaves the multiplier at 1.0 and the item
            // uncorrelated, but its name is still kept as the item's group.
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
            // Uppercased, so "cv" matches the "CV" tests in store_wtos.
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
            // A value that cannot be read becomes blank, which fails the word test below and stops
            // the run; for example, "sim" passes as "SIM".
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
        // For example, a constant of 0.5 gives CONVERTOS and a constant of 0 gives OBS.
        if (item.wtosuse == "DEFAULT") {
            DEP.DEP_WTOSUSE[u] = item.wtosconst > 0.0 ? "CONVERTOS" : "OBS";
        } else if (item.wtosuse == "NONE") {
            // NONE falls back to OBS and drops the constant.
            DEP.DEP_WTOSUSE[u] = "OBS";
            DEP.DEP_WTOSCONST[u] = 0.0;
        } else {
            DEP.DEP_WTOSUSE[u] = item.wtosuse.view();
        }
    } else if (item.wtosconst != 0.0) {
        // Outside CV a nonzero constant stops the run; a zero constant keeps the defaults
        // DEP_INI_FILTERLIST set, 0.0 and OBS.
        UTL_STOP("WEIGHTING WITH NONZERO WTCOSONSTANT REQUIRES StatFlag = CV ");
    }
}

// The variance of an uncorrelated used dependent u (0-based); an undefined or non-positive
// statistic, or an undefined STATFLAG, stops the run at this item.
void store_variance(const Item& item, std::size_t u, int iout, int& nerr, std::vector<double>& weights) {
    const std::string_view name = item.name.trimmed();
    // All three tests report before the stop, so every fault of this item is listed.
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
    // Needs DEP_DEPVALUE[u] to be stored already, which DEP_INI_FILTERLIST does before calling
    // here; the results go into weights[u] and DEP_VARIANCE[u].
    UTL_STATWEIGHT(iout, item.name.view(), item.statflag.view(), item.statistic, DEP.DEP_DEPVALUE[u], item.multiplier,
                   nerr, weights[u], DEP.DEP_VARIANCE[u]);
}

// ---- name checks ----

void both(int iout, std::string_view format) {
    // The same text goes to the screen and to the output file.
    rt::write(rt::SCREEN, format);
    rt::write(iout, format);
}

[[noreturn]] void names_stop(int iout, std::string_view text) {
    // A blank line on both before the message.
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
        // The lowercase copies keep each name's length, so "DUM" and "Dum" also match "dum", and
        // names that differ only in case count as repeats.
        sorted.emplace_back(name.size(), rt::to_lower(name.view()));
        if (refuse_dum && sorted.back() == "dum") dum = true;
    }
    // After sorting, repeats sit side by side, so a name read three times is listed twice, once
    // for each duplication.
    UTL_SORT_NAMES(static_cast<int>(sorted.size()), sorted);
    bool repeated = false;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (!(sorted[i - 1] == sorted[i])) continue;
        // The heading is written only once, before the first repeat.
        if (!repeated)
            both(iout,
                 "(/,/,' OBSERVATIONS OF ALL TYPES MUST HAVE UNIQUE NAMES ',/,'  (EACH NON-UNIQUE NAME IS LISTED "
                 "BELOW EACH TIME ',/,'  IT IS DUPLICATED)')");
        repeated = true;
        rt::write(rt::SCREEN, "(1X,A)", sorted[i].trimmed());
        rt::write(iout, "(1X,A)", sorted[i].trimmed());
    }
    // Repeats stop the run before the "dum" test is reached.
    if (repeated) names_stop(iout, " STOPPING DUE TO NON-UNIQUE OBSERVATION NAMES");
    if (dum) names_stop(iout, "\"DUM\" cannot be used as a name");
}

}  // namespace

// ======================================================================================
// Item storage, weights and derived values
// ======================================================================================

void DEP_INI_ALLOC() {
    // The counts come from DEP_INI_COUNT, so DEP_INI_READ must run first.
    const std::size_t ndirect = extent(DEP.DEP_NDIRECT);
    const std::size_t nderived = extent(DEP.DEP_NDERIVED);
    DEP.DEP_DIRECTSIM.assign(ndirect, 0.0);
    DEP.DEP_DIRECTNAME.assign(ndirect, rt::FixedText(DEP_NAME_LENGTH));
    // -1 marks an item that is not used; DEP_INI_FILTERLIST writes 1-based positions for the used
    // ones.
    DEP.DEP_DIRECTUSED.assign(ndirect, -1);
    DEP.DEP_EQUATION.assign(nderived, std::string());
    DEP.DEP_DERIVEDSIM.assign(nderived, 0.0);
    DEP.DEP_DERIVEDNAME.assign(nderived, rt::FixedText(DEP_NAME_LENGTH));
    DEP.DEP_DERIVEDUSED.assign(nderived, -1);
    // DEP_DEPNAME and DEP_EVALNAME keep the size DEP_INI_COUNT gave them and are only blanked
    // here.
    for (rt::FixedText& name : DEP.DEP_DEPNAME) name.blank();
    for (rt::FixedText& name : DEP.DEP_EVALNAME) name.blank();
}

// The steps run in order: items into the used arrays, then the weight matrix, its square root and
// log determinant, then the tables; DEP_INI_READ and DEP_INI_ALLOC must have run first.
void DEP_INI_STORE(int IDEPTYPE, int IOUT, int NCOVMAT, int NUSED, std::span<const CDMATRIX> COVMATS, int NEQOFFSET,
                   std::span<rt::FixedText> NAMES, double& LNDET, CDMATRIX& WT, CDMATRIX& SQRTWT) {
    if (IDEPTYPE < 1 || IDEPTYPE > 3) {
        MSGBUFFER = "Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_STORE";
        UTL_STOP();
    }
    // Must match the default group DEP_INI_READ chose for the same IDEPTYPE.
    const std::string_view defgroup = IDEPTYPE == 2 ? "DefaultPred" : "DefaultObs";
    // Fills the used values and names, the variances of the uncorrelated items, and installs the
    // derived equations.
    DEP_INI_FILTERLIST(defgroup, IOUT, NUSED, NEQOFFSET, NAMES);

    // WT is built from the stored variances, the correlation flags and COVMATS.
    UTL_COVMAT(IOUT, NCOVMAT, NUSED, DEP.DEP_NGRP, COVMATS, DEP.DEP_GRPCOV, DEP.DEP_USEDGRP, DEP.DEP_GRPNAME, NAMES,
               DEP.DEP_VARIANCE, DEP.DEP_CORRELATED, WT);

    SQRTWT = CDMATRIX{};
    TYP_INIT_CDMATRIX(SQRTWT);
    int ifail = 0;
    // Any correlated item sends WT through UTL_SVD; with none, UTL_INVERT_DIAG_CDM is used
    // instead.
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
    // Once these are released, a second DEP_INI_FILTERLIST call with items stops on its size
    // check.
    release(DEP.DEP_DEPUSE);
    release(DEP.DEP_ISDERIVED);
}

void DEP_INI_FILTERLIST(std::string_view DEFGROUP, int IOUT, int NUSED, int NEQOFFSET, std::span<rt::FixedText> NAMES) {
    const std::size_t nused = extent(NUSED);
    if (NAMES.size() < nused) contract_stop("DEP_INI_FILTERLIST", "NAMES holds fewer than NUSED names.");
    // These size checks enforce the order DEP_INI_READ, then DEP_INI_ALLOC, then this call.
    if (DEP.DEP_DEPUSE.size() < extent(DEP.DEP_NDEP) || DEP.DEP_DIRECTNAME.size() < extent(DEP.DEP_NDIRECT) ||
        DEP.DEP_DERIVEDNAME.size() < extent(DEP.DEP_NDERIVED))
        contract_stop("DEP_INI_FILTERLIST", "DEP_INI_READ and DEP_INI_ALLOC must come first.");
    // kNoValue marks slots that have not yet been given a value.
    DEP.DEP_DEPVALUE.assign(nused, kNoValue);
    DEP.DEP_STATISTIC.assign(nused, kNoValue);
    DEP.DEP_VARIANCE.assign(nused, kNoValue);
    DEP.DEP_CORRELATED.assign(nused, false);
    DEP.DEP_NDVALUE.assign(nused, 0.0);
    DEP.DEP_WTOSCONST.assign(nused, 0.0);
    // The 2012 edition had no weighting words.
    DEP.DEP_WTOSUSE.assign(edition_2012() ? 0 : nused, rt::FixedText(DEP_WTOSUSE_LENGTH, "OBS"));
    // Resized, not reassigned, so what DEP_INI_COUNT set is kept.
    DEP.DEP_USEDGRP.resize(nused, rt::FixedText(DEP_GROUP_LENGTH));
    for (std::size_t i = 0; i < nused; ++i) NAMES[i].blank();
    std::vector<double> weights(nused, 0.0);

    int nerr = 0;
    // u counts used items, d direct ones and e derived ones; k is the item index shared with
    // DEP_DEPUSE and DEP_ISDERIVED.
    std::size_t u = 0, d = 0, e = 0;
    std::size_t k = 0;
    for (const KEYLIST* l = DEP.DEP_DATALISTS.get(); l && k < extent(DEP.DEP_NDEP); l = l->NEXTLIST.get(), ++k) {
        // Every item starts from the defaults: nothing carries over from the item before.
        Item item;
        read_item(*l, IOUT, item);
        // An item without GROUPNAME takes the default group's multiplier when that group exists,
        // and is never correlated, whatever the default group's COVMATRIX.
        if (!item.grouped) {
            item.group = DEFGROUP;
            if (const int g = group_ignoring_case(item.group.view()))
                item.multiplier = DEP.DEP_GRPWTMULT[static_cast<std::size_t>(g - 1)];
            item.correlated = false;
        }

        const bool used = DEP.DEP_DEPUSE[k];
        if (used) {
            // More used items than NUSED means the counts disagree with those of DEP_INI_COUNT.
            if (u >= nused) contract_stop("DEP_INI_FILTERLIST", "More dependents are used than NUSED gives room for.");
            NAMES[u] = item.name.view();
            DEP.DEP_DEPVALUE[u] = item.value;
            DEP.DEP_STATISTIC[u] = item.statistic;
            DEP.DEP_USEDGRP[u] = item.group.view();
            // A nondetect item records its own value; the others keep 0.0.
            if (item.nondetect) DEP.DEP_NDVALUE[u] = item.value;
            if (!item.prediction && !item.has_value) {
                rt::write(IOUT, "(1X,'Error: value is undefined for dependent \"',A,'\"')", item.name.trimmed());
                ++nerr;
            }
            store_wtos(item, u);
            DEP.DEP_CORRELATED[u] = item.correlated;
            // Correlated items take their variance from the covariance matrix instead.
            if (!item.correlated) store_variance(item, u, IOUT, nerr, weights);
            ++u;
        }

        // u has just been incremented, so a used item gets its 1-based position among the used
        // ones; for example, the third used item gets 3.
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
            // Equation number NEQOFFSET+e with e 1-based, the same numbering DEP_UEV_DERIVE
            // evaluates.
            EQN_INI_INSTALL(ifail, NEQOFFSET + static_cast<int>(e), DEP.DEP_DERIVEDNAME[e - 1].trimmed(),
                            DEP.DEP_EQUATION[e - 1]);
            if (ifail != 0) {
                UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
                UTL_STOP("EQN_INI_INSTALL reported failure");
            }
        }
    }

    const std::size_t ndirect = extent(DEP.DEP_NDIRECT);
    // Direct names come first, then derived ones, which is the order DEP_UEV_DERIVE uses for its
    // value array.
    for (std::size_t i = 0; i < ndirect; ++i) DEP.DEP_DEPNAME[i] = DEP.DEP_DIRECTNAME[i].view();
    for (std::size_t i = 0; i < extent(DEP.DEP_NDERIVED); ++i)
        DEP.DEP_DEPNAME[ndirect + i] = DEP.DEP_DERIVEDNAME[i].view();
    // Value errors stop the run only after every item has been read, so all of them are reported.
    if (nerr > 0) {
        rt::write(IOUT, "(1X,I6,' ERRORS -- STOP EXECUTION (DEP_INI_FILTERLIST)')", nerr);
        UTL_STOP(" ");
    }
    // The evaluator's names are the lowercase forms.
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
    // Observations show the weight, which is the diagonal of WT, or "matrix" for a correlated
    // item; other types show the variance as the weight's reciprocal, so a weight of 4 gives 0.25.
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

void DEP_CHECK_UNIQUE_NAMES(int IOUT) {
    // Checks all NDEP names, direct and derived, without refusing "dum".
    check_names(
        IOUT,
        std::span<const rt::FixedText>(DEP.DEP_DEPNAME).first(std::min(extent(DEP.DEP_NDEP), DEP.DEP_DEPNAME.size())),
        false);
}

void DEP_CHECK_NAMES_LIST(int IOUT, int N, std::span<const rt::FixedText> NAMES) {
    // Checks at most N names, and "dum" is refused.
    check_names(IOUT, NAMES.first(std::min(extent(N), NAMES.size())), true);
}
