// The dependents module: what is worked out from each model run: the derived values, the
// residuals and the scaled sensitivities.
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

// Evaluates equations NEQOFFSET+1 to NEQOFFSET+NDER, the numbers DEP_INI_FILTERLIST installed them
// under, over a value array laid out like DEP_EVALNAME: direct items first, derived items after.
void DEP_UEV_DERIVE(int IOUT, int NDER, int NCOPY, int NEQOFFSET, std::span<const double> SIMDIRECT,
                    std::span<double> SIMDERIVED) {
    // The direct values must fill exactly the direct slots, so that derived result e lands at
    // DEP_NDIRECT+e-1.
    if (NCOPY != DEP.DEP_NDIRECT)
        contract_stop("DEP_UEV_DERIVE", "NCOPY must be the number of directly extracted dependents.");
    if (NDER > DEP.DEP_NDERIVED || SIMDERIVED.size() < extent(NDER) || SIMDIRECT.size() < extent(NCOPY))
        contract_stop("DEP_UEV_DERIVE", "The arrays are shorter than NDER and NCOPY say.");
    // Derived values not evaluated yet hold "no value", which the evaluator refuses.
    std::vector<double> values(extent(DEP.DEP_NDEP), kNoValue);
    std::copy_n(SIMDIRECT.begin(), extent(NCOPY), values.begin());
    // Each result is stored before the next equation runs, so an equation can use derived items
    // earlier in the list but not later ones.
    for (int e = 1; e <= NDER; ++e) {
        int ifail = 0, itype = 0;
        double rval = 0.0;
        bool lval = false;
        EQN_EVALUATE(ifail, NEQOFFSET + e, DEP.DEP_NDEP, DEP.DEP_EVALNAME, values, itype, rval, lval, kNoValue);
        if (ifail != 0) {
            UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
            UTL_STOP("EQN_EVALUATE failed while evaluating derived dependent");
        }
        // A nonzero itype is treated as a logical result; only a numeric result, returned in rval,
        // is accepted.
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

void DEP_UEV_RESIDUALS(int N, std::span<const double> SIM, const CDMATRIX& SQRTWT, std::span<double> RES,
                       std::span<double> WTDRES) {
    const std::size_t n = extent(N);
    if (SIM.size() < n || RES.size() < n || WTDRES.size() < n || DEP.DEP_DEPVALUE.size() < n)
        contract_stop("DEP_UEV_RESIDUALS", "N exceeds the arrays or the number of used dependents stored.");
    // Observed minus simulated; for example, observed 5.0 and simulated 4.2 give 0.8.
    for (std::size_t i = 0; i < n; ++i) RES[i] = DEP.DEP_DEPVALUE[i] - SIM[i];
    // WTDRES is SQRTWT times the first N residuals.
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
        // For example, weighted residuals 1 and -2 give a sum of 5.
        sum += WTDRES[i] * WTDRES[i];
    }
    rt::write(IOUT, "(/,1X,'SUM OF SQUARED, WEIGHTED RESIDUALS = ',G12.5)", sum);
}

// Fills SS with weighted, scaled sensitivities and CSS with one composite value per parameter;
// IFLAG 1 computes them, IFLAG 2 only clears SS, and any other value stops the run.
void DEP_UEV_SCALESENS(int NOBS, int NPAR, int NUNUSED, std::span<const double> B, std::span<const double> BSCAL,
                       int IFLAG, std::span<const int> IPAR, std::span<const int> LN, const CDMATRIX& WT,
                       const CDMATRIX& SQRTWT, std::span<const double> XT, std::span<double> CSS,
                       std::span<double> SS) {
    (void)NUNUSED;
    const std::size_t nobs = extent(NOBS), npar = extent(NPAR);
    if (SS.size() < nobs * npar || XT.size() < nobs * npar)
        contract_stop("DEP_UEV_SCALESENS", "SS and XT must hold NPAR by NOBS values.");
    // SS is cleared first, so IFLAG 2 returns all zeros.
    if (NOBS > 0 && NPAR > 0) std::fill_n(SS.begin(), nobs * npar, 0.0);
    if (IFLAG == 2) return;
    if (IFLAG != 1) {
        rt::write(rt::SCREEN, "(1X,'Programmer error: IFLAG must be 1 or 2 in DEP_UEV_SCALESENS')");
        UTL_STOP(" ");
    }
    // CSS and IPAR are checked only when they will be read.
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
        // A parameter with LN below 1 is scaled by the larger of BSCAL and |B|; for example, B
        // -0.02 and BSCAL 0.1 give 0.1. Other parameters keep 1.
        if (LN[i] < 1) scale[j] = std::max(BSCAL[i], std::abs(B[i]));
    }

    // SS(j, r) += SQRTWT(r, c) * scale(j) * XT(j, c) over the stored entries of SQRTWT whose
    // column has a positive weight: row j of SS is then row j of X' scaled, times SQRTWT'.
    const std::int64_t nr = SQRTWT.NR;
    int column = 0;
    bool weighted = false;
    for (int k = 0; k < SQRTWT.NNZ; ++k) {
        // IPOS is a 1-based, column-major position; for example, with 4 rows, IPOS 7 gives pos 6,
        // row 3 and column 2.
        const std::int64_t pos = SQRTWT.IPOS[static_cast<std::size_t>(k)] - 1;
        const int r = static_cast<int>(pos % nr) + 1;
        const int c = static_cast<int>(pos / nr) + 1;
        // The weight of a column is looked up only when the column differs from that of the
        // previous entry.
        if (c != column) {
            column = c;
            weighted = UTL_GETVAL_CDM(WT, c, c) > 0.0;
        }
        // A column whose diagonal weight is zero or less adds nothing.
        if (!weighted) continue;
        const double v = SQRTWT.DVAL[static_cast<std::size_t>(k)];
        // SS and XT both hold NPAR contiguous values per observation: SS is indexed by row r of
        // SQRTWT, XT by column c.
        double* ss = SS.data() + static_cast<std::size_t>(r - 1) * npar;
        const double* xt = XT.data() + static_cast<std::size_t>(c - 1) * npar;
        for (std::size_t j = 0; j < npar; ++j) ss[j] += v * scale[j] * xt[j];
    }

    for (std::size_t j = 0; j < npar; ++j) {
        double sum = 0.0;
        for (std::size_t c = 0; c < nobs; ++c) sum += SS[c * npar + j] * SS[c * npar + j];
        // Root mean square over the observations; for example, values 3 and 4 with NOBS 2 give
        // sqrt(12.5), about 3.54.
        CSS[j] = nobs > 0 ? std::sqrt(sum / static_cast<double>(nobs)) : 0.0;
    }
}
