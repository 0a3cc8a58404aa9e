// The prior weights, the move of items on log-transformed parameters to natural-log space,
// and the two prior tables.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/matrix_files.h"
#include "matrices/printers.h"
#include "matrices/products.h"
#include "matrices/sym_inverse.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "utilities/messages.h"
#include "utilities/text.h"

namespace {

PriorModule& P = PRIOR;

// ln 10 to the 15 digits that define native_variance and the move to ln space; expm1/log1p take the exact ln10.
constexpr double kLn10 = 2.30258509299405;
// The closeness test of the log10-variance iteration: 0.05 in single precision.
constexpr double kCloseEnough = 0.05000000074505806;
constexpr int kMaxIterations = 1000;
constexpr double kGrow = 1.99;
constexpr double kShrink = 0.01;
constexpr double kStartCap = 0.49999;

std::size_t at(int k) { return static_cast<std::size_t>(k - 1); }

// Below this size of x the direct forms 10^x - 1 and log10(v + x v) - log10(v - x v) keep
// fewer than 12 of their 16 digits and give way to expm1 and log1p; from it on they are exact
// to the last digits and stay as they are.
constexpr double kSmall = 1e-4;

// The native variance of a quantity whose base-10 log has mean L and variance q.
double native_variance(double L, double q) {
    const double y = kLn10 * q;
    const double ten_to_y_less_one = y < kSmall ? std::expm1(y * std::numbers::ln10) : std::pow(10.0, y) - 1.0;
    return std::pow(10.0, 2.0 * L + y) * ten_to_y_less_one;
}

// (log10(v + 2 sd) - log10(v - 2 sd)) / 4 for 2 sd < v: with r = 2 sd / v it is
// (ln(1 + r) - ln(1 - r)) / (4 ln 10), whose logarithms of a small r keep their digits (the two
// direct logarithms agree in most of theirs, and are equal when sd is below about 1e-16 v).
double start_within_two_sd(double v, double sd) {
    const double r = 2.0 * sd / v;
    if (r >= kSmall) return (std::log10(v + 2.0 * sd) - std::log10(v - 2.0 * sd)) / 4.0;
    return (std::log1p(r) - std::log1p(-r)) / (4.0 * std::numbers::ln10);
}

// The divisor of the start value when the native value lies within two standard deviations of 0.
double start_divisor(double x) {
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    const double x5 = x4 * x;
    const double x6 = x5 * x;
    return 0.49688801169395447 + 0.018264999613165855 * x - 13.4989013671875 * x2 + 129.10862731933594 * x3 -
           562.1179809570312 * x4 + 1124.00634765625 * x5 - 843.676513671875 * x6;
}

[[noreturn]] void stop_on_weight_out_of_range(int iout, int i) {
    MSGBUFFER = "The weight of prior-information item \"" + std::string(P.PRI_PRIORNAME[at(i)].trimmed()) +
                "\" in log10 space is out of range: its standard deviation is too small beside its value";
    UTL_PRINTMESSAGE(iout, "yes", "yes", "yes");
    UTL_STOP();
}

// Item i's native-space weight turned into the weight of the base-10 log of its value v: the
// variance q of log10 whose native variance matches the statistic's, found by bracketing.
void log10_variance(int iout, int i, double v) {
    const int kw = UTL_GETPOS_CDM(P.PRI_WEIGHT, i, i);
    const double L = std::log10(v);
    const double sd = std::sqrt(1.0 / P.PRI_WEIGHT.DVAL[at(kw)]);
    double s = 0.0;
    if (v - 2.0 * sd > 0.0) {
        s = start_within_two_sd(v, sd);
    } else {
        const double s0 = (std::log10(v + 2.0 * sd) - L) / 2.0;
        const double x = std::min(kStartCap, s0 / v);
        s = s0 / start_divisor(x);
    }
    double q = s * s;
    double vn = native_variance(L, q);
    int it = 1;
    double lo = 0.0;  // 0: not set
    double hi = 0.0;
    double sde = 0.0;
    double f = 0.0;
    bool converged = false;
    for (;;) {
        sde = std::sqrt(vn);
        f = (sd - sde) / sd;
        converged = std::fabs(f) < kCloseEnough;
        if (converged) break;
        if (it == 1) {
            if (f > 0.0) {
                lo = q;
                s = kGrow * s;
            } else {
                hi = q;
                s = kShrink * s;
            }
            q = s * s;
        } else if (hi == 0.0) {
            if (f > 0.0) {
                lo = std::max(q, lo);
                q = (kGrow * s) * (kGrow * s);
            } else {
                hi = q;
                q = (q + lo) / 2.0;
            }
        } else if (lo == 0.0) {
            if (f >= 0.0) {
                lo = q;
                q = (q + hi) / 2.0;
            } else {
                hi = std::min(q, hi);
                q = (kShrink * s) * (kShrink * s);
            }
        } else {
            if (f > 0.0)
                lo = std::max(q, lo);
            else
                hi = std::min(q, hi);
            q = (lo + hi) / 2.0;
        }
        s = std::sqrt(q);
        vn = native_variance(L, q);
        ++it;
        if (it > kMaxIterations) break;
    }
    if (VERBOSE > 2) {
        rt::write_list(iout);
        rt::write_list(iout, " PRIOR INFORMATION NOT IN LOG10 SPACE ");
        rt::write_list(iout, "   Prior#          #Iter to estimate LOG10Var");
        rt::write_list(iout, "   ", i, it);
        rt::write_list(iout, "   Fractional Diff         InputSD & Estimate from LOG10SD");
        rt::write_list(iout, "   ", f, sd, sde);
    }
    if (!converged)
        rt::write(iout,
                  "(/,1X,'WARNING: The log10 variance of prior-information equation \"',A,'\" did not',/,1X,"
                  "'converge in ',A,' iterations; its last value is used')",
                  P.PRI_PRIORNAME[at(i)].trimmed(), std::to_string(it));
    // A variance so small that its reciprocal leaves the range of a double (the standard
    // deviation is below about 1e-154 of the value) gives no weight.
    if (!std::isfinite(1.0 / q)) stop_on_weight_out_of_range(iout, i);
    P.PRI_WEIGHT.DVAL[at(kw)] = 1.0 / q;
    if (const int ks = UTL_GETPOS_CDM(P.PRI_SQRTWEIGHT, i, i); ks > 0)
        P.PRI_SQRTWEIGHT.DVAL[at(ks)] = std::sqrt(1.0 / q);
}

// The stored entries of the weights moved to natural-log space: entry (r, c) of the weight
// matrix divided by the factors of r and c, entry (r, c) of its square root by the factor of
// c (ln 10 for an item on a log-transformed parameter, else 1), which keeps the weights
// symmetric when a correlated group mixes both kinds of items.
void scale_weights(const std::vector<double>& factor) {
    const auto scale = [&](CDMATRIX& a, bool both) {
        for (int k = 1; k <= a.NNZ; ++k) {
            const double fr = factor[at(UTL_GETIROW_CDM(a, k))];
            const double fc = factor[at(UTL_GETICOL_CDM(a, k))];
            const double divisor = both ? fr * fc : fc;
            if (divisor != 1.0) a.DVAL[at(k)] /= divisor;
        }
    };
    scale(P.PRI_WEIGHT, true);
    scale(P.PRI_SQRTWEIGHT, false);
}

[[noreturn]] void stop_on_log_of_nonpositive(int iout, int i) {
    MSGBUFFER = "The value of prior-information item \"" + std::string(P.PRI_PRIORNAME[at(i)].trimmed()) +
                "\" is zero or negative, but its equation cites a log-transformed parameter: the value has no "
                "logarithm";
    UTL_PRINTMESSAGE(iout, "yes", "yes", "yes");
    UTL_STOP();
}

void check_def_arguments(int npri, std::size_t npe, std::span<const int> ipar, std::span<const int> ln,
                         std::span<const rt::FixedText> parnames, std::span<double> coef) {
    bool ok = ipar.size() >= npe && coef.size() >= npe * static_cast<std::size_t>(std::max(npri, 0));
    for (std::size_t j = 0; ok && j < npe; ++j)
        ok = ipar[j] >= 1 && static_cast<std::size_t>(ipar[j]) <= std::min(ln.size(), parnames.size());
    if (ok) return;
    MSGBUFFER = "IPAR, LN, PARNAMES or COEF do not match NPE and NPRI";
    UTL_PROGERROR("PRI_DEF");
}

}  // namespace

void PRI_INI_PROCESS(int IOUT, int NPRI, int NCOVMAT, std::span<const CDMATRIX> COVMATS, double& LNDET) {
    if (static_cast<std::size_t>(std::max(NPRI, 0)) > P.PRI_PRIORNAME.size()) {
        MSGBUFFER = "NPRI exceeds the number of stored prior items";
        UTL_PROGERROR("PRI_INI_PROCESS");
    }
    for (int g = 1; g <= P.PRI_NGRP; ++g) {
        auto& members = P.PRI_GRPMEMBERS[at(g)];
        members.assign(static_cast<std::size_t>(std::max(P.NUMINPRIGROUP[at(g)], 0)), rt::FixedText(PRI_MEMBER_LENGTH));
        int K = 0;
        for (int k = 1; k <= NPRI; ++k) {
            if (!UTL_SAMETEXT(P.PRI_GROUPNAME[at(k)].view(), P.PRI_GRPNAME[at(g)].view())) continue;
            ++K;
            if (static_cast<std::size_t>(K) <= members.size()) members[at(K)] = P.PRI_PRIORNAME[at(k)].view();
        }
        if (K != P.NUMINPRIGROUP[at(g)]) {
            rt::write(IOUT,
                      "(1X,'Programmer error: In PRI_INI_PROCESS, K (',I7,') does not equal NUMINPRIGROUP (',I7,"
                      "') for group: ',A)",
                      K, P.NUMINPRIGROUP[at(g)], P.PRI_GRPNAME[at(g)]);
            UTL_STOP(" ");
        }
    }

    UTL_COVMAT(IOUT, NCOVMAT, NPRI, P.PRI_NGRP, COVMATS, P.grp_covmatrix, P.PRI_GROUPNAME, P.PRI_GRPNAME,
               P.PRI_PRIORNAME, P.PRI_STATISTIC, P.PRI_CORRELATED, P.PRI_WEIGHT);
    P.PRI_WEIGHT.NAME = "Prior Weight";
    P.PRI_SQRTWEIGHT.NAME = "SQRT Prior Wt";

    int ifail = 0;
    if (std::find(P.PRI_CORRELATED.begin(), P.PRI_CORRELATED.end(), true) != P.PRI_CORRELATED.end())
        UTL_SVD(ifail, P.PRI_WEIGHT, P.PRI_SQRTWEIGHT, LNDET);
    else
        UTL_INVERT_DIAG_CDM(ifail, P.PRI_WEIGHT, P.PRI_SQRTWEIGHT, LNDET);
    if (ifail > 0) {
        MSGBUFFER =
            "ERROR: Failed in calculation of log determinant of variance-covariance matrix for prior information; "
            "matrix may not be invertible";
        UTL_PRINTMESSAGE(IOUT, "yes", "yes", "yes");
        UTL_STOP(" ");
    }

    UTL_CHECK_NAMES(IOUT, NPRI, P.PRI_PRIORNAME);
    P.PRI_WTDVALUE.assign(static_cast<std::size_t>(std::max(NPRI, 0)), 0.0);
    UTL_MATMULVEC_SUB_CDM_ODV_D(NPRI, P.PRI_SQRTWEIGHT, P.PRI_PRIORVALUE, P.PRI_WTDVALUE);
}

void PRI_DEF(int IOUT, int IPRN, int NPRI, int NPE, std::span<const int> IPAR, std::span<const int> LN,
             std::span<const rt::FixedText> PARNAMES, double LNCOEF, std::span<double> COEF, bool& DEFINED,
             const std::vector<bool>* NOTLOG10) {
    const auto npe = static_cast<std::size_t>(std::max(NPE, 0));
    check_def_arguments(NPRI, npe, IPAR, LN, PARNAMES, COEF);
    const auto coef = [&](std::size_t j, int i) -> double& { return COEF[at(i) * npe + j]; };
    if (NPRI > 0 && !DEFINED) {
        if (static_cast<int>(npe) != P.coef_rows || P.PRI_COEF.size() < npe * static_cast<std::size_t>(NPRI)) {
            MSGBUFFER = "NPE or NPRI differ from the stored prior items";
            UTL_PROGERROR("PRI_DEF");
        }
        PRI_WRITE_GROUPS(IOUT);
        std::copy_n(P.PRI_COEF.begin(), npe * static_cast<std::size_t>(NPRI), COEF.begin());

        std::vector<double> factor(static_cast<std::size_t>(NPRI), 1.0);
        for (int i = 1; i <= NPRI; ++i) {
            std::size_t j = 0;
            while (j < npe && !(coef(j, i) != 0.0 && LN[at(IPAR[j])] == 1)) ++j;
            if (j == npe) continue;
            coef(j, i) = LNCOEF;
            P.PRI_ISLOG[at(i)] = 1;
            const double v = P.PRI_PRIORVALUE[at(i)];
            if (!(v > 0.0)) stop_on_log_of_nonpositive(IOUT, i);
            P.PRI_PRIORVALUE[at(i)] = std::log(v);
            if (NOTLOG10 && NOTLOG10->size() >= at(i) + 1 && (*NOTLOG10)[at(i)] &&
                UTL_GETPOS_CDM(P.PRI_WEIGHT, i, i) > 0)
                log10_variance(IOUT, i, v);
            factor[at(i)] = kLn10;
        }
        scale_weights(factor);

        rt::write_list(IOUT, " ");
        rt::write_list(IOUT, " ");
        rt::write_list(IOUT, "PRIOR INFORMATION");
        rt::write_list(IOUT, " (TRANSFORMED PARAMETERS AND WEIGHTS ARE REPORTED IN NATURAL LOG SPACE)");
        PRI_WRITE_LIST(IOUT, NPRI);
        UTL_CHECK_NAMES(IOUT, NPRI, P.PRI_PRIORNAME);
        if (VERBOSE < 3) {
            DEFINED = true;
            return;
        }
        rt::write_list(IOUT, " ");
        rt::write_list(IOUT, " ");
        rt::write(IOUT,
                  "('PRIOR INFORMATION WEIGHTS (for a log-transformed parameter,',' the values relate to',/,'the "
                  "NATURAL LOG of the parameter)')");
        const std::span<const rt::FixedText> names(P.PRI_PRIORNAME.data(), static_cast<std::size_t>(NPRI));
        rt::write(IOUT, "(/,'Weight matrix:')");
        UTL_WRITE_CDM(P.PRI_WEIGHT, 1, IOUT, false, names, names);
        rt::write(IOUT, "(/,'Square-root of the weight matrix:')");
        UTL_WRITE_CDM(P.PRI_SQRTWEIGHT, 1, IOUT, false, names, names);
    }
    if (VERBOSE > 3) {
        rt::write(IOUT, "(/,1X,'Prior-information sensitivity matrix:')");
        std::vector<rt::FixedText> rows;
        rows.reserve(npe);
        for (std::size_t j = 0; j < npe; ++j) rows.push_back(PARNAMES[at(IPAR[j])]);
        UTL_PRINT_LABELED_MATRIX(NPE, NPRI, COEF, rows, P.PRI_PRIORNAME, IPRN, IOUT);
        rt::write(IOUT, "(/,1X,'Prior-information weight matrix:')");
        UTL_WRITE_CDM(P.PRI_WEIGHT, 1, IOUT);
    }
    DEFINED = true;
}

void PRI_WRITE_GROUPS(int IOUT) {
    rt::write(IOUT,
              "(/,15X,'NUM. OF',9X,'PLOT',5X,'WEIGHT',4X,'COV. MATRIX,',/,1X,'GROUP NAME',4X,'MEMBERS',2X,'USE?',2X,"
              "'SYMBOL',2X,'MULTIPLIER',2X,'IF CORRELATED',/,1X,12('-'),2X,7('-'),2X,4('-'),2X,6('-'),2X,10('-'),2X,"
              "13('-'))");
    for (int g = 1; g <= P.PRI_NGRP; ++g) {
        const std::size_t k = at(g);
        rt::write(IOUT, "(1X,A,2X,I7,2X,A3,3X,I6,1X,G11.3,2X,A)", P.PRI_GRPNAME[k], P.NUMINPRIGROUP[k],
                  P.PRI_GRPUSE[k] ? "YES" : "NO ", P.PRI_GRPPLOT[k], P.PRI_GRPWTMULT[k], P.grp_covmatrix[k]);
    }
}

void PRI_WRITE_LIST(int IOUT, int NPRI) {
    rt::write(IOUT, "(/,1X,'NAME',A,2X,'GROUP',9X,'VALUE',9X,'WEIGHT',/,1X,A,2X,12('-'),2X,12('-'),2X,12('-'))",
              std::string(16, ' '), std::string(20, '-'));
    for (int i = 1; i <= NPRI; ++i) {
        const std::size_t k = at(i);
        if (P.PRI_CORRELATED[k])
            rt::write(IOUT, "(1X,A,2X,A,2X,G12.5,5X,'matrix')", P.PRI_PRIORNAME[k], P.PRI_GROUPNAME[k],
                      P.PRI_PRIORVALUE[k]);
        else
            rt::write(IOUT, "(1X,A,2X,A,2X,G12.5,2X,G12.5)", P.PRI_PRIORNAME[k], P.PRI_GROUPNAME[k],
                      P.PRI_PRIORVALUE[k], UTL_GETVAL_CDM(P.PRI_WEIGHT, i, i));
    }
}

void PRI_NOOP(int& I) { I = 0; }
