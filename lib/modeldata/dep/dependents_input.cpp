// The dependents module: reading the input blocks of the observations or predictions and of
// their groups.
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

// The blocks and table columns of one type of dependent.
struct DependentType {
    // Label of the block that lists the groups; it is read with GROUPNAME as its key and with no
    // default columns.
    std::string_view groups;
    // Labels of the direct-item block and the derived-item block (next field); DEP_INI_READ reads
    // both into one chain, with the direct items first.
    std::string_view data;
    std::string_view derived;
    // Keyword that names each item; it is passed to read_block as the key for both item blocks.
    std::string_view key;
    std::string_view echo;   // "Echo <echo> input:"
    std::string_view after;  // "<after> after inserting group information:"
    // Heading printed before the first group table at VERBOSE above 4, except in the combined
    // pass.
    std::string_view group_heading;
    // Default column names for the item blocks, padded to KEYWORD_LENGTH in read_block; the group
    // blocks get none.
    std::array<std::string_view, 6> columns;
};

// Drives the first pass when IDEPTYPE is 1 or 3.
constexpr DependentType kObservations{"OBSERVATION_GROUPS",
                                      "OBSERVATION_DATA",
                                      "DERIVED_OBSERVATIONS",
                                      "OBSNAME",
                                      "observation",
                                      "Observations",
                                      "OBSERVATION-GROUP INFORMATION (before inserting group information):",
                                      {"OBSNAME", "OBSVALUE", "STATISTIC", "STATFLAG", "GROUPNAME", "EQUATION"}};
// Drives the only pass when IDEPTYPE is 2 and the second pass when IDEPTYPE is 3.
constexpr DependentType kPredictions{
    "PREDICTION_GROUPS",
    "PREDICTION_DATA",
    "DERIVED_PREDICTIONS",
    "PREDNAME",
    "prediction",
    "Predictions",
    "PREDICTION-GROUP INFORMATION (before inserting group information):",
    {"PREDNAME", "REFVALUE", "MEASSTATISTIC", "MEASSTATFLAG", "GROUPNAME", "EQUATION"}};

// ---- reading the blocks ----

// Reads one block into HEAD through the module's tail pointer.
void read_block(const DependentType* columns, std::string_view label, int inunit, int iout, std::string_view key,
                bool required, KeyListRef& head, int& count) {
    // With a null columns pointer the vector stays empty, so the block is read with zero default
    // columns.
    std::vector<rt::FixedText> defcols;
    if (columns)
        for (std::string_view c : columns->columns) defcols.emplace_back(KEYWORD_LENGTH, c);
    // Calls that share a head, such as the direct and derived item blocks, also share DEP_TAIL, so
    // the second block continues the same chain.
    UTL_READBLOCK(static_cast<int>(defcols.size()), label, defcols, inunit, iout, key, required, head, DEP.DEP_TAIL,
                  count);
}

void echo_lists(std::string_view heading, const KeyListRef& head, int iout) {
    // Nothing is echoed unless VERBOSE is above 4.
    if (VERBOSE <= 4) return;
    rt::write(iout, "(/,1X,A)", heading);
    UTL_WRITELIST(head, iout);
}

void echo_block(std::string_view label, const KeyListRef& head, int iout) {
    // Only trailing blanks of the label are dropped; for example, label "OBSERVATION_GROUPS" gives
    // the heading "Echo OBSERVATION_GROUPS input:".
    echo_lists("Echo " + std::string(rt::trim_right(label)) + " input:", head, iout);
}

// The group arrays with ngrp elements and their initial values.
void allocate_groups(int ngrp) {
    const std::size_t n = extent(ngrp);
    // Every slot starts with the default group's name, so a group whose list has no GROUPNAME
    // keeps that name after fetch_groups.
    DEP.DEP_GRPNAME.assign(n, rt::FixedText(DEP_GROUP_LENGTH, DEP.DEP_DEFGROUP.view()));
    DEP.DEP_GRPNMEM.assign(n, 0);
    // These are the defaults until fetch_groups overrides them: used, plot symbol 1, multiplier
    // 1.0, a blank COVMATRIX (not counted by count_covariance_groups) and type 0, which the group
    // table prints as UNUSED.
    DEP.DEP_GRPUSE.assign(n, true);
    DEP.DEP_GRPPLOT.assign(n, 1);
    DEP.DEP_GRPWTMULT.assign(n, 1.0);
    DEP.DEP_GRPCOV.assign(n, rt::FixedText(DEP_GROUP_LENGTH));
    DEP.DEP_GRPTYPE.assign(n, 0);
}

// The group keywords from the group lists; a value that does not convert, or a weight
// multiplier that is not positive in a group whose items are used, stops the run after the
// count line. The items of a group with USEFLAG=no are never weighted, so its multiplier is
// left as read.
void fetch_groups(int iout) {
    // nerr gathers the failures of all five filters and of the multiplier test, so every bad value
    // is reported before the single stop.
    int nerr = 0;
    int nleft = 0;
    const int n = DEP.DEP_NGRP;
    // The filters write into the group arrays, so allocate_groups must have sized them to DEP_NGRP
    // first; a group whose list lacks a keyword keeps the value set there.
    UTL_FILTERLIST_C(DEP.DEP_GRPLISTS, iout, "GROUPNAME", n, nerr, DEP.DEP_GRPNAME, nleft);
    UTL_FILTERLIST_L(DEP.DEP_GRPLISTS, iout, "USEFLAG", n, nerr, DEP.DEP_GRPUSE, nleft);
    UTL_FILTERLIST_I(DEP.DEP_GRPLISTS, iout, "PLOTSYMBOL", n, nerr, DEP.DEP_GRPPLOT, nleft);
    UTL_FILTERLIST_D(DEP.DEP_GRPLISTS, iout, "WTMULTIPLIER", n, nerr, DEP.DEP_GRPWTMULT, nleft);
    UTL_FILTERLIST_C(DEP.DEP_GRPLISTS, iout, "COVMATRIX", n, nerr, DEP.DEP_GRPCOV, nleft);
    for (std::size_t g = 0; g < DEP.DEP_GRPWTMULT.size(); ++g) {
        // For example, a used group with WTMULTIPLIER 0 counts one error, while a group with
        // USEFLAG=no and WTMULTIPLIER -1 is passed over.
        if (DEP.DEP_GRPWTMULT[g] > 0.0 || !DEP.DEP_GRPUSE[g]) continue;
        rt::write(iout, "(1X,'Error: WTMULTIPLIER is non-positive for group \"',A,'\"')", DEP.DEP_GRPNAME[g].trimmed());
        ++nerr;
    }
    if (nerr > 0) {
        rt::write(iout, "(1X,I6,' ERRORS -- STOP EXECUTION (DEP_INI_READ)')", nerr);
        UTL_STOP();
    }
}

int count_covariance_groups() {
    // Blank is the value allocate_groups gives, so only groups whose lists name a COVMATRIX are
    // counted.
    return static_cast<int>(std::count_if(DEP.DEP_GRPCOV.begin(), DEP.DEP_GRPCOV.end(),
                                          [](const rt::FixedText& c) { return !c.is_blank(); }));
}
}  // namespace

// ======================================================================================
// Input blocks and groups
// ======================================================================================

void DEP_INI_READ(int IDEPTYPE, int INUNIT, int IOUT, int& NCOVGRP, int& NUSED, int& NDERIVED, int& NDIRECT, int& NDEP,
                  std::optional<bool> COPYLISTS) {
    // A second call in the same run stops here, before any state is touched.
    if (DEP.input_read) contract_stop("DEP_INI_READ", "The dependents are read once per run.");
    // The counts start from zero and the four chains are freed, so everything below is built from
    // this call's blocks alone.
    DEP.DEP_NGRP = 0;
    DEP.DEP_NOBSGRP = 0;
    DEP.DEP_NPREDGRP = 0;
    DEP.DEP_NDEP = 0;
    DEP.DEP_NPRED = 0;
    for (KeyListRef* chain : {&DEP.DEP_GRPLISTS, &DEP.DEP_DATALISTS, &DEP.DEP_PREDGRPLISTS, &DEP.DEP_PREDLISTS})
        TYP_FREE_KEYLISTS(*chain);
    // With the tail reset, the first read_block begins a fresh chain at DEP_GRPLISTS.
    DEP.DEP_TAIL.reset();
    // IDEPTYPE 1 reads observations, 2 reads predictions, and 3 reads observations and then
    // predictions in a second pass.
    if (IDEPTYPE < 1 || IDEPTYPE > 3) {
        MSGBUFFER = "Probable programmer error: IDEPTYPE neither 1, 2, nor 3 in DEP_INI_READ";
        UTL_STOP();
    }
    DEP.input_read = true;
    DEP.DEP_DEFGROUP = IDEPTYPE == 2 ? "DefaultPred" : "DefaultObs";
    const bool copies = COPYLISTS.value_or(false) && !edition_2012();  // the 2012 edition made no copies
    // t is 2 only for predictions alone; IDEPTYPE 3 takes the observation tables for its first
    // pass.
    const int t = IDEPTYPE == 2 ? 2 : 1;
    const DependentType& type = t == 1 ? kObservations : kPredictions;

    // The groups of the first pass; none read stands for the default group.
    int ngroups = 0;
    read_block(nullptr, type.groups, INUNIT, IOUT, "GROUPNAME", false, DEP.DEP_GRPLISTS, ngroups);
    // For example, a missing group block gives ngroups 0, which is raised to 1, so the default
    // group is counted as one group.
    ngroups = std::max(ngroups, 1);
    // The count is added, not assigned, because the prediction pass of IDEPTYPE 3 adds its groups
    // to the same total.
    DEP.DEP_NGRP += ngroups;
    (t == 1 ? DEP.DEP_NOBSGRP : DEP.DEP_NPREDGRP) = ngroups;
    echo_block(type.groups, DEP.DEP_GRPLISTS, IOUT);

    // In the combined pass the arrays are sized further down, once the prediction groups are
    // counted as well.
    if (IDEPTYPE != 3) {
        allocate_groups(DEP.DEP_NGRP);
        fetch_groups(IOUT);
        // Only used groups get a type; a group with USEFLAG=no keeps 0.
        for (int g = 0; g < DEP.DEP_NGRP; ++g)
            if (DEP.DEP_GRPUSE[static_cast<std::size_t>(g)]) DEP.DEP_GRPTYPE[static_cast<std::size_t>(g)] = t;
        if (VERBOSE > 4) {
            rt::write(IOUT, "(/,1X,A)", type.group_heading);
            DEP_INI_WRITEGROUPS(IOUT);
        }
    }

    // The items of the first pass: direct, then derived.
    const std::string echo = "Echo " + std::string(type.echo) + " input:";
    // The direct block is required; the derived block read next is optional and continues the same
    // chain.
    read_block(&type, type.data, INUNIT, IOUT, type.key, true, DEP.DEP_DATALISTS, DEP.DEP_NDEP);
    echo_lists(echo, DEP.DEP_DATALISTS, IOUT);
    read_block(&type, type.derived, INUNIT, IOUT, type.key, false, DEP.DEP_DATALISTS, DEP.DEP_NDEP);
    // First-pass item count, taken before any prediction is added to DEP_NDEP.
    const int nfirst = DEP.DEP_NDEP;
    // The copy is taken before UTL_GROUPLIST inserts group information, so it holds the items as
    // read.
    if (copies) UTL_COPYLISTS(DEP.DEP_DATALISTS, DEP.DEP_DATACOPY);
    (t == 1 ? DEP.DEP_NOBS : DEP.DEP_NPRED) = DEP.DEP_NDEP;
    // This second echo shows the chain with the derived items appended.
    echo_lists(echo, DEP.DEP_DATALISTS, IOUT);

    // Merges group information into the item lists, as the echo heading after it says; the default
    // group name is passed in for items that name no group.
    UTL_GROUPLIST(DEP.DEP_DEFGROUP.view(), DEP.DEP_GRPLISTS, IOUT, DEP.DEP_DATALISTS, DEP.DEP_NGRP, DEP.DEP_NDEP);
    echo_lists(std::string(type.after) + " after inserting group information:", DEP.DEP_DATALISTS, IOUT);

    if (IDEPTYPE != 3) {
        // NCOVGRP is increased, not set, so the caller decides its starting value.
        NCOVGRP += count_covariance_groups();
    } else {
        // The prediction pass; no default group is added for predictions.
        const DependentType& pred = kPredictions;
        // Unlike the first pass, a missing prediction group block leaves DEP_NPREDGRP at 0.
        read_block(nullptr, pred.groups, INUNIT, IOUT, "GROUPNAME", false, DEP.DEP_PREDGRPLISTS, DEP.DEP_NPREDGRP);
        DEP.DEP_NGRP += DEP.DEP_NPREDGRP;
        echo_block(pred.groups, DEP.DEP_PREDGRPLISTS, IOUT);

        // Sized for observation and prediction groups together, with the observation groups first.
        allocate_groups(DEP.DEP_NGRP);
        // Without observation groups the appending starts with one blank list, which stands
        // for the default group.
        UTL_APPENDLIST(DEP.DEP_GRPLISTS, DEP.DEP_PREDGRPLISTS);
        // Fetched after the append, so indices below DEP_NOBSGRP hold observation groups and the
        // rest hold prediction groups.
        fetch_groups(IOUT);
        // For example, with DEP_NOBSGRP 2 and three prediction groups, used groups 0 and 1 get
        // type 1 and used groups 2 to 4 get type 2.
        for (int g = 0; g < DEP.DEP_NGRP; ++g)
            if (DEP.DEP_GRPUSE[static_cast<std::size_t>(g)])
                DEP.DEP_GRPTYPE[static_cast<std::size_t>(g)] = g < DEP.DEP_NOBSGRP ? 1 : 2;

        const std::string pred_echo = "Echo " + std::string(pred.echo) + " input:";
        // The prediction data block is optional here, whereas the first pass requires its data
        // block.
        read_block(&pred, pred.data, INUNIT, IOUT, pred.key, false, DEP.DEP_PREDLISTS, DEP.DEP_NPRED);
        echo_lists(pred_echo, DEP.DEP_PREDLISTS, IOUT);
        read_block(&pred, pred.derived, INUNIT, IOUT, pred.key, false, DEP.DEP_PREDLISTS, DEP.DEP_NPRED);
        // DEP_NDEP becomes the observation count plus the prediction count.
        DEP.DEP_NDEP += DEP.DEP_NPRED;
        if (copies) UTL_COPYLISTS(DEP.DEP_PREDLISTS, DEP.DEP_PREDCOPY);
        echo_lists(pred_echo, DEP.DEP_PREDLISTS, IOUT);

        // Without prediction groups, no group information is merged into the predictions;
        // DEP_INI_COUNT then puts those without GROUPNAME in DEP_DEFGROUP.
        if (DEP.DEP_NPREDGRP > 0) {
            UTL_GROUPLIST(DEP.DEP_DEFGROUP.view(), DEP.DEP_PREDGRPLISTS, IOUT, DEP.DEP_PREDLISTS, DEP.DEP_NPREDGRP,
                          DEP.DEP_NPRED);
            echo_lists(std::string(pred.after) + " after inserting group information:", DEP.DEP_PREDLISTS, IOUT);
        }
        // Predictions follow the observations in one chain, so item index k in DEP_INI_COUNT and
        // DEP_INI_FILTERLIST covers the observations first.
        UTL_APPENDLIST(DEP.DEP_DATALISTS, DEP.DEP_PREDLISTS);
        // Counted over both kinds of group at once.
        NCOVGRP += count_covariance_groups();
    }

    // Builds the per-item arrays, the member counts and the used, derived and direct totals.
    DEP_INI_COUNT(DEP.DEP_DEFGROUP.view(), IDEPTYPE, nfirst, IOUT, NUSED, NDERIVED, NDIRECT, NDEP);
    // The group table is printed again because DEP_GRPNMEM holds member counts only after
    // DEP_INI_COUNT.
    if (DEP.DEP_NGRP > 0 && VERBOSE > 4) {
        rt::write(IOUT, "(/,1X,A)", "DEPENDENT-GROUP INFORMATION:");
        DEP_INI_WRITEGROUPS(IOUT);
        rt::write(IOUT, "(1X)");
    }
}

// Walks the chain DEP_INI_READ built, so items are indexed with observations first; each total it
// prints is also returned through the reference arguments.
void DEP_INI_COUNT(std::string_view DEFGROUP, int IDEPTYPE, int NFIRST, int IOUT, int& NUSED, int& NDERIVED,
                   int& NDIRECT, int& NDEP) {
    // Every item without GROUPNAME, observation or prediction, belongs to DEFGROUP: the name
    // the group lists gave it and the one its storage uses.
    (void)NFIRST;
    // One slot for each item read, observations and predictions together.
    const std::size_t n = extent(DEP.DEP_NDEP);
    DEP.DEP_DEPGRP.assign(n, rt::FixedText(DEP_GROUP_LENGTH));
    // "_" marks an item with no EQUATION, which the test below counts as direct.
    DEP.DEP_EQUATION.assign(n, "_");
    DEP.DEP_ISDERIVED.assign(n, false);
    DEP.DEP_DEPNAME.assign(n, rt::FixedText(DEP_NAME_LENGTH));
    DEP.DEP_EVALNAME.assign(n, rt::FixedText(DEP_NAME_LENGTH));
    // An item counts as used only when its group is found and used.
    DEP.DEP_DEPUSE.assign(n, false);
    // Counts start at zero, so the member tally below belongs to this call alone.
    std::fill(DEP.DEP_GRPNMEM.begin(), DEP.DEP_GRPNMEM.end(), 0);

    // The item counts as a member of its group whether or not the group is used, and it is used
    // only when the group is; a name with no matching group leaves it unused, with a warning only
    // for a GROUPNAME that was given.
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
    // k is the item index; the walk stops at the last list or at n, whichever comes first.
    for (const KEYLIST* l = DEP.DEP_DATALISTS.get(); l && k < n; l = l->NEXTLIST.get(), ++k) {
        bool grouped = false;
        for (const KEYNODE* node = l->FIRSTNODE.get(); node; node = node->NEXTNODE.get()) {
            if (node->KEYWORD == "GROUPNAME") {
                // Only the first GROUPNAME of a list counts; later ones are skipped.
                if (grouped) continue;
                grouped = true;
                DEP.DEP_DEPGRP[k] = node->VALUE40.view();
                join_group(k, node->VALUE40.view(), true);
            } else if (node->KEYWORD == "EQUATION") {
                const std::string_view v = node->VALUE;
                // Truncated to DEP_EQUATION_LENGTH and lowercased; a later EQUATION in the same
                // list replaces an earlier one.
                DEP.DEP_EQUATION[k] = rt::to_lower(v.substr(0, std::min(v.size(), DEP_EQUATION_LENGTH)));
            }
        }
        // An item with no GROUPNAME takes DEFGROUP without a warning, and stays unused if no group
        // has that name.
        if (!grouped) {
            DEP.DEP_DEPGRP[k] = DEFGROUP;
            join_group(k, DEP.DEP_DEPGRP[k].view(), false);
        }
    }

    DEP.DEP_NUSED = DEP.DEP_NOBSUSED = DEP.DEP_NPREDUSED = 0;
    // For example, a used group A with 3 members of type 1 and an unused group B with 2 members
    // give DEP_NUSED 3, DEP_NOBSUSED 3 and DEP_NPREDUSED 0.
    for (std::size_t g = 0; g < DEP.DEP_GRPNMEM.size(); ++g) {
        if (DEP.DEP_GRPUSE[g]) DEP.DEP_NUSED += DEP.DEP_GRPNMEM[g];
        if (DEP.DEP_GRPTYPE[g] == 1) DEP.DEP_NOBSUSED += DEP.DEP_GRPNMEM[g];
        if (DEP.DEP_GRPTYPE[g] == 2) DEP.DEP_NPREDUSED += DEP.DEP_GRPNMEM[g];
    }

    DEP.DEP_NDIRECT = DEP.DEP_NDERIVED = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // For example, EQUATION "a+b" makes a derived item, while no EQUATION leaves "_" and a
        // direct item.
        DEP.DEP_ISDERIVED[i] = !rt::equal_padded(DEP.DEP_EQUATION[i], "_");
        ++(DEP.DEP_ISDERIVED[i] ? DEP.DEP_NDERIVED : DEP.DEP_NDIRECT);
    }
    // DEP_INI_ALLOC later sizes DEP_EQUATION again, to the derived count.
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
    // The table index is IDEPTYPE minus 1: observations, predictions, or both.
    if (IDEPTYPE >= 1 && IDEPTYPE <= 3)
        rt::write(IOUT, kCountTables[static_cast<std::size_t>(IDEPTYPE - 1)], DEP.DEP_NDEP, DEP.DEP_NDIRECT,
                  DEP.DEP_NDERIVED, DEP.DEP_NUSED);

    NUSED = DEP.DEP_NUSED;
    NDERIVED = DEP.DEP_NDERIVED;
    NDIRECT = DEP.DEP_NDIRECT;
    NDEP = DEP.DEP_NDEP;
    // Blank group names for the used items, which DEP_INI_FILTERLIST fills in.
    DEP.DEP_USEDGRP.assign(extent(DEP.DEP_NUSED), rt::FixedText(DEP_GROUP_LENGTH));
}

// Writes one row for each group from the group arrays; in the first table DEP_INI_READ prints, all
// member counts are still 0.
void DEP_INI_WRITEGROUPS(int IOUT) {
    rt::write(IOUT,
              "(/,15X,'NUM. OF',9X,'PLOT',5X,'WEIGHT',4X,'COV. MATRIX',5X,'DEP.',/,1X,'GROUP NAME',4X,'MEMBERS',2X,"
              "'USE?',2X,'SYMBOL',2X,'MULTIPLIER',2X,'IF CORRELATED',3X,'TYPE',/,1X,12('-'),2X,7('-'),2X,4('-'),2X,"
              "6('-'),2X,10('-'),2X,13('-'),2X,6('-'))");
    // Indexed by DEP_GRPTYPE: 0 for unused, 1 for an observation group, 2 for a prediction group.
    static constexpr std::array<std::string_view, 3> kTypes = {"UNUSED", "OBS   ", "PRED  "};
    // The loop is also bounded by the allocated arrays, so before allocate_groups only the header
    // is written.
    for (std::size_t g = 0; g < extent(DEP.DEP_NGRP) && g < DEP.DEP_GRPNAME.size(); ++g) {
        const int type = DEP.DEP_GRPTYPE[g];
        rt::write(IOUT, "(1X,A,2X,I7,3X,L1,4X,I6,2X,G10.3,2X,A,3X,A)", DEP.DEP_GRPNAME[g], DEP.DEP_GRPNMEM[g],
                  static_cast<bool>(DEP.DEP_GRPUSE[g]), DEP.DEP_GRPPLOT[g], DEP.DEP_GRPWTMULT[g], DEP.DEP_GRPCOV[g],
                  kTypes[static_cast<std::size_t>(std::clamp(type, 0, 2))]);
    }
}
