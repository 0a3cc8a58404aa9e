// The PRI module: the linear prior information of a regression.
//
// Each prior item is a linear equation over the model parameters with a value the regression
// should honour, a statistic that sets its weight, a group (use flag, plot symbol, weight
// multiplier, optional covariance matrix) and an optional covariance-matrix name. A second
// set of items, "for prediction", follows the regular items in every per-item array.
//
// The host drives the module in this order: PRI_INI_READ (or PRI_INI_READ_PRED), the
// matching store routine, PRI_INI_ALLOC_EVAL, PRI_INI_INSTALL_EQNS, PRI_INI_PROCESS, PRI_DEF,
// then PRI_UEV_RESIDUALS per parameter set, finally PRI_CLN. The input blocks:
//
//   BEGIN PRIOR_INFORMATION_GROUPS KEYWORDS          (and ..._FOR_PREDICTION)
//     GROUPNAME=g1 USEFLAG=yes PLOTSYMBOL=3 WTMULTIPLIER=2.0 COVMATRIX=cov1
//   END PRIOR_INFORMATION_GROUPS
//   BEGIN LINEAR_PRIOR_INFORMATION TABLE              (and ..._FOR_PREDICTION)
//     NROW=1 NCOL=6 COLUMNLABELS
//     PRIORNAME EQUATION PRIORINFOVALUE STATISTIC STATFLAG GROUPNAME
//     p1 "k1 + 2*k2" 3.0 0.5 SD g1
//   END LINEAR_PRIOR_INFORMATION
//
// All four blocks are optional and must come in this order. An item of a log-transformed
// parameter gives its statistic for the base-10 log of the value (or, with NOTLOG10, in
// native space); PRI_DEF moves its value and weights to natural-log space.
//
// Every array is indexed from 0 here for element 1 of the system's numbering; PRI_COEF is
// NPE x NPRI column-major (element (j, k) at (k-1)*NPE + j-1).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matrices/cdmatrix.h"
#include "runtime/fixed_text.h"
#include "utilities/keylists.h"

inline constexpr std::size_t PRI_NAME_LENGTH = 20;
inline constexpr std::size_t PRI_GROUP_LENGTH = 12;
inline constexpr std::size_t PRI_EQUATION_LENGTH = 2000;
inline constexpr std::size_t PRI_MEMBER_LENGTH = 30;
inline constexpr std::size_t PRI_COVMATRIX_LENGTH = 12;

struct PriorModule {
    int PRI_NGRP = 0;      // prior groups (regular first)
    int PRI_NREGGRP = 0;   // groups of the regular block
    int PRI_NPREDGRP = 0;  // groups of the prediction block
    int PRI_NREGPRI = 0;   // regular prior items; the prediction items follow them

    // Key-list chains: the group blocks, and PRI_LISTS[0] the regular, PRI_LISTS[1] the
    // prediction item chain.
    KeyListRef PRI_GRPLISTS;
    KeyListRef PRI_PREDGRPLISTS;
    std::array<KeyListRef, 2> PRI_LISTS;
    // Copies of the two item chains, made when the reader is asked to; left to the host.
    std::array<KeyListRef, 2> list_copies;

    // Group arrays, PRI_NGRP elements.
    std::vector<rt::FixedText> PRI_GRPNAME;
    std::vector<bool> PRI_GRPUSE;
    std::vector<int> PRI_GRPPLOT;
    std::vector<double> PRI_GRPWTMULT;
    std::vector<int> NUMINPRIGROUP;
    std::vector<std::vector<rt::FixedText>> PRI_GRPMEMBERS;
    // The COVMATRIX of each group's block entry (blank when none): the covariance matrix of
    // the group's correlated items and the name the group table shows.
    std::vector<rt::FixedText> grp_covmatrix;

    // Per-item arrays, NPRI elements.
    std::vector<rt::FixedText> PRI_PRIORNAME;
    std::vector<rt::FixedText> PRI_EQUATION;
    std::vector<rt::FixedText> PRI_EQNAME;
    std::vector<double> PRI_PRIORVALUE;  // natural log for items on log-transformed parameters after PRI_DEF
    std::vector<double> PRI_STATISTIC;   // the variance after the store
    std::vector<rt::FixedText> PRI_GROUPNAME;
    std::vector<int> PRI_PLOTSYMBOL;
    std::vector<rt::FixedText> PRI_COVMATRIX;
    std::vector<bool> PRI_CORRELATED;
    std::vector<int> PRI_ISLOG;
    std::vector<double> PRI_WTDVALUE;
    std::vector<double> PRI_COEF;  // NPE x NPRI
    int coef_rows = 0;             // NPE of the reader

    // Evaluation arrays and the weights.
    std::vector<double> PRI_EVALVALUE;
    std::vector<double> PRI_RESIDUAL;
    std::vector<double> PRI_WTDRESIDUAL;
    CDMATRIX PRI_WEIGHT;
    CDMATRIX PRI_SQRTWEIGHT;
};
extern PriorModule PRIOR;

// Tests: the module empty again.
void reset_prior_module();

// ---- input blocks and storage ----

// Reads PRIOR_INFORMATION_GROUPS and LINEAR_PRIOR_INFORMATION from unit INUNIT; NPE is the
// number of estimated parameters (rows of PRI_COEF). NCOVGRP grows by one per group with a
// COVMATRIX; NPRI is the number of items read. ECHO prints that number. COPYLISTS true keeps
// copies of the item chains (the 2012 edition makes none).
void PRI_INI_READ(int INUNIT, int IOUT, bool ECHO, int NPE, int& NCOVGRP, int& NPRI,
                  std::optional<bool> COPYLISTS = std::nullopt);
// The same, and with PREDFLAG the two FOR_PREDICTION blocks: NPRI counts both sets, NREGPRI
// the regular items.
void PRI_INI_READ_PRED(int INUNIT, int IOUT, bool ECHO, int NPE, int& NCOVGRP, int& NPRI, bool PREDFLAG, int& NREGPRI,
                       std::optional<bool> COPYLISTS = std::nullopt);

// The values, weights and linear coefficients of the items. PARNAM, ITRANS, PARVAL: the
// NPAR parameters (ITRANS 0 adjustable, 1 adjustable and log-transformed, negative fixed or
// tied); exactly NPE of them must be adjustable. IERR 0 on return; every error stops.
void PRI_INI_STORE(int IOUT, int NPRI, int NPE, int NPAR, std::span<const int> ITRANS,
                   std::span<const rt::FixedText> PARNAM, std::span<const double> PARVAL, int& IERR);
// The same over both chains. EDIT true: each used item's equation is rewritten (a lone
// log-transformed parameter p becomes log10(p)) and CONVFLAGS(k) tells whether it was.
void PRI_INI_STORE_PRED(int IOUT, int NPRI, int NPE, int NPAR, std::span<const int> ITRANS,
                        std::span<const rt::FixedText> PARNAM, std::span<const double> PARVAL, int& IERR, bool& EDIT,
                        bool PREDFLAG, int NREGPRI, std::vector<bool>* CONVFLAGS = nullptr);

// The evaluation arrays (zeros) and the two weight matrices (empty).
void PRI_INI_ALLOC_EVAL(int NPRI);
// Installs item i's equation, in lower case, as equation NEQOFFSET+i under its lower-case name.
void PRI_INI_INSTALL_EQNS(int IOUT, int NPRI, int NEQOFFSET);

// ---- weights, log transform and tables ----

// Group members, the weight matrix and its square root from the variances and the NCOVMAT
// covariance matrices COVMATS, and the weighted prior values. LNDET: the natural log of the
// determinant of the variance-covariance matrix.
void PRI_INI_PROCESS(int IOUT, int NPRI, int NCOVMAT, std::span<const CDMATRIX> COVMATS, double& LNDET);

// Once (DEFINED false on entry): prints the group table, copies the coefficients to COEF
// (NPE x NPRI) and moves the items on log-transformed parameters to natural-log space (COEF
// row of the first such parameter := LNCOEF); prints the prior table. IPAR(j): parameter
// number of coefficient row j; LN and PARNAMES by parameter number; NOTLOG10(i) true: item
// i's statistic is in native space, and the variance of the base-10 log is found by
// iteration (a warning naming the item goes to IOUT, at every VERBOSE, when the iteration
// ends without converging: its last value is used). DEFINED is true on return.
void PRI_DEF(int IOUT, int IPRN, int NPRI, int NPE, std::span<const int> IPAR, std::span<const int> LN,
             std::span<const rt::FixedText> PARNAMES, double LNCOEF, std::span<double> COEF, bool& DEFINED,
             const std::vector<bool>* NOTLOG10 = nullptr);

void PRI_WRITE_GROUPS(int IOUT);
void PRI_WRITE_LIST(int IOUT, int NPRI);
// I := 0.
void PRI_NOOP(int& I);

// ---- files and residuals ----

// ROOT._pr: the NPRI regular items, equations turned to lower case in place.
void PRI_UEV_DX_WRITE_PR(int NPRI, std::string_view ROOT);
// ROOT._prp: items NPRIREG+1..NPRI, equations as stored.
void PRI_UEV_DX_WRITE_PRP(int NPRI, int NPRIREG, std::string_view ROOT);
// NPRI rows of ROOT._pr / ROOT._prp. A missing file, a short file or a field that does not
// convert stops the run.
void PRI_UEV_DX_READ_PR(int NPRI, std::string_view ROOT, std::span<int> PLOTSYM, std::span<rt::FixedText> EQUATION,
                        std::span<rt::FixedText> NAME, std::span<double> VALUE);
void PRI_UEV_DX_READ_PRP(int NPRI, std::string_view ROOT, std::span<int> PLOTSYM, std::span<rt::FixedText> EQUATION,
                         std::span<rt::FixedText> NAME, std::span<double> VALUE);

// Values of the installed equations NEQOFFSET+1..NEQOFFSET+NPRI for the parameter values
// VARVAL of VARNAME, the residuals and the weighted residuals.
void PRI_UEV_RESIDUALS(int IOUT, int NPRI, int NEQOFFSET, int NVAR, std::span<const rt::FixedText> VARNAME,
                       std::span<const double> VARVAL);

// Releases the item data, the group names and members, the regular chains and the weights.
void PRI_CLN();
