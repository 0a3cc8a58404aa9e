// The DEP module: the dependents of a regression, observations and predictions.
//
// A dependent is either extracted directly from model output or derived by an equation over
// the values of other dependents. Each belongs to one group, which carries the use flag,
// plot symbol, weight multiplier and optional covariance-matrix name of its members. The
// input comes from up to six blocks:
//
//   OBSERVATION_GROUPS  OBSERVATION_DATA  DERIVED_OBSERVATIONS   (key item OBSNAME)
//   PREDICTION_GROUPS   PREDICTION_DATA   DERIVED_PREDICTIONS    (key item PREDNAME)
//
// The caller drives the module in this order: DEP_INI_READ, DEP_INI_ALLOC, DEP_INI_STORE,
// then per model run DEP_UEV_DERIVE and DEP_UEV_RESIDUALS, finally DEP_DEALLOCATE. The input
// is read once per run: a second DEP_INI_READ is a programming error. Used dependents are the
// members of used groups, in list order; arrays "per used dependent" are indexed by that
// position. Every error of the input stops the run after its message on the listing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "modeldata/dep/residual_files.h"
#include "runtime/fixed_text.h"
#include "utilities/keylists.h"

inline constexpr std::size_t DEP_EQUATION_LENGTH = 2000;
inline constexpr std::size_t DEP_STATFLAG_LENGTH = 6;
inline constexpr std::size_t DEP_WTOSUSE_LENGTH = 9;

struct DependentsModule {
    // Counts. Groups: observation groups first, then prediction groups.
    int DEP_NGRP = 0;
    int DEP_NOBSGRP = 0;
    int DEP_NPREDGRP = 0;
    int DEP_NDEP = 0;  // dependents read, direct and derived, observations and predictions
    int DEP_NOBS = 0;  // observations read; left alone when only predictions are read
    int DEP_NPRED = 0;
    int DEP_NDIRECT = 0;
    int DEP_NDERIVED = 0;
    int DEP_NUSED = 0;  // members of the used groups
    int DEP_NOBSUSED = 0;
    int DEP_NPREDUSED = 0;

    // Key-list chains of the blocks; the copies are made only when asked for and kept for
    // the caller.
    KeyListRef DEP_GRPLISTS;
    KeyListRef DEP_DATALISTS;
    KeyListRef DEP_PREDGRPLISTS;
    KeyListRef DEP_PREDLISTS;
    KeyListRef DEP_DATACOPY;
    KeyListRef DEP_PREDCOPY;
    KeyListRef DEP_TAIL;  // the tail of whichever chain is being read
    rt::FixedText DEP_DEFGROUP{DEP_GROUP_LENGTH};

    // Per group (DEP_NGRP elements).
    std::vector<rt::FixedText> DEP_GRPNAME;
    std::vector<int> DEP_GRPNMEM;
    std::vector<bool> DEP_GRPUSE;
    std::vector<int> DEP_GRPPLOT;
    std::vector<double> DEP_GRPWTMULT;
    std::vector<rt::FixedText> DEP_GRPCOV;  // blank: members uncorrelated
    std::vector<int> DEP_GRPTYPE;           // 1 used observation group, 2 used prediction group, 0 unused

    // Per dependent (DEP_NDEP elements, list order; names direct dependents first).
    std::vector<rt::FixedText> DEP_DEPGRP;
    std::vector<std::string> DEP_EQUATION;  // per dependent while counting, then per derived one
    std::vector<bool> DEP_ISDERIVED;
    std::vector<bool> DEP_DEPUSE;
    std::vector<rt::FixedText> DEP_DEPNAME;
    std::vector<rt::FixedText> DEP_EVALNAME;  // DEP_DEPNAME in lower case

    // Per used dependent (DEP_NUSED elements).
    std::vector<rt::FixedText> DEP_USEDGRP;
    std::vector<double> DEP_DEPVALUE;  // the largest double: not given
    std::vector<double> DEP_STATISTIC;
    std::vector<double> DEP_VARIANCE;  // stays the largest double for correlated dependents
    std::vector<bool> DEP_CORRELATED;
    std::vector<double> DEP_NDVALUE;  // the value of a non-detect dependent, else 0
    std::vector<double> DEP_WTOSCONST;
    std::vector<rt::FixedText> DEP_WTOSUSE;  // "OBS", "SIM" or "CONVERTOS"; empty in the 2012 edition

    // Per direct dependent (DEP_NDIRECT elements) and per derived one (DEP_NDERIVED).
    std::vector<double> DEP_DIRECTSIM;
    std::vector<rt::FixedText> DEP_DIRECTNAME;
    std::vector<int> DEP_DIRECTUSED;  // position among the used dependents, -1 when not used
    std::vector<double> DEP_DERIVEDSIM;
    std::vector<rt::FixedText> DEP_DERIVEDNAME;  // lower case
    std::vector<int> DEP_DERIVEDUSED;

    bool input_read = false;  // DEP_INI_READ has run
};
extern DependentsModule DEP;

// Tests: every count zero, every array and chain released.
void reset_dependents_module();

// ---- input blocks and groups ----

// Reads the blocks of IDEPTYPE (1 observations, 2 predictions, 3 both) from unit INUNIT into
// the chains, builds the group arrays, assigns each dependent its group and counts them
// (DEP_INI_COUNT). NCOVGRP grows by the number of groups that name a COVMATRIX. NUSED,
// NDERIVED, NDIRECT and NDEP return the counts. COPYLISTS true keeps copies of the item lists
// (the 2012 edition makes none).
void DEP_INI_READ(int IDEPTYPE, int INUNIT, int IOUT, int& NCOVGRP, int& NUSED, int& NDERIVED, int& NDIRECT, int& NDEP,
                  std::optional<bool> COPYLISTS = std::nullopt);
// The step of DEP_INI_READ that assigns groups and counts; NFIRST is the number of items of
// the first pass (observations with IDEPTYPE 3). Writes the count table to IOUT.
void DEP_INI_COUNT(std::string_view DEFGROUP, int IDEPTYPE, int NFIRST, int IOUT, int& NUSED, int& NDERIVED,
                   int& NDIRECT, int& NDEP);
// The group table.
void DEP_INI_WRITEGROUPS(int IOUT);

// ---- item storage, weights and derived values ----

// Allocates the direct and derived arrays (after DEP_INI_READ).
void DEP_INI_ALLOC();
// Stores the items: NAMES(1..NUSED) the names of the used dependents, WT the weight matrix
// (inverse of the variance-covariance matrix of the used dependents, built from the
// statistics and the NCOVMAT matrices COVMATS), SQRTWT its square root, LNDET the natural
// log of the determinant of the variance-covariance matrix. Derived dependent e is installed
// in the equation store as equation NEQOFFSET + e.
void DEP_INI_STORE(int IDEPTYPE, int IOUT, int NCOVMAT, int NUSED, std::span<const CDMATRIX> COVMATS, int NEQOFFSET,
                   std::span<rt::FixedText> NAMES, double& LNDET, CDMATRIX& WT, CDMATRIX& SQRTWT);
// The step of DEP_INI_STORE that reads each item's keywords. The 2012 edition has no WTOSUSE
// keyword and no weighting words; it stops at a non-zero WTOSCONSTANT unless the STATFLAG
// read before it is CV, and stores the constant of every used dependent.
void DEP_INI_FILTERLIST(std::string_view DEFGROUP, int IOUT, int NUSED, int NEQOFFSET, std::span<rt::FixedText> NAMES);
// The dependents table of ITYPE 1 (weights), 2 or 3 (variances).
void DEP_INI_WRITEDEPS(int IOUT, int ITYPE, int N, std::span<const rt::FixedText> NAMES, const CDMATRIX& WT);
// SIMDERIVED(1..NDER) := the derived dependents evaluated from SIMDIRECT(1..NCOPY), the
// simulated values of the direct dependents; NCOPY must be DEP_NDIRECT. An equation may cite
// a derived dependent that comes before it.
void DEP_UEV_DERIVE(int IOUT, int NDER, int NCOPY, int NEQOFFSET, std::span<const double> SIMDIRECT,
                    std::span<double> SIMDERIVED);
// Names that repeat ignoring case stop the run after their list; DEP_CHECK_NAMES_LIST also
// refuses the name "dum".
void DEP_CHECK_UNIQUE_NAMES(int IOUT);
void DEP_CHECK_NAMES_LIST(int IOUT, int N, std::span<const rt::FixedText> NAMES);

// ---- group look-ups, residuals and scaled sensitivities ----

// The group of dependent IDEP among all dependents (DEPSET "ALL", the default) or among the
// used ones ("USED"), and the plot symbol of that group (1 when no group has the name,
// compared with case); a blank name and -1 when IDEP is outside the set.
void DEP_GET_GROUP(int IDEP, rt::FixedText& GROUPNAME, int& IPLOT,
                   std::optional<std::string_view> DEPSET = std::nullopt);
// The weight multiplier of the group named GROUPNAME (with case); 1.0 when none is.
void DEP_GET_WTMULTIPLIER(std::string_view GROUPNAME, double& WTMULT);
// The plot symbol of the group named GROUPNAME (with case); IDEFAULT when none is.
int DEP_GET_PLOTSYMBOL(std::string_view GROUPNAME, int IDEFAULT);
// RES := DEP_DEPVALUE - SIM and WTDRES := SQRTWT RES over the N used dependents.
void DEP_UEV_RESIDUALS(int N, std::span<const double> SIM, const CDMATRIX& SQRTWT, std::span<double> RES,
                       std::span<double> WTDRES);
// The table of observed and simulated values with residuals, and their weighted sum of squares.
void DEP_UEV_WRITE_RESIDUALS(int IOUT, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAMES,
                             std::span<const double> RES, std::span<const double> WTDRES);
// SS (NPAR x NOBS, column-major) := the dimensionless scaled sensitivities SQRTWT-weighted,
// each row j scaled by max(BSCAL(p), |B(p)|) for p = IPAR(j) unless LN(p) is 1 or more;
// CSS(j) := the root mean square of row j. XT(j, c) is the sensitivity of dependent c to
// parameter IPAR(j). IFLAG 2 only zeroes SS; an IFLAG other than 1 and 2 stops the run.
void DEP_UEV_SCALESENS(int NOBS, int NPAR, int NUNUSED, std::span<const double> B, std::span<const double> BSCAL,
                       int IFLAG, std::span<const int> IPAR, std::span<const int> LN, const CDMATRIX& WT,
                       const CDMATRIX& SQRTWT, std::span<const double> XT, std::span<double> CSS, std::span<double> SS);
// Releases the group and per-dependent arrays and the chains of the blocks.
void DEP_DEALLOCATE();
