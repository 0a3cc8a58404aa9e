/*
 * Writes the end-of-regression sensitivity tables, the tables at the initial parameter values and
 * the _spu reader. UTLQARMO_DX_WRITE_SENS checks the array sizes and IPTR first, then writes _su
 * from SENS. It turns SENS into the dimensionless scaled sensitivities (dss), which feed _sd, the
 * largest-DSS columns of _so and the Summary objects behind _sc and _scgrp. The leverages of _so
 * come from the observation and prior rows stacked into one J. Only after the summaries is the dss
 * buffer overwritten with the one-percent sensitivities for _s1. Each file is opened through the
 * registry and closed by its extension before the next one opens.
 */
#include "hostexchange/host_sensitivity_files.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "hostexchange/parameter_tables.h"
#include "hostexchange/scaled_inverse.h"
#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/dx_registry.h"
#include "matrices/products.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_files.h"
#include "modeldata/sen/sensitivity_writers.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/column_blocks.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

// Start of both observation-name columns of each Summary. Summary::add only replaces a name for a
// sensitivity of nonzero absolute value, so a parameter whose sensitivities are all 0 keeps this
// text.
constexpr std::string_view kNotApplicable = "not-applicable";
// The log determinant UTLQARMO_INVERT returns after a failed inversion is about -1.0E30.
constexpr double kFailedInverse = -1.0E29;
// The _spu reader's record length: a record of a full block of 500 columns, and more.
constexpr int kSpuRecordLength = 300000;

constexpr std::string_view kSoHeader =
    "(1X,'\"OBSERVATION or PRIOR NAME\"',1X,'\"PLOT SYMBOL\"',1X,'\"LEVERAGE\"',1X,'\"LARGEST DSS\"',1X,"
    "'\"PARAMETER WITH LARGEST DSS\"')";
// Prior items have no DSS column here, so kSoPrior prints the constants '0.0' and 'N/A' in place
// of the largest DSS and its parameter.
constexpr std::string_view kSoObservation = "(1X,A,1X,I6,5X,2(1X,G22.15),1X,A)";
constexpr std::string_view kSoPrior = "(1X,A,1X,I6,6X,G22.15,5X,'0.0',5X,'N/A')";
constexpr std::string_view kScHeader =
    "(1X,'\"PARAMETER NAME\" \"COMPOSITE SCALED SENSITIVITY\"',' \"LARGEST DSS FOR THE PARAMETER\" \"OBSERVATION "
    "WITH LARGEST DSS\"',' \"SECOND LARGEST DSS FOR THE PARAMETER\"',' \"OBSERVATION WITH SECOND LARGEST DSS\"')";
constexpr std::string_view kScRow = "(1X,A,5X,G22.15,16X,G22.15,1X,A,16X,G22.15,1X,A)";
constexpr std::string_view kScgrpGroup = "(1X,'\"GROUP NAME\" ',A12,'  \"NUMBER IN GROUP\" ',I10)";
constexpr std::string_view kScgrpGroup2012 = "(1X,'\"GROUP NAME\" ',A)";

// IPTR names entries of every list indexed by parameter number.
void require_pointers(std::span<const int> iptr, int npe, std::size_t entries, std::string_view routine) {
    // IPTR holds 1-based parameter numbers, and entries is the smallest of the PARNAM, PVAL and LN
    // sizes. Passing this check makes every later lookup at IPTR(j) - 1 land inside all three
    // lists.
    for (int j = 0; j < npe; ++j) {
        if (iptr[j] >= 1 && static_cast<std::size_t>(iptr[j]) <= entries) continue;
        MSGBUFFER = "IPTR(" + std::to_string(j + 1) + ") = " + std::to_string(iptr[j]) +
                    " names no entry of the parameter lists";
        UTL_PROGERROR(routine);
    }
}

// Opens ROOT.EXT through the registry with status REPLACE; stops, naming the file, when that fails.
int open_for_writing(std::string_view root, std::string_view ext, std::string_view routine,
                     std::optional<int> recl = std::nullopt) {
    // A unit below 1 is the registry's sign that the open failed.
    const int iu = UTL_DX_OPEN(root, ext, "REPLACE", recl);
    if (iu < 1) {
        MSGBUFFER = "Error in " + std::string(routine) + ": cannot open file " + utl::dx_file_name(root, ext, routine);
        UTL_STOP();
    }
    return iu;
}

// One sensitivity table written to ROOT.EXT and closed.
void write_table(std::string_view root, std::string_view ext, std::string_view routine, int nrow, int npe, int nps,
                 std::span<const rt::FixedText> rownames, std::span<const int> iptr,
                 std::span<const rt::FixedText> parnam, std::span<const double> values,
                 std::optional<std::span<const int>> plotsym = std::nullopt) {
    const int iu = open_for_writing(root, ext, routine, HOST_SENS_RECORD_LENGTH);
    SEN_UEV_DX_WRITE_MATRIX(iu, nrow, npe, nps, rownames, iptr, parnam, values, plotsym);
    UTL_DX_CLOSE(ext);
}

// Refits a name to SEN_OBSNAME_LENGTH so the name column of _so keeps a fixed width.
rt::FixedText name20(const rt::FixedText& name) { return rt::FixedText(SEN_OBSNAME_LENGTH, name.view()); }

// The parameter summary of one set of observations: per column the sum of squares of the
// scaled sensitivities, the largest and second largest of them and their observations.
struct Summary {
    std::vector<double> css, largest, second;
    std::vector<rt::FixedText> obs1, obs2;
    // Counts only the observations added to a group's Summary; it is that group's divisor in
    // finish and its count in _scgrp.
    int members = 0;

    // The observation columns start as "not-applicable"; blank in the 2012 edition.
    explicit Summary(std::size_t npe)
        : css(npe, 0.0),
          largest(npe, 0.0),
          second(npe, 0.0),
          obs1(npe, rt::FixedText(SEN_OBSNAME_LENGTH, edition_2012() ? "" : kNotApplicable)),
          obs2(obs1) {}

    // Keeps the two entries of largest absolute value, with their names. For 3, -5, 4 from zero: 3
    // enters second and swaps up to largest; -5 enters second and swaps, giving largest -5 and
    // second 3; 4 replaces 3, giving largest -5 and second 4. Comparisons are strict, so on a tie
    // the earlier observation stays.
    void add(std::size_t j, double x, const rt::FixedText& name) {
        css[j] = css[j] + x * x;
        if (std::abs(x) > std::abs(second[j])) {
            second[j] = x;
            obs2[j] = name;
        }
        if (std::abs(second[j]) > std::abs(largest[j])) {
            std::swap(second[j], largest[j]);
            const rt::FixedText held = obs2[j];
            obs2[j] = obs1[j];
            obs1[j] = held;
        }
    }

    // css := sqrt(css / divisor); left 0 for a divisor of 0.
    void finish(int divisor) {
        // With no divisor, css stays a plain sum of squares, which is 0 when nothing was added.
        if (divisor <= 0) return;
        // Example: squares 9 and 16 over divisor 4 give sqrt(25 / 4) = 2.5.
        for (double& c : css) c = std::sqrt(c / static_cast<double>(divisor));
    }

    // One row per estimated parameter; the name comes from parameter number IPTR(j).
    void write(int iu, std::span<const int> iptr, std::span<const rt::FixedText> parnam) const {
        rt::write(iu, kScHeader);
        for (std::size_t j = 0; j < css.size(); ++j)
            rt::write(iu, kScRow, parnam[static_cast<std::size_t>(iptr[j] - 1)], css[j], largest[j], obs1[j], second[j],
                      obs2[j]);
    }
};

// The leverages of the NTOT rows of J (NTOT x NPE, column-major) under the weights w and w^1/2:
// the diagonal of w^1/2 J (J' w J)^-1 J' w^1/2. All 0, with a line on IOUT, when J' w J
// cannot be inverted.
std::vector<double> leverages(int iout, int ntot, int npe, std::span<const double> j, const CDMATRIX& w,
                              const CDMATRIX& sqrtw) {
    // jt is J transposed (NPE x NTOT), the left factor the ODM x CDM products need.
    const std::size_t nt = static_cast<std::size_t>(ntot);
    const std::size_t np = static_cast<std::size_t>(npe);
    std::vector<double> jt(np * nt);
    for (std::size_t k = 0; k < nt; ++k)
        for (std::size_t c = 0; c < np; ++c) jt[c + k * np] = j[k + c * nt];
    std::vector<double> wj(nt * np), jw(np * nt), jtw(np * nt);
    // wj = w^1/2 J (NTOT x NPE), jw = J' w^1/2 and jtw = J' w (both NPE x NTOT).
    UTL_MATMUL_SUB_CDM_ODM_D(ntot, npe, sqrtw, j, wj);
    UTL_MATMUL_SUB_ODM_CDM_D(npe, ntot, jt, sqrtw, jw);
    UTL_MATMUL_SUB_ODM_CDM_D(npe, ntot, jt, w, jtw);
    std::vector<double> xtwx(np * np, 0.0), xtwxinv(np * np, 0.0);
    // J' w J (NPE x NPE), column-major, formed from jtw and J.
    for (std::size_t b = 0; b < np; ++b)
        for (std::size_t a = 0; a < np; ++a) {
            double sum = 0.0;
            for (std::size_t k = 0; k < nt; ++k) sum = sum + jtw[a + k * np] * j[k + b * nt];
            xtwx[a + b * np] = sum;
        }

    // Zeros are prepared first so that a failed inversion can return them as they are.
    std::vector<double> h(nt, 0.0);
    int ifail = 0;
    double lndet = 0.0;
    UTLQARMO_INVERT(ifail, xtwx, npe, xtwxinv, iout, lndet);
    // Failure is judged only by the log determinant, not by ifail.
    if (lndet <= kFailedInverse) {
        rt::write(report_unit(iout), "(1X,A)",
                  "Warning from UTLQARMO_DX_WRITE_SENS: the leverages could not be calculated because XTwX could "
                  "not be inverted; they are written as 0 in _so");
        return h;
    }
    CDMATRIX inverse;
    TYP_INIT_CDMATRIX(inverse);
    // Copies the inverse into a CDMATRIX so the matrix-vector product below can use it.
    UTL_ARR2CDMATRIX_D(npe, npe, xtwxinv, inverse);
    std::vector<double> row(np), v(np);
    // h(i) = (row i of w^1/2 J) (J' w J)^-1 (column i of J' w^1/2). Each diagonal element costs
    // one NPE x NPE product, and the NTOT x NTOT hat matrix is never formed.
    for (std::size_t i = 0; i < nt; ++i) {
        for (std::size_t c = 0; c < np; ++c) row[c] = wj[i + c * nt];
        UTL_MATMULVEC_SUB_CDM_ODV_D(npe, inverse, row, v);
        double sum = 0.0;
        for (std::size_t c = 0; c < np; ++c) sum = sum + jw[c + i * np] * v[c];
        h[i] = sum;
    }
    // The temporary inverse is freed on the success path; the early return above never created it.
    TYP_FREE_CDMATRIX(inverse);
    return h;
}

// The dimensionless scaled sensitivities of the n observations (NPE x N, column-major): the
// sensitivities times the square root of the weights, and times the parameter's value for a
// parameter that is not log-transformed.
std::vector<double> dimensionless_sensitivities(int ncovmat, int n, int npe, std::span<const double> sens,
                                                const CDMATRIX& sqrtwt, std::span<const int> iptr,
                                                std::span<const int> ln, std::span<const double> pval) {
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t np = static_cast<std::size_t>(npe);
    // dss has the parameter-major layout of SENS, NPE values per observation.
    std::vector<double> dss(np * nn, 0.0);
    // With diagonal weights only SQRTWT(i, i) is read. Example: SQRTWT(i, i) = 2 and SENS = 0.5
    // give 1.0 before the parameter scaling.
    if (ncovmat < 1) {
        for (std::size_t i = 0; i < nn; ++i) {
            const double s = UTL_GETVAL_CDM(sqrtwt, static_cast<int>(i + 1), static_cast<int>(i + 1));
            for (std::size_t j = 0; j < np; ++j) dss[j + i * np] = s * sens[j + i * np];
        }
    } else if (n >= 1 && npe >= 1) {
        // DSS(j, i) = sum over k of SENS(j, k) SQRTWT(k, i): SENS (NPE x N) times SQRTWT.
        UTL_MATMUL_SUB_ODM_CDM_D(npe, n, sens, sqrtwt, dss);
    }
    // Log-transformed parameters (LN nonzero) keep the weighted value. Others are multiplied by
    // their value: 1.0 with PVAL 10 becomes 10.
    for (std::size_t j = 0; j < np; ++j) {
        const std::size_t p = static_cast<std::size_t>(iptr[j] - 1);
        if (ln[p] == 0)
            for (std::size_t i = 0; i < nn; ++i) dss[j + i * np] = dss[j + i * np] * pval[p];
    }
    return dss;
}

// The leverages of the n observations and then the mpr prior items: J the rows of SENS and
// SENSPRI, under the weights of both.
std::vector<double> leverages_of_rows(int iout, int n, int mpr, int npe, std::span<const double> sens,
                                      std::span<const double> senspri, const CDMATRIX& wt, const CDMATRIX& sqrtwt,
                                      const CDMATRIX& wtpri, const CDMATRIX& sqrtwtpri) {
    // J is NTOT x NPE column-major, observation rows first and prior rows after. h therefore holds
    // the observations at 0..n-1 and the prior items from n on, as write_leverages reads it.
    const int ntot = n + mpr;
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t np = static_cast<std::size_t>(npe);
    const std::size_t nt = static_cast<std::size_t>(ntot);
    std::vector<double> j(nt * np);
    for (std::size_t c = 0; c < np; ++c) {
        for (std::size_t i = 0; i < nn; ++i) j[i + c * nt] = sens[c + i * np];
        for (std::size_t k = 0; k < static_cast<std::size_t>(mpr); ++k) j[nn + k + c * nt] = senspri[c + k * np];
    }
    std::vector<double> h(nt, 0.0);
    // With no parameters or no rows, no inversion is tried and h stays all 0.
    if (npe >= 1 && ntot >= 1) {
        // With prior items, the observation and prior weights and their roots are each combined
        // into one matrix for the NTOT stacked rows; both combined matrices are freed after use.
        if (mpr >= 1) {
            CDMATRIX w, sqrtw;
            TYP_INIT_CDMATRIX(w);
            TYP_INIT_CDMATRIX(sqrtw);
            UTL_COMBINESQMATRIX(wt, wtpri, w);
            UTL_COMBINESQMATRIX(sqrtwt, sqrtwtpri, sqrtw);
            h = leverages(iout, ntot, npe, j, w, sqrtw);
            TYP_FREE_CDMATRIX(w);
            TYP_FREE_CDMATRIX(sqrtw);
        } else {
            h = leverages(iout, ntot, npe, j, wt, sqrtwt);
        }
    }
    return h;
}

// _so: each observation's leverage and largest dimensionless scaled sensitivity, then each
// prior item's leverage.
void write_leverages(std::string_view root, std::string_view routine, int n, int mpr, int npe,
                     std::span<const rt::FixedText> obsname, std::span<const rt::FixedText> priname,
                     std::span<const int> iptr, std::span<const rt::FixedText> parnam, std::span<const double> dss,
                     std::span<const double> h) {
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t np = static_cast<std::size_t>(npe);
    const int iu = open_for_writing(root, "_so", routine, HOST_SENS_RECORD_LENGTH);
    rt::write(iu, kSoHeader);
    rt::FixedText group(DEP_GROUP_LENGTH);
    for (std::size_t i = 0; i < nn; ++i) {
        // largest starts at 0 and needs a strictly larger absolute value. A row of zeros therefore
        // reports 0 and the parameter of column 0, and ties keep the first column.
        std::size_t jmax = 0;
        double largest = 0.0;
        for (std::size_t c = 0; c < np; ++c) {
            if (std::abs(dss[c + i * np]) <= std::abs(largest)) continue;
            largest = dss[c + i * np];
            jmax = c;
        }
        int iplot = 0;
        // DEP_GET_GROUP takes the 1-based number among the used dependents and returns its plot
        // symbol.
        DEP_GET_GROUP(static_cast<int>(i + 1), group, iplot, "USED");
        // With NPE = 0, jmax would index an empty IPTR, so a blank name is written instead.
        const rt::FixedText none(SEN_PARNAM_LENGTH);
        rt::write(iu, kSoObservation, name20(obsname[i]), iplot, h[i], largest,
                  np >= 1 ? parnam[static_cast<std::size_t>(iptr[jmax] - 1)] : none);
    }
    // Prior rows read their leverages after the n observations in h.
    for (std::size_t k = 0; k < static_cast<std::size_t>(mpr); ++k)
        rt::write(iu, kSoPrior, name20(priname[k]), PRIOR.PRI_PLOTSYMBOL[k], h[nn + k]);
    UTL_DX_CLOSE("_so");
}

// _sc, and _scgrp when the used observations are in two groups or more: the composite scaled
// sensitivities and the largest dimensionless ones, overall and per group.
void write_sensitivity_summaries(std::string_view root, std::string_view routine, int n, int npe, bool use_iuse,
                                 std::span<const int> iuse, std::span<const rt::FixedText> obsname,
                                 std::span<const int> iptr, std::span<const rt::FixedText> parnam,
                                 std::span<const double> dss) {
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t np = static_cast<std::size_t>(npe);
    // Groups are listed in order of first appearance over all n observations, including those
    // excluded by IUSE. A group whose observations are all excluded still gets a record, with 0
    // members and unfinished zero sums.
    std::vector<rt::FixedText> groups;
    for (std::size_t i = 0; i < nn; ++i)
        if (std::find(groups.begin(), groups.end(), DEP.DEP_USEDGRP[i]) == groups.end())
            groups.push_back(DEP.DEP_USEDGRP[i]);

    Summary overall(np);
    std::vector<Summary> by_group;
    // A single group writes no _scgrp, and no per-group sums are kept.
    if (groups.size() >= 2) by_group.assign(groups.size(), Summary(np));
    for (std::size_t i = 0; i < nn; ++i) {
        // An excluded observation adds to no sum and no member count.
        if (use_iuse && iuse[i] < 0) continue;
        Summary* own = nullptr;
        if (!by_group.empty()) {
            own = &by_group[static_cast<std::size_t>(std::find(groups.begin(), groups.end(), DEP.DEP_USEDGRP[i]) -
                                                     groups.begin())];
            ++own->members;
        }
        for (std::size_t c = 0; c < np; ++c) {
            overall.add(c, dss[c + i * np], obsname[i]);
            if (own) own->add(c, dss[c + i * np], obsname[i]);
        }
    }
    // The overall divisor is n, excluded observations included; each group divides by its own
    // included members.
    overall.finish(n);
    for (Summary& s : by_group) s.finish(s.members);

    int iu = open_for_writing(root, "_sc", routine);
    overall.write(iu, iptr, parnam);
    UTL_DX_CLOSE("_sc");
    if (!by_group.empty()) {
        iu = open_for_writing(root, "_scgrp", routine);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (edition_2012())  // the 2012 edition's group record had no count
                rt::write(iu, kScgrpGroup2012, groups[g]);
            else
                rt::write(iu, kScgrpGroup, groups[g], by_group[g].members);
            by_group[g].write(iu, iptr, parnam);
        }
        UTL_DX_CLOSE("_scgrp");
    }
}

}  // namespace

void UTLQARMO_DX_WRITE_SENS(int IOUT, int MPR, int NCOVMAT, int N, int NPE, int NPS, std::span<const int> LN,
                            std::span<const rt::FixedText> OBSNAME, std::span<const int> IUSE, std::string_view ROOT,
                            std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                            std::span<const rt::FixedText> PRINAME, std::span<const double> PVAL, const CDMATRIX& WT,
                            const CDMATRIX& SQRTWT, const CDMATRIX& WTPRI, const CDMATRIX& SQRTWTPRI,
                            std::span<const double> SENSPRI, std::span<const double> SENS) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_SENS";
    // Negative counts are treated as 0, so the loops and the size checks see empty inputs.
    const int n = std::max(N, 0);
    const int mpr = std::max(MPR, 0);
    const int npe = std::max(NPE, 0);
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t np = static_cast<std::size_t>(npe);
    // Every array is checked against the counts before any file is written, so a short array stops
    // the run with no partial output.
    require_size(OBSNAME.size(), n, routine, "OBSNAME");
    // The 2012 edition counted every observation in the summaries: IUSE is not read there.
    const bool use_iuse = !edition_2012();
    if (use_iuse) require_size(IUSE.size(), n, routine, "IUSE");
    require_size(IPTR.size(), npe, routine, "IPTR");
    require_size(SENS.size(), static_cast<long>(npe) * n, routine, "SENS");
    require_size(PRINAME.size(), mpr, routine, "PRINAME");
    require_size(SENSPRI.size(), static_cast<long>(npe) * mpr, routine, "SENSPRI");
    require_size(PRIOR.PRI_PLOTSYMBOL.size(), mpr, routine, "The plot symbols of the prior items");
    require_size(DEP.DEP_USEDGRP.size(), n, routine, "The groups of the used dependents");
    require_pointers(IPTR, npe, std::min({PARNAM.size(), PVAL.size(), LN.size()}), routine);
    // Maps estimated parameter j to its 0-based index in PARNAM, PVAL and LN.
    const auto parameter = [&](std::size_t j) { return static_cast<std::size_t>(IPTR[j] - 1); };

    // _su
    write_table(ROOT, SU_EXTENSION, routine, n, npe, NPS, OBSNAME, IPTR, PARNAM, SENS);

    // _sd: the dimensionless scaled sensitivities.
    std::vector<double> dss = dimensionless_sensitivities(NCOVMAT, n, npe, SENS, SQRTWT, IPTR, LN, PVAL);
    // dss must stay unchanged from here through the summaries, because _s1 reuses the buffer
    // afterwards.
    write_table(ROOT, SD_EXTENSION, routine, n, npe, NPS, OBSNAME, IPTR, PARNAM, dss);

    // _so: the leverages of J = the rows of SENS and SENSPRI under w and w^1/2.
    const std::vector<double> h = leverages_of_rows(IOUT, n, mpr, npe, SENS, SENSPRI, WT, SQRTWT, WTPRI, SQRTWTPRI);
    // The leverages and the largest DSS per row both go into _so.
    write_leverages(ROOT, routine, n, mpr, npe, OBSNAME, PRINAME, IPTR, PARNAM, dss, h);

    // The summaries, overall and per group when there are two groups or more.
    write_sensitivity_summaries(ROOT, routine, n, npe, use_iuse, IUSE, OBSNAME, IPTR, PARNAM, dss);

    // _s1: the one-percent scaled sensitivities.
    for (std::size_t i = 0; i < nn; ++i)
        for (std::size_t c = 0; c < np; ++c) dss[c + i * np] = SENS[c + i * np] * PVAL[parameter(c)] / 100.0;
    // dss now holds SENS x PVAL / 100 for every parameter, log-transformed or not. Example: 0.2
    // with PVAL 50 gives 0.1.
    write_table(ROOT, S1_EXTENSION, routine, n, npe, NPS, OBSNAME, IPTR, PARNAM, dss);
}

void UTLQARMO_DX_WRITE_INIT_SU(int MPR, int NOBS, int NPE, int NPS, std::span<const rt::FixedText> OBSNAME,
                               std::string_view ROOT, std::span<const int> IPTR, std::span<const rt::FixedText> PARNAM,
                               std::span<const rt::FixedText> PRINAME, std::span<const double> SENSPRI,
                               std::span<const double> SENSOBS) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_INIT_SU";
    // The initial-value files go under a root name derived from ROOT and INIT_FILE.
    const std::string root = utl::file_name_of(ROOT, INIT_FILE, utl::RootTrim::Right, routine);
    write_table(root, SU_EXTENSION, routine, NOBS, NPE, NPS, OBSNAME, IPTR, PARNAM, SENSOBS);
    // Without prior items no _supri is written, and PRIOR is not checked.
    if (MPR < 1) return;
    require_size(PRIOR.PRI_PLOTSYMBOL.size(), MPR, routine, "The plot symbols of the prior items");
    // Only the first MPR plot symbols are passed, matching the MPR rows of SENSPRI.
    write_table(root, SUPRI_EXTENSION, routine, MPR, NPE, NPS, PRINAME, IPTR, PARNAM, SENSPRI,
                std::span<const int>(PRIOR.PRI_PLOTSYMBOL).first(static_cast<std::size_t>(MPR)));
}

void UTLQARMO_DX_READ_SPU(std::string_view ROOT, int NCOL, int NROW, std::span<rt::FixedText> ROWNAME,
                          std::span<rt::FixedText> COLNAME, std::span<int> PLOTSYM, std::span<double> VALUES) {
    constexpr std::string_view routine = "UTLQARMO_DX_READ_SPU";
    // The reader stops the run outright when there are no rows to read.
    if (NROW < 1) {
        MSGBUFFER = "Error encountered in UTLQARMO_DX_READ_SPU: NUMBER OF OBSERVATIONS AND PRIOR = 0, NOTHING TO DO";
        UTL_STOP();
    }
    const std::string file = utl::dx_file_name(ROOT, "_spu", routine);
    // The file must already exist; the record length lets one record hold a full block of columns.
    const int iu = UTL_DX_OPEN(ROOT, "_spu", "OLD", kSpuRecordLength);
    if (iu < 1) {
        MSGBUFFER = "Error in UTLQARMO_DX_READ_SPU: Cannot open file " + file;
        UTL_STOP();
    }
    // Counts the records read, so a content error names the record that failed.
    long number = 0;
    // Sorts a read status into an early end, a read failure reported by tell_failed_read, or
    // unexpected content, then closes the file and stops.
    const auto stop = [&](int status) {
        if (status == rt::IOSTAT_END)
            MSGBUFFER = "Error encountered in UTLQARMO_DX_READ_SPU: Premature end of _spu file";
        else if (utl::tell_failed_read(iu, status, 0, routine))
            MSGBUFFER = "Error in UTLQARMO_DX_READ_SPU: cannot read " + file;
        else
            MSGBUFFER =
                "Error in UTLQARMO_DX_READ_SPU: UNEXPECTED CONTENT in record " + std::to_string(number) + " of " + file;
        UTL_DX_CLOSE("_spu");
        UTL_STOP();
    };

    std::string record;
    int quotes = 0;
    // Counts the quotes of the first record to learn how many quoted titles a block header holds.
    if (const int s = read_header_quotes(iu, record, quotes)) stop(s);
    if (quotes % 2 != 0) {
        MSGBUFFER = "Programming error: UTLQARMO_DX_READ_SPU finds odd number of quotes in _sPu file";
        UTL_DX_CLOSE("_spu");
        UTL_STOP();
    }
    // Rewinds so the block reader takes the first header again as the file's first record.
    if (const int s = rt::rewind(iu)) stop(s);
    if (NCOL >= 1) {
        // Each quoted title takes two quotes, and two titles are not column names. Example: 14
        // quotes give 7 titles and 5 columns per block.
        const int width = quotes / 2 - 2;
        if (width < 1) {
            MSGBUFFER = "Error in UTLQARMO_DX_READ_SPU: no column names in the first record of " + file;
            UTL_DX_CLOSE("_spu");
            UTL_STOP();
        }
        require_size(ROWNAME.size(), NROW, routine, "ROWNAME");
        require_size(PLOTSYM.size(), NROW, routine, "PLOTSYM");
        require_size(COLNAME.size(), NCOL, routine, "COLNAME");
        require_size(VALUES.size(), static_cast<long>(NCOL) * NROW, routine, "VALUES");
        const std::size_t ncol = static_cast<std::size_t>(NCOL);
        // The two leading header fields are read into this throwaway text and not kept.
        rt::FixedText title(1);
        // Each block of up to width columns is read as one header record naming its columns, then
        // NROW data records. number is raised before every read, so it is the 1-based number of
        // the record being read.
        for_each_column_block(
            ncol, static_cast<std::size_t>(width), static_cast<std::size_t>(NROW),
            [&](std::size_t first, std::size_t count) {
                ++number;
                if (const int s = rt::try_read_list_row(iu, record, title, title, COLNAME.subspan(first, count)))
                    stop(s);
            },
            [&](std::size_t i, std::size_t first, std::size_t count) {
                ++number;
                // Row i of a block fills columns first to first + count - 1 of VALUES, at i x NCOL
                // + first; the row name and plot symbol are read again in every block.
                if (const int s = rt::try_read_list_row(iu, record, ROWNAME[i], PLOTSYM[i],
                                                        VALUES.subspan(i * ncol + first, count)))
                    stop(s);
            });
    }
    // Reached with NCOL < 1 too, after only the header check.
    UTL_DX_CLOSE("_spu");
}
