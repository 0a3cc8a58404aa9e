/*
 * Turns weighted residuals into the STA module's statistics and printed reports. STA_UEV_FIT
 * prints the fit table and keeps each non-omitted residual, with its plot symbol, in WRKEPT. It
 * also updates running totals that STA_INI_STATS must zero first. STA_EVA_ORDERSTAT sorts
 * observation and prior residuals and pairs each with a normal order statistic taken from the
 * normal table; STA_UEV_DX_WRITE_NM writes those pairs to the "_nm" file. STA_EVA_RUNS and the
 * correlation routines print interpretations from the sign counts, the runs and a table of
 * critical values. STA_INI_WTDRESID fills the module's STA_WTDRES vector, and STA_CLN releases it.
 */
#include "modeldata/sta/residual_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "matrices/cdm_build.h"
#include "matrices/dx_registry.h"
#include "matrices/products.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/sta/normal_table.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"

// Module state, shared by the routines here; reset_statistics_module restores it to default
// values.
StatisticsModule STA;

namespace {

// Turns a count into a size, so a negative count gives 0 and its loops do not run.
std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// The plot symbol of the group of used dependent i (1-based).
int used_plot_symbol(int i) {
    // The group text is sized to DEP_GROUP_LENGTH to receive the group name, which is then
    // discarded; only the symbol is returned.
    rt::FixedText group(DEP_GROUP_LENGTH);
    // -1 is the value handed to DEP_GET_GROUP, which fills iplot for dependent i looked up with
    // "USED".
    int iplot = -1;
    DEP_GET_GROUP(i, group, iplot, "USED");
    return iplot;
}

// The critical values of the correlation: n, 5%, 10%, the values single-precision constants.
struct CriticalRow {
    int n;
    float c5, c10;
};
// Rows are in increasing n from 35 to 200; STA_EVA_CORREL_CRITVAL interpolates between neighbours,
// so the order must stay increasing.
constexpr std::array<CriticalRow, 29> kCritical = {{
    {35, 0.943f, 0.952f}, {50, 0.953f, 0.963f}, {51, 0.954f, 0.964f},  {53, 0.957f, 0.964f},  {55, 0.958f, 0.965f},
    {57, 0.961f, 0.966f}, {59, 0.962f, 0.967f}, {61, 0.963f, 0.968f},  {63, 0.964f, 0.970f},  {65, 0.965f, 0.971f},
    {67, 0.966f, 0.971f}, {69, 0.966f, 0.972f}, {71, 0.967f, 0.972f},  {73, 0.968f, 0.973f},  {75, 0.969f, 0.973f},
    {77, 0.969f, 0.974f}, {79, 0.970f, 0.975f}, {81, 0.970f, 0.975f},  {83, 0.971f, 0.976f},  {85, 0.972f, 0.977f},
    {87, 0.972f, 0.977f}, {89, 0.972f, 0.977f}, {91, 0.973f, 0.978f},  {93, 0.973f, 0.979f},  {95, 0.974f, 0.979f},
    {97, 0.975f, 0.979f}, {99, 0.976f, 0.980f}, {131, 0.980f, 0.983f}, {200, 0.987f, 0.989f},
}};

// |EXPECTED - NRUNS| below this (the single-precision 1.0E-30) is the expected number of runs.
constexpr double kRunsTolerance = static_cast<double>(1.0e-30f);

}  // namespace

// Replaces the whole module with a default one, dropping any STA_WTDRES contents and clearing the
// allocated flag.
void reset_statistics_module() { STA = StatisticsModule{}; }

void STA_INI_WTDRESID(int N, std::span<const double> RESID, const CDMATRIX& WTSQRT) {
    const int n = std::max(N, 0);
    // WTSQRT must be square in N rows, and RESID must hold at least N values; extra RESID values
    // are ignored.
    if (RESID.size() < static_cast<std::size_t>(n) || WTSQRT.NR != n) {
        MSGBUFFER = "RESID holds " + std::to_string(RESID.size()) + " elements and WTSQRT " +
                    std::to_string(WTSQRT.NR) + " rows; N is " + std::to_string(N);
        UTL_PROGERROR("STA_INI_WTDRESID");
    }
    STA.STA_WTDRES.assign(static_cast<std::size_t>(n), 0.0);
    // The flag is set even for N = 0, so STA_CLN still runs its clean-up after an empty
    // initialization.
    STA.wtdres_allocated = true;
    // Skipped for n = 0, so the matrix routine is never called with an empty vector.
    if (n > 0) UTL_MATMULVEC_SUB_CDM_ODV_D(n, WTSQRT, RESID.first(static_cast<std::size_t>(n)), STA.STA_WTDRES);
}

void STA_CLN() {
    // Repeated calls do nothing once the vector has been released.
    if (!STA.wtdres_allocated) return;
    STA.STA_WTDRES.clear();
    // clear keeps the capacity, so shrink_to_fit is what frees the memory.
    STA.STA_WTDRES.shrink_to_fit();
    STA.wtdres_allocated = false;
}

void STA_INI_STATS(double& SUMWR, int& NPOS, int& NNEG, int& NRUNS, double& SSWROBS, double& SSWRALL) {
    SUMWR = 0.0;
    NPOS = 0;
    NNEG = 0;
    // Starts at 1 because the first residual opens a run; KeptResiduals::keep adds one for each
    // later change of sign.
    NRUNS = 1;
    SSWROBS = 0.0;
    SSWRALL = 0.0;
}

void STA_EVA_ORDERSTAT(int NPRI, int NOBS, std::span<const rt::FixedText> OBSNAMES, std::span<const int> PRIPLOT,
                       std::span<const rt::FixedText> PRINAMES, std::span<const double> OBSWR,
                       std::span<const double> PRIWR, std::span<double> RES, std::span<double> ORDSTAT,
                       std::span<rt::FixedText> NAMES) {
    constexpr std::string_view routine = "STA_EVA_ORDERSTAT";
    const std::size_t nobs = extent(NOBS);
    const std::size_t npri = extent(NPRI);
    const std::size_t n = nobs + npri;
    // Each input must hold at least its count; RES takes two columns of n, and ORDSTAT and NAMES
    // take one each.
    require_size(OBSNAMES.size(), nobs, routine, "OBSNAMES");
    require_size(OBSWR.size(), nobs, routine, "OBSWR");
    require_size(PRIPLOT.size(), npri, routine, "PRIPLOT");
    require_size(PRINAMES.size(), npri, routine, "PRINAMES");
    require_size(PRIWR.size(), npri, routine, "PRIWR");
    require_size(RES.size(), 2 * n, routine, "RES");
    require_size(ORDSTAT.size(), n, routine, "ORDSTAT");
    require_size(NAMES.size(), n, routine, "NAMES");

    // RES(i, 1) at i - 1, RES(i, 2) at n + i - 1.
    double* value = RES.data();
    // The second column holds plot symbols as doubles, so they move with their residuals during
    // the sort.
    double* symbol = RES.data() + n;
    for (std::size_t i = 0; i < nobs; ++i) {
        value[i] = OBSWR[i];
        // Observations take their group's plot symbol, while priors bring their own in PRIPLOT.
        symbol[i] = static_cast<double>(used_plot_symbol(static_cast<int>(i + 1)));
        NAMES[i] = OBSNAMES[i].view();
    }
    for (std::size_t j = 0; j < npri; ++j) {
        value[nobs + j] = PRIWR[j];
        symbol[nobs + j] = static_cast<double>(PRIPLOT[j]);
        NAMES[nobs + j] = PRINAMES[j].view();
    }
    // ORDSTAT is zeroed first; each entry is then overwritten as RNORM by the inverse look-up
    // below.
    std::fill(ORDSTAT.begin(), ORDSTAT.begin() + static_cast<std::ptrdiff_t>(n), 0.0);

    // Selection sort; the less-or-equal test takes the last of equal minima.
    for (std::size_t j = 0; j + 1 < n; ++j) {
        std::size_t least = j;
        for (std::size_t k = j + 1; k < n; ++k)
            if (value[k] <= value[least]) least = k;
        if (least != j) {
            std::swap(value[j], value[least]);
            std::swap(symbol[j], symbol[least]);
            // The name is copied before it is overwritten, since NAMES[j] is reassigned from
            // NAMES[least] first.
            const rt::FixedText name = NAMES[j];
            NAMES[j] = NAMES[least].view();
            NAMES[least] = name.view();
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        // Plotting position (j + 0.5) / n; for n = 4 this gives 0.125, 0.375, 0.625 and 0.875,
        // whose normal values are about -1.15, -0.32, 0.32 and 1.15. Every u lies strictly inside
        // 0..1, so the look-up never stops on range.
        double u = (static_cast<double>(j + 1) - 0.5) / static_cast<double>(n);
        STA_EVA_PROB_NORM_DISTRB(ORDSTAT[j], u, -1);
    }
}

void STA_UEV_DX_WRITE_NM(int NPRI, int NOBS, std::span<const rt::FixedText> OBSNAMES, std::string_view ROOT,
                         std::span<const int> PRIPLOT, std::span<const rt::FixedText> PRINAMES,
                         std::span<const double> OBSWR, std::span<const double> PRIWR) {
    constexpr std::string_view ext = "_nm";
    const std::size_t n = extent(NOBS) + extent(NPRI);
    // The work arrays match STA_EVA_ORDERSTAT's minimum sizes: two columns for values and symbols,
    // one for statistics, and names of DEP_NAME_LENGTH.
    std::vector<double> res(2 * n, 0.0);
    std::vector<double> ordstat(n, 0.0);
    std::vector<rt::FixedText> names(n, rt::FixedText(DEP_NAME_LENGTH));
    // REPLACE overwrites any earlier file; a unit below 1 means the open failed and the run stops
    // with the file's name in the message.
    const int iu = UTL_DX_OPEN(ROOT, ext, "REPLACE");
    if (iu < 1) {
        MSGBUFFER = "Error encountered in STA_UEV_DX_WRITE_NM: Unable to open file " +
                    utl::dx_file_name(ROOT, ext, "STA_UEV_DX_WRITE_NM");
        UTL_STOP();
    }
    STA_EVA_ORDERSTAT(NPRI, NOBS, OBSNAMES, PRIPLOT, PRINAMES, OBSWR, PRIWR, res, ordstat, names);
    rt::write(
        iu,
        R"fmt((1X,'"WEIGHTED RESIDUAL" "STANDARD NORMAL STATISTIC" ',' "PLOT SYMBOL" "OBSERVATION or PRIOR NAME"'))fmt");
    for (std::size_t i = 0; i < n; ++i)
        rt::write(iu, "(6X,G15.6,1X,G15.6,16X,I5,12X,A)", res[i], ordstat[i], static_cast<int>(res[n + i]), names[i]);
    // The unit is closed by its extension, the same one used to open it.
    UTL_DX_CLOSE(ext);
}

void STA_EVA_RUNS(double SUMWR, int N, int N1, int N2, int NRUNS, int IOUT) {
    // a = 2*N1*N2 and b = N1 + N2 give the mean and variance of the runs count for N1 non-negative
    // and N2 negative residuals.
    const double a = 2.0 * static_cast<double>(N1) * static_cast<double>(N2);
    const double b = static_cast<double>(N1) + static_cast<double>(N2);
    // With no residuals there is no average to take.
    const double average = N != 0 ? SUMWR / static_cast<double>(N) : 0.0;
    // a <= b covers an empty sign group (a = 0) and N1 = N2 = 1 (a = b = 2). In both, the variance
    // below would be zero or its denominator b - 1 zero, so only the counts are printed.
    if (a <= 0.0 || a <= b) {
        rt::write(IOUT,
                  "(/,' STATISTICS FOR ALL RESIDUALS :',/,' AVERAGE WEIGHTED RESIDUAL  :',E10.3,/,' # RESIDUALS >= 0. "
                  ":',I7,/,' # RESIDUALS < 0.  :',I7,/,' NUMBER OF RUNS  :',I5,'  IN',I5,' OBSERVATIONS',/,/,' COULD "
                  "NOT CALCULATE THE RUNS STATISTIC')",
                  average, N1, N2, NRUNS, N);
        return;
    }
    // Example: N1 = N2 = 10 gives a = 200, b = 20, expected 11 and sd = sqrt(200*180/(400*19)),
    // about 2.18.
    const double expected = a / b + 1.0;
    const double sd = std::sqrt(a * (a - b) / (b * b * (b - 1.0)));
    // The 0.5 shifts are a continuity correction; with NRUNS = 6 and the numbers above, zlow is
    // about -2.53 and zhigh about -2.07.
    const double zlow = (static_cast<double>(NRUNS) - 0.5 - expected) / sd;
    const double zhigh = (static_cast<double>(NRUNS) + 0.5 - expected) / sd;
    rt::write(IOUT,
              "(/,' STATISTICS FOR ALL RESIDUALS :',/,' AVERAGE WEIGHTED RESIDUAL  :',E10.3,/,' # RESIDUALS >= 0. "
              ":',I7,/,' # RESIDUALS < 0.  :',I7,/,' NUMBER OF RUNS  :',I5,'  IN',I5,' OBSERVATIONS')",
              average, N1, N2, NRUNS, N);
    // Only a practically exact match counts as equal, and then no z value is reported.
    if (std::abs(expected - static_cast<double>(NRUNS)) < kRunsTolerance) {
        rt::write(IOUT, "(/,' THE NUMBER OF RUNS EQUALS THE EXPECTED NUMBER OF RUNS')");
        return;
    }
    // zhigh < 0 means even the upper bound is below the mean, suggesting too few runs; the
    // example's -2.07 is reported here.
    if (zhigh < 0.0)
        rt::write(IOUT,
                  "(/,' INTERPRETING THE CALCULATED RUNS STATISTIC VALUE OF ',G13.3,/,' NOTE: THE FOLLOWING APPLIES "
                  "ONLY IF ',/,'        # RESIDUALS >= 0. IS GREATER THAN 10 AND ',/,'        # RESIDUALS < 0.   IS "
                  "GREATER THAN 10',/,' THE NEGATIVE VALUE MAY INDICATE TOO FEW RUNS:',/,'    IF THE VALUE IS LESS "
                  "THAN -1.28,',' THERE IS LESS THAN A 10 PERCENT',/,7X,'CHANCE THE VALUES ARE RANDOM,',/,'    IF THE "
                  "VALUE IS LESS THAN -1.645,',' THERE IS LESS THAN A 5 PERCENT',/,7X,'CHANCE THE VALUES ARE "
                  "RANDOM,',/,'    IF THE VALUE IS LESS THAN -1.96,',' THERE IS LESS THAN A 2.5 PERCENT',/,7X,'CHANCE "
                  "THE VALUES ARE RANDOM.',/)",
                  zhigh);
    // Since zlow < zhigh, at most one of the two messages prints; when zlow <= 0 <= zhigh, neither
    // does.
    if (zlow > 0.0)
        rt::write(
            IOUT,
            "(/,' INTERPRETING THE CALCULATED RUNS STATISTIC VALUE OF ',G13.3,/,' NOTE: THE FOLLOWING APPLIES "
            "ONLY IF ',/,'        # RESIDUALS >= 0. IS GREATER THAN 10 AND ',/,'        # RESIDUALS < 0.   IS "
            "GREATER THAN 10',/,' THE POSITIVE VALUE MAY INDICATE TOO MANY RUNS:',/,'    IF THE VALUE IS GREATER "
            "THAN 1.28,',' THERE IS LESS THAN A 10 PERCENT',/,7X,'CHANCE THE VALUES ARE RANDOM,',/,'    IF THE "
            "VALUE IS GREATER THAN 1.645,',' THERE IS LESS THAN A 5 PERCENT',/,7X,'CHANCE THE VALUES ARE "
            "RANDOM,',/,'    IF THE VALUE IS GREATER THAN 1.96,',' THERE IS LESS THAN A 2.5 PERCENT',/,7X,'CHANCE "
            "THE VALUES ARE RANDOM.',/)",
            zlow);
}

void STA_EVA_CORREL_CRITVAL(int N, double& C5, double& C10) {
    const CriticalRow& last = kCritical.back();
    // Below 36, the 35 row is returned, and STA_EVA_CORREL_WRITE reports those values as upper
    // bounds.
    C5 = static_cast<double>(kCritical.front().c5);
    C10 = static_cast<double>(kCritical.front().c10);
    if (N < 36) return;
    // The 200 row is the fallback for N above 200, where no interval below matches.
    C5 = static_cast<double>(last.c5);
    C10 = static_cast<double>(last.c10);
    for (std::size_t k = 0; k + 1 < kCritical.size(); ++k) {
        const CriticalRow& lo = kCritical[k];
        const CriticalRow& hi = kCritical[k + 1];
        // Half-open intervals (lo.n, hi.n] cover 36..200. Example: N = 52 lies between 51 and 53,
        // so step 1 and width 2 give C5 = 0.954 + 0.003/2 = 0.9555 and C10 = 0.964.
        if (N > lo.n && N <= hi.n) {
            const double step = static_cast<double>(N - lo.n);
            const double width = static_cast<double>(hi.n - lo.n);
            C5 = static_cast<double>(lo.c5) + (static_cast<double>(hi.c5) - static_cast<double>(lo.c5)) * step / width;
            C10 = static_cast<double>(lo.c10) +
                  (static_cast<double>(hi.c10) - static_cast<double>(lo.c10)) * step / width;
            return;
        }
    }
}

void STA_EVA_CORREL_WRITE(int IOUT, int NOBS, int NPRI) {
    // Observations and priors together form the sample whose critical values are looked up.
    const int n = NOBS + NPRI;
    double c5 = 0.0;
    double c10 = 0.0;
    STA_EVA_CORREL_CRITVAL(n, c5, c10);
    rt::write(IOUT, "(/,80('-'))");
    rt::write(IOUT,
              "(' COMMENTS ON THE INTERPRETATION OF THE CORRELATION ','BETWEEN',/,' WEIGHTED RESIDUALS AND NORMAL "
              "ORDER STATISTICS:')");
    // The three texts match the table's range. Below 35 and above 200 the values are the table's
    // end rows, reported as bounds; 35..200 uses interpolated values.
    if (n < 35) {
        rt::write(IOUT,
                  "(/,1X,'Generally, IF the reported CORRELATION is LESS than the',' critical value,',/,' at the "
                  "','selected significance level (usually 5 or 10%), the ','hypothesis',/,' that the ','weighted "
                  "residuals are INDEPENDENT AND NORMALLY ','DISTRIBUTED',/,' would be REJECTED.  HOWEVER, ','in this "
                  "case, conditions are outside of',/,' the range of',' published critical values as discussed "
                  "below.')");
        rt::write(IOUT,
                  "(/,1X,'The sum of the number of observations and prior',' information items is ',I5,/,1X,'which "
                  "is less than',' 35, the minimum value for which critical values are',/,1X,'published.  Therefore, "
                  "the critical values',' for the 5 and 10% significance',/,1X,'levels are less than ',F5.3,' and "
                  "',F5.3,', respectively.',/,/,' CORRELATIONS GREATER than these critical values',' indicate that, "
                  "probably, the ',/,1X,'weighted residuals ARE',' INDEPENDENT AND NORMALLY DISTRIBUTED.',/,/,1X,"
                  "'Correlations LESS than these critical values MAY BE ','ACCEPTABLE, and',/,' rejection of the "
                  "hypothesis',' is not necessarily warranted.',/,/,' The Kolmogorov-Smirnov test can be used',' to "
                  "further evaluate the residuals.')",
                  n, c5, c10);
    } else if (n <= 200) {
        rt::write(IOUT,
                  "(/,' The critical value for correlation at the 5%',' significance level is ',F5.3,/,/,1X,'IF the "
                  "reported CORRELATION is GREATER than the 5% critic','al value, ACCEPT',/,1X,'the hypothesis that "
                  "the weighted',' residuals are INDEPENDENT AND NORMALLY',/,1X,'DISTRIBUTED at',' the 5% "
                  "significance level.  The probability that this   ',/,' conclusion is wrong is less than 5%.',/,/,"
                  "' IF the reported correlation IS LESS THAN the 5% critical',' value REJECT the',/,' hypothesis "
                  "that the weighted residuals',' are INDEPENDENT AND NORMALLY',/,' DISTRIBUTED at the 5%',' "
                  "significance level.',/,/,' The',' analysis can also be done using the 10% significance level.',/,"
                  "' The associated critical value is ',F5.3)",
                  c5, c10);
    } else {
        rt::write(IOUT,
                  "(/,1X,'Generally, IF the reported CORRELATION is GREATER than the',' critical value,',/,' at the "
                  "','selected significance level (usually 5 or 10%), the ','hypothesis',/,' that the ','weighted "
                  "residuals are INDEPENDENT AND NORMALLY ','DISTRIBUTED',/,' would be ACCEPTED.  HOWEVER, ','in this "
                  "case, conditions are outside of',/,' the range of',' published critical values as discussed "
                  "below.')");
        rt::write(IOUT,
                  "(/,1X,'The sum of the number of observations and prior',' information items is ',I5,/,1X,'which "
                  "is greater than',' 200, the maximum value for which critical values are',/,1X,'published.  "
                  "Therefore, the critical values',' for the 5 and 10% significance',/,1X,'levels are greater than "
                  "',F5.3,' and ',F5.3,', respect','ively.',/,/,' CORRELATIONS GREATER THAN these critical values',' "
                  "suggest that, probably,',/,' the weighted residuals ARE',' INDEPENDENT AND NORMALLY "
                  "DISTRIBUTED.',/,/,1X,'Correlations LESS THAN these critical values clearly',' indicate that we "
                  "CAN',/,1X,'REJECT the hypothesis.',/,/,1X,'The Kolmogorov-Smirnov test can be used',' to further "
                  "evaluate the residuals.')",
                  n, c5, c10);
    }
    rt::write(IOUT, "(' ----------------------------------------','----------------------------------',/)");
}

namespace {

// The weighted residuals that one STA_UEV_FIT call keeps, with their extremes, signs and runs.
struct KeptResiduals {
    // The first kept_rows entries hold the residuals in order kept; the next kept_rows hold their
    // plot symbols.
    std::span<double> WRKEPT;  // the residuals, then their plot symbols
    std::size_t kept_rows = 0;
    double sum = 0.0;
    int npos = 0;
    int nneg = 0;
    std::size_t nkept = 0;
    // Starting extremes of plus or minus 1e30 let the first kept residual replace both.
    double wrmax = -1.0e30;
    double wrmin = 1.0e30;
    // These views point into the caller's name arrays and are valid only while those arrays are.
    std::string_view maxname;
    std::string_view minname;
    // The residual kept just before, used to detect a sign change; it is not compared for the
    // first residual of a call.
    double previous = 0.0;

    KeptResiduals(std::span<double> wrkept, std::size_t rows) : WRKEPT(wrkept), kept_rows(rows) {}

    void keep(double wr, int symbol, const rt::FixedText& name, bool observation, double& SSWROBS, double& SSWRALL,
              int& NRUNS) {
        // A call can keep at most DEP_NOBSUSED plus its prior rows; more would run past the first
        // column.
        if (nkept >= kept_rows) {
            MSGBUFFER = "More residuals are kept than DEP_NOBSUSED and the prior rows allow";
            UTL_PROGERROR("STA_UEV_FIT");
        }
        WRKEPT[nkept] = wr;
        WRKEPT[kept_rows + nkept] = static_cast<double>(symbol);
        if (observation) {
            SSWROBS += wr * wr;
            // Observations come before priors within a call, so SSWRALL mirrors the observation
            // sum until the priors add to it.
            SSWRALL = SSWROBS;
        } else {
            SSWRALL += wr * wr;
        }
        if (wr > wrmax) {
            wrmax = wr;
            maxname = name.view();
        }
        if (wr < wrmin) {
            wrmin = wr;
            minname = name.view();
        }
        // Zero counts as positive here, matching the ">= 0." label in the reports.
        if (wr >= 0.0)
            ++npos;
        else
            ++nneg;
        // A product below zero marks a sign change; a zero residual never changes the run count.
        // Example: 1, -2, 0, 3 adds one run, for the 1 to -2 change only.
        if (nkept > 0 && wr * previous < 0.0) ++NRUNS;
        previous = wr;
        sum += wr;
        ++nkept;
    }
};

// The asterisk note appears only when NONDETECT is set, matching the '*' that write_fit_row
// prints.
void write_fit_heading(int IOUT, bool NONDETECT) {
    if (NONDETECT)
        rt::write(IOUT,
                  "(/,1X,67('-'),/,' FIT OF SIMULATED EQUIVALENTS TO OBSERVATIONS',/,'  A * INDICATES THE "
                  "OBSERVATION IS ASSOCIATED WITH A NONDETECT VALUE')");
    else
        rt::write(IOUT, "(/,1X,67('-'),/,' FIT OF SIMULATED EQUIVALENTS TO OBSERVATIONS')");
    rt::write(IOUT,
              "(/,1X,'OBSERVATION',12X,'MEASURED',6X,'SIMULATED',28X,'WEIGHTED',/,4X,'NAME',17X,'VALUE',10X,"
              "'VALUE',6X,'RESIDUAL',3X,'WEIGHT**.5',3X,'RESIDUAL',/)");
}

// One row of the table; `full` for a row weighted through a full matrix (no single weight).
void write_fit_row(int IOUT, const rt::FixedText& name, double value, double sim, double res, double wr, bool nondetect,
                   bool full, const CDMATRIX& sqrtwt, int row) {
    // With a full weight matrix there is no single weight, so "matrix" is printed in place of the
    // diagonal square-root weight.
    if (full) {
        rt::write(IOUT,
                  nondetect ? "(1X,A,'*',1X,1P,G13.6,1X,1P,G13.6,1X,1P,G11.4,3X,'matrix',4X,1P,G11.4)"
                            : "(1X,A,2X,1P,G13.6,1X,1P,G13.6,1X,1P,G11.4,3X,'matrix',4X,1P,G11.4)",
                  name, value, sim, res, wr);
    } else {
        rt::write(IOUT,
                  nondetect ? "(1X,A,'*',1X,1P,G13.6,1X,1P,G13.6,1X,1P,G11.4,3X,1P,G9.3,1X,1P,G11.4)"
                            : "(1X,A,2X,1P,G13.6,1X,1P,G13.6,1X,1P,G11.4,3X,1P,G9.3,1X,1P,G11.4)",
                  name, value, sim, res, UTL_GETVAL_CDM(sqrtwt, row, row), wr);
    }
}

// The kept residuals added to the running sums, and their statistics printed when asked.
void add_fit_statistics(int IOUT, bool PRINTSTATS, bool NONDETECT, const KeptResiduals& kept, double& SUMWR, int& NPOS,
                        int& NNEG, int& NRUNS) {
    // The totals are updated even when PRINTSTATS is false; only the printing depends on it.
    SUMWR += kept.sum;
    NPOS += kept.npos;
    NNEG += kept.nneg;
    const int n = static_cast<int>(kept.nkept);
    // n is at least 1, because the caller calls this only when something was kept.
    const double average = kept.sum / static_cast<double>(n);
    // The views are copied into fixed texts of name length so the A edit prints them at full
    // width.
    const rt::FixedText max_name(DEP_NAME_LENGTH, kept.maxname);
    const rt::FixedText min_name(DEP_NAME_LENGTH, kept.minname);
    if (!PRINTSTATS) return;
    if (NONDETECT) {
        rt::write(IOUT,
                  "(/,' STATISTICS FOR THESE RESIDUALS:',/,' MAXIMUM WEIGHTED RESIDUAL: ',E10.3,'  "
                  "Observation:',1X,A,/,' MINIMUM WEIGHTED RESIDUAL: ',E10.3,'  Observation:',1X,A,/,' "
                  "AVERAGE WEIGHTED RESIDUAL: ',E10.3,/,/,' POSITIVE AND NEGATIVE ',' RESIDUALS AND THE RUNS "
                  "STATISTIC ',/,' ARE NOT COMPUTED DUE TO ONE OR MORE USER SELECTED OPTION',/)",
                  kept.wrmax, max_name, kept.wrmin, min_name, average);
    } else {
        // The runs report is skipped for nondetect tables, whose text says the sign statistics are
        // not computed.
        STA_EVA_RUNS(SUMWR, n, kept.npos, kept.nneg, NRUNS, IOUT);
        rt::write(IOUT,
                  "(/,' STATISTICS FOR THESE RESIDUALS:',/,' MAXIMUM WEIGHTED RESIDUAL: ',E10.3,'  "
                  "Observation:',1X,A,/,' MINIMUM WEIGHTED RESIDUAL: ',E10.3,'  Observation:',1X,A,/,' "
                  "AVERAGE WEIGHTED RESIDUAL: ',E10.3,/,' # RESIDUALS >= 0.  : ',I7,/,' # RESIDUALS <  0.  : "
                  "',I7,/,' NUMBER OF RUNS: ',I8,'  IN ',I8,' OBSERVATIONS')",
                  kept.wrmax, max_name, kept.wrmin, min_name, average, kept.npos, kept.nneg, NRUNS, n);
    }
}

}  // namespace

void STA_UEV_FIT(int IOUT, int NROWS, bool PRINTTABLE, bool PRINTSTATS, bool PRINTSSWR, bool NONDETECT,
                 std::span<const rt::FixedText> OBSNAME, std::span<const double> OBSVAL, std::span<const double> OBSSIM,
                 std::span<const double> OBSRES, std::span<const double> OBSWTDRES, std::span<const int> OBSOMIT,
                 std::span<const int> OBSFULLWT, const CDMATRIX& SQRTWTOBS, std::span<const rt::FixedText> PRINAME,
                 std::span<const double> PRIVAL, std::span<const double> PRISIM, std::span<const double> PRIRES,
                 std::span<const double> PRIWTDRES, std::span<const int> PRIPLOT, std::span<const int> PRIND,
                 std::span<const int> PRIFULLWT, const CDMATRIX& SQRTWTPRI, std::span<double> WRKEPT, double& SUMWR,
                 int& NPOS, int& NNEG, int& NRUNS, double& SSWROBS, double& SSWRALL) {
    constexpr std::string_view routine = "STA_UEV_FIT";
    // Rows up to DEP_NOBS are observations and the rest are priors. Example: NROWS = 12 with
    // DEP_NOBS = 10 gives 10 and 2; NROWS = 8 gives 8 and 0.
    const std::size_t nobs = std::min(extent(NROWS), extent(DEP.DEP_NOBS));
    const std::size_t npri = extent(NROWS) - nobs;
    for (const auto& [size, what] : {std::pair{OBSNAME.size(), "OBSNAME"},
                                     {OBSVAL.size(), "OBSVAL"},
                                     {OBSSIM.size(), "OBSSIM"},
                                     {OBSRES.size(), "OBSRES"},
                                     {OBSWTDRES.size(), "OBSWTDRES"},
                                     {OBSOMIT.size(), "OBSOMIT"},
                                     {OBSFULLWT.size(), "OBSFULLWT"}})
        require_size(size, nobs, routine, what);
    for (const auto& [size, what] : {std::pair{PRINAME.size(), "PRINAME"},
                                     {PRIVAL.size(), "PRIVAL"},
                                     {PRISIM.size(), "PRISIM"},
                                     {PRIRES.size(), "PRIRES"},
                                     {PRIWTDRES.size(), "PRIWTDRES"},
                                     {PRIPLOT.size(), "PRIPLOT"},
                                     {PRIND.size(), "PRIND"},
                                     {PRIFULLWT.size(), "PRIFULLWT"}})
        require_size(size, npri, routine, what);
    // WRKEPT is sized from the used observations, not all of them, since omitted rows are not
    // kept.
    const std::size_t kept_rows = extent(DEP.DEP_NOBSUSED) + npri;
    require_size(WRKEPT.size(), 2 * kept_rows, routine, "WRKEPT");

    // 1. The output columns of the kept residuals.
    std::fill(WRKEPT.begin(), WRKEPT.begin() + static_cast<std::ptrdiff_t>(2 * kept_rows), 0.0);

    // 2. The table heading.
    if (PRINTTABLE) write_fit_heading(IOUT, NONDETECT);

    // 3. and 4. The rows: observations, then priors.
    KeptResiduals kept(WRKEPT, kept_rows);
    for (std::size_t i = 0; i < nobs; ++i) {
        // Omitted rows are printed with their simulated value only; they add nothing to the sums,
        // extremes or runs.
        if (OBSOMIT[i] < 0) {  // omitted: printed, no further part
            if (PRINTTABLE)
                rt::write(IOUT, "(1X,A,2X,1P,G13.6,1X,1P,G22.14,'     OMITTED')", OBSNAME[i], OBSVAL[i], OBSSIM[i]);
            continue;
        }
        // A row past the end of DEP_NDVALUE is treated as detected.
        const bool nondetect = i < DEP.DEP_NDVALUE.size() && DEP.DEP_NDVALUE[i] != 0.0;
        if (PRINTTABLE)
            write_fit_row(IOUT, OBSNAME[i], OBSVAL[i], OBSSIM[i], OBSRES[i], OBSWTDRES[i], nondetect, OBSFULLWT[i] != 0,
                          SQRTWTOBS, static_cast<int>(i + 1));
        // Observations use their group's plot symbol, while priors below take PRIPLOT.
        kept.keep(OBSWTDRES[i], used_plot_symbol(static_cast<int>(i + 1)), OBSNAME[i], true, SSWROBS, SSWRALL, NRUNS);
    }
    for (std::size_t j = 0; j < npri; ++j) {
        if (PRINTTABLE)
            write_fit_row(IOUT, PRINAME[j], PRIVAL[j], PRISIM[j], PRIRES[j], PRIWTDRES[j], PRIND[j] != 0,
                          PRIFULLWT[j] != 0, SQRTWTPRI, static_cast<int>(j + 1));
        kept.keep(PRIWTDRES[j], PRIPLOT[j], PRINAME[j], false, SSWROBS, SSWRALL, NRUNS);
    }

    // 5. The statistics of this call's residuals.
    if (kept.nkept > 0) add_fit_statistics(IOUT, PRINTSTATS, NONDETECT, kept, SUMWR, NPOS, NNEG, NRUNS);

    // 6. The sums of squares.
    if (PRINTSSWR) {
        // Both sums are printed from the caller's running totals, so they include earlier calls
        // unless STA_INI_STATS reset them.
        rt::write(IOUT, "(/,' SUM OF SQUARED WEIGHTED RESIDUALS           :  ',G12.5)", SSWROBS);
        rt::write(IOUT, "(/,' SUM OF SQUARED WEIGHTED RESIDUALS WITH PRIOR:  ',G12.5)", SSWRALL);
    }
}
