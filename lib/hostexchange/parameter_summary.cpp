/*
 * Writes the parameter summary file _pc and prints the guidance texts for a regression that
 * omitted parameters, did not end at its lowest sum of squared residuals, or left prior equations
 * without adjustable parameters. UTLQARMO_DX_WRITE_PC first checks every INDEX entry against the
 * per-parameter arrays, then opens _pc through the data-exchange registry, writes the header and
 * one row per parameter from the column-major STATS array plus two derived flags, and closes it by
 * its extension. When edition_2012() holds, it writes rows with pc_spread_2012 and kPcRow2012
 * instead. The omitted-parameter writers echo each record to IOUT and then to the screen through
 * write_both. UTLQARMO_WRITE_OMITTED_PRI also fills the PRIOR module's name, value and plot-symbol
 * arrays as it fetches the prior-information columns.
 */
#include "hostexchange/parameter_summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "modeldata/pri/prior.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

// The header record: fourteen quoted titles, one over each column that kPcRow writes, in the same
// order.
constexpr std::string_view kPcHeader =
    R"fmt((' "PARAMETER NAME" "OPTIMAL VALUE (NATIVE)" ','"LOWER LIMIT (NATIVE)" "UPPER LIMIT (NATIVE)" ',)fmt"
    R"fmt('"LOG TRANSFORM Native=0 Log=1" ','"OPTIMAL VALUE (REGRESSION)" "STANDARD DEVIATION (REGRESSION)" ',)fmt"
    R"fmt('"COEFFICIENT OF VARIATION (REGRESSION)"  "STANDARD DEVIATION ',)fmt"
    R"fmt('(NATIVE)"  "COEFFICIENT OF VARIATION (NATIVE)" ','"REASONABLE RANGE MINIMUM" "REASONABLE RANGE MAXIMUM" ',)fmt"
    R"fmt('"IN REASONABLE RANGE? Yes=1 No=0" ','"CONFIDENCE INTERVAL INCLUDES REASONABLE VALUES? Yes=1 No=0"'))fmt";
// Row items in order: name, native value, lower and upper limit (G15.7), log flag (I15), five
// G26.13 spread columns, the reasonable-range minimum and maximum in ES26.13E3, and the two yes/no
// flags (I30).
constexpr std::string_view kPcRow =
    R"fmt((1X,A,5X,G15.7,6X,G15.7,6X,G15.7,I15,10X,5(8X,G26.13),2(8X,ES26.13E3),2I30))fmt";
// The 2012 edition wrote the reasonable range in G26.13 as well.
constexpr std::string_view kPcRow2012 = R"fmt((1X,A,5X,G15.7,6X,G15.7,6X,G15.7,I15,10X,7(8X,G26.13),2I30))fmt";
constexpr std::string_view kOmittedText =
    R"fmt((/,1X,'USER INTERVENTION IS NEEDED: ',/,/,3X,'Parameters were omitted during the regression either because',)fmt"
    R"fmt(/,3X,'  they were below the user defined relative sensitivity level',)fmt"
    R"fmt(/,3X,'  (defined by OmitInsensitive in the Reg_GN_Controls input block)',)fmt"
    R"fmt(/,3X,'  or outside of user specified constraints (defined by',)fmt"
    R"fmt(/,3X,'  constrain=yes in the Parameter_Data input block). Those',)fmt"
    R"fmt(/,3X,'  parameter names are listed in a table following this message.',)fmt"
    R"fmt(/,3X,'  When this occurs Torvale and Torvale_Adv',/,3X,'  can be executed, but other auxiliary programs and advanced',)fmt"
    R"fmt(/,3X,'  analyses of QARMO_2005 require user intervention and an ',)fmt"
    R"fmt(/,3X,'  additional run of QARMO_2005 to generate data-exchange files',)fmt"
    R"fmt(/,3X,'  needed for advanced analyses. Until that intervention is made,',)fmt"
    R"fmt(/,3X,'  the only advanced mode of QARMO_2005 that is permitted is',)fmt"
    R"fmt(/,3X,'  prediction without sensitivity (using Prediction=yes and',)fmt"
    R"fmt(/,3X,'  Sensitivities=no in the QARMO_Control_Data block).',)fmt"
    R"fmt(/,/,3X,'Please review this information and decide how to proceed.',)fmt"
    R"fmt(/,/,3X,'ONE OF THE FOLLOWING TWO OPTIONS NEED TO BE ACCOMPLISHED BEFORE ',)fmt"
    R"fmt('PROCEEDING:',/,/,4X,'1) Repeat the regression mode (optimize=yes and sensitivity=yes in',)fmt"
    R"fmt(/,4X,'   the QARMO_Control_Data input block) with one or more of the',)fmt"
    R"fmt(/,4X,'   following changes for each of the omitted parameters so that',)fmt"
    R"fmt(/,4X,'   they will not be omitted during the regression:',/,)fmt"
    R"fmt(7X,'a) different specifications for acceptable relative sensitivity ',)fmt"
    R"fmt(/,7X,'   and/or parameter constraints',/,7X,'b) new prior information',)fmt"
    R"fmt(/,7X,'c) prior information with smaller statistics',/,4X,'OR',)fmt"
    R"fmt(/,4X,'2) Run sensitivity analysis (optimize=no and sensitivity=yes in',)fmt"
    R"fmt(/,7X,'the QARMO_Control_Data input block) using a Parameter_Values input',)fmt"
    R"fmt(/,7X,'block to specify the final regression parameter values or altered',)fmt"
    R"fmt(/,7X,'values. For example, constrained values may be replaced by values',)fmt"
    R"fmt(/,7X,'supported by prior information. Depending on the situation in the',)fmt"
    R"fmt(/,7X,'sensitivity analysis mode run, consider the following options:',)fmt"
    R"fmt(/,9X,'a) include the omitted parameters as adjustable so their',)fmt"
    R"fmt(/,9X,'   uncertainty is included in subsequent analyses',/,9X,)fmt"
    R"fmt('b) define the omitted parameters as not adjustable so they are',)fmt"
    R"fmt(/,9X,'   excluded from consideration in subsequent analyses',)fmt"
    R"fmt(/,9X,'c) move the omitted parameters out of the Parameter_Data input',)fmt"
    R"fmt(/,9X,'   block, but include them in a Parameters_For_Prediction input',)fmt"
    R"fmt(/,9X,'   block and define prior information for these parameters in the',)fmt"
    R"fmt(/,9X,'   Linear_Prior_Information_For_Prediction input block'))fmt";
// Heading printed between kOmittedText and the list of omitted names.
constexpr std::string_view kOmittedTable =
    R"fmt((/,3X,'THE FOLLOWING PARAMETERS WERE OMITTED DURING THE ','REGRESSION',)fmt"
    R"fmt(/,3X,'DUE TO LOW RELATIVE SENSITIVITY OR',' USER SPECIFIED CONTRAINTS',/))fmt";
// Takes three items in this order: FINAL and LOWEST (F35.8) and the iteration (I4), matching the
// call in UTLQARMO_WRITE_REACTIVATE_WARN.
constexpr std::string_view kReactivateBox =
    R"fmt((/,/,1X,78('!'),/,/,4X,' WARNING: GIVEN THAT',/,/,3X,'    REACTIVATE = starting IN THE QARMO_CONTROL_DATA BLOCK,',)fmt"
    R"fmt(/,/,3X,'    THE PARAMETER VALUES USED TO PRODUCE THE FINAL STATISTICS AND',)fmt"
    R"fmt(/,3X,'    DATA-EXCHANGE FILES YIELDED A LARGER SUM OF SQUARED RESIDUALS',)fmt"
    R"fmt(/,3X,'    THAN THE LOWEST SUM OF SQUARED RESIDUALS OBTAINED FOR AT LEAST',)fmt"
    R"fmt(/,3X,'    ONE ITERATION OF THE REGRESSION:',/,/,3X,'    FINAL  = ',)fmt"
    R"fmt(F35.8,/,3X,'    LOWEST = ',F35.8,'   IN ITERATION = ',I4,/,/,)fmt"
    R"fmt(5X,'IF THE FINAL IS MUCH HIGHER THAN THE LOWEST,',/,5X,'THEN USER INTERVENTION IS RECOMMENDED, POSSIBLE ACTIONS INCLUDE: ',)fmt"
    R"fmt(/,/,5X,'1) Repeat the regression mode (optimize=yes and sensitivity=yes in',)fmt"
    R"fmt(/,5X,'   the QARMO_Control_Data input block) with one or more of the',)fmt"
    R"fmt(/,5X,'   following changes for each of the omitted parameters so that',)fmt"
    R"fmt(/,5X,'   they will not be omitted during the regression:',/,)fmt"
    R"fmt(8X,'a) different specifications for acceptable relative sensitivity ',)fmt"
    R"fmt(/,8X,'   and/or parameter constraints',/,8X,'b) new prior information',)fmt"
    R"fmt(/,8X,'c) prior information with smaller statistics',/,5X,'2) Repeat the regression mode (optimize=yes and sensitivity=yes in',)fmt"
    R"fmt(/,5X,'   the QARMO_Control_Data input block) with the omitted parameters',)fmt"
    R"fmt(/,5X,'   defined as not adjustable.',/,/,1X,78('!')))fmt";
// Chosen when FIRST is true; kOmittedPriMore is the short form used otherwise.
constexpr std::string_view kOmittedPriFirst =
    R"fmt((/,1X,78('!'),/,/,1X,'SOME PARAMETERS THAT WERE OMITTED DURING THE REGRESSION WERE',)fmt"
    R"fmt(/,3X,'INCLUDED IN PRIOR INFORMATION. NORMALLY A QARMO_2005 EXECUTION',)fmt"
    R"fmt(/,3X,'WITH PREDICTION=yes AND SENSITIVITY=no COULD PROCEED EVEN IF SOME',)fmt"
    R"fmt(/,3X,'PARAMETERS WERE OMITTED, BUT THIS IS NOT POSSIBLE IF THIS CAUSES',)fmt"
    R"fmt(/,3X,'ANY OF THE PRIOR EQUATIONS TO BE DEVOID OF ADJUSTABLE PARAMETERS.',/))fmt";
constexpr std::string_view kOmittedPriMore =
    R"fmt((/,3X,'IN ADDITION SOME OF THOSE PARAMETERS WERE INCLUDED ','IN PRIOR INFORMATION'))fmt";
constexpr std::string_view kOmittedPriHeading =
    R"fmt((/,3X,'PRIOR INFORMATION ITEMS WITH NO ADJUSTABLE PARAMETERS:',/))fmt";
constexpr std::string_view kOmittedPriGuidance =
    R"fmt((/,1X,78('!'),/,/,1X,'GUIDANCE ON HOW TO PROCEED IS GIVEN BELOW.',/,/))fmt";

// Columns of STATS; the size check requires N x 10 values even though only seven columns are read.
constexpr int kStatsColumns = 10;

// Columns 6 to 10 of a _pc row: the value and standard deviation in regression space, the
// coefficient of variation there, and the standard deviation and coefficient of variation
// in native space.
struct PcSpread {
    double value, sd, cv, native_sd, native_cv;
};

// The 2012 edition computed these columns from the native value v, the standard deviation s
// and the mean of the common logarithm m: for a log-transformed parameter the value is ln v
// and the native spread that of a lognormal variable, 10^(2m + 2.3 s^2) (10^(2.3 s^2) - 1),
// with 2.3 in single precision; for a native one the value is v and the spread s. No
// absolute values are taken.
PcSpread pc_spread_2012(bool log_transformed, double v, double s, double m) {
    // For a native parameter both coefficients of variation are s / v, e.g. v = 2, s = 0.5 gives
    // 0.25.
    if (!log_transformed) return {v, s, s / v, s, s / v};
    // For example, s = 0.1 and m = 1 give c of about 0.023, so 10^c - 1 is about 0.0544 and the
    // native spread about 105.4 x 0.0544, roughly 5.74.
    const double c = static_cast<double>(2.3F) * (s * s);
    // The regression value is the natural logarithm of v, and the regression coefficient of
    // variation below is s divided by it.
    const double value = std::log(v);
    const double native_sd = std::pow(10.0, 2.0 * m + c) * (std::pow(10.0, c) - 1.0);
    return {value, s, s / value, native_sd, native_sd / v};
}

// Whether the confidence interval [cl, cu] and the reasonable range [l, u] overlap: one of
// the range's ends lies inside the interval, or the interval lies inside the range.
bool interval_meets_range(double l, double u, double cl, double cu) {
    // The comparisons are strict, so an interval that only touches the range (cu = l or cl = u)
    // gives false. For example, l = 1, u = 5, cl = 2, cu = 3 is true through the third test,
    // because the interval lies inside the range.
    return (l > cl && cu > l) || (u > cl && cu > u) || (u > cl && cl > l) || (cu > l && u > cu);
}

// Writes the record with `format` to IOUT, then to the screen.
template <class... A>
void write_both(int iout, std::string_view format, const A&... items) {
    rt::write(iout, format, items...);
    rt::write(rt::SCREEN, format, items...);
}

}  // namespace

void UTLQARMO_DX_WRITE_PC(int N, int /*NUNUSED*/, std::span<const int> INDEX, std::span<const int> LN,
                          std::string_view ROOT, std::span<const rt::FixedText> PARNAM, std::span<const double> STATS,
                          std::span<const double> RMAX, std::span<const double> RMIN) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_PC";
    // A negative N counts as zero, so nothing is checked and _pc holds only the header.
    const int n = std::max(N, 0);
    // Both sizes are checked before any element is read: INDEX needs n entries and STATS n columns
    // of 10.
    require_size(INDEX.size(), n, routine, "INDEX");
    require_size(STATS.size(), static_cast<long>(n) * kStatsColumns, routine, "STATS");
    // Each INDEX value is 1-based and must fit the shortest of LN, PARNAM, RMAX and RMIN. A valid
    // value skips to the next entry; an invalid one goes to UTL_PROGERROR with its position and
    // value in MSGBUFFER.
    for (int i = 0; i < n; ++i) {
        const int k = INDEX[static_cast<std::size_t>(i)];
        if (k >= 1 && static_cast<std::size_t>(k) <= std::min({LN.size(), PARNAM.size(), RMAX.size(), RMIN.size()}))
            continue;
        MSGBUFFER = "INDEX(" + std::to_string(i + 1) + ") = " + std::to_string(k) +
                    " names no entry of LN, PARNAM, RMAX and RMIN";
        UTL_PROGERROR(routine);
    }

    // A unit below 1 means the registry could not open the file. The message rebuilds the file
    // name through dx_file_name for the error text.
    const int iu = UTL_DX_OPEN(ROOT, "_pc", "REPLACE");
    if (iu < 1) {
        MSGBUFFER =
            "Error in UTLQARMO_DX_WRITE_PC: cannot open file " + utl::dx_file_name(ROOT, "_pc", "UTLQARMO_DX_WRITE_PC");
        UTL_STOP();
    }
    rt::write(iu, kPcHeader);
    // STATS is column-major N x 10: with n = 3, row i = 1 (0-based) of column 2 is element (2 - 1)
    // * 3 + 1 = 4.
    const auto stat = [&](int i, int column) {
        return STATS[static_cast<std::size_t>(column - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)];
    };
    for (int i = 0; i < n; ++i) {
        // Zero-based position of the parameter in the per-parameter arrays; the loop above has
        // already checked it is in range.
        const std::size_t k = static_cast<std::size_t>(INDEX[static_cast<std::size_t>(i)] - 1);
        const double value = stat(i, PC_NATIVE_VALUE);
        const double lower = stat(i, PC_NATIVE_LOWER);
        const double upper = stat(i, PC_NATIVE_UPPER);
        const double regression_value = stat(i, PC_REGRESSION_VALUE);
        const double regression_sd = stat(i, PC_REGRESSION_SD);
        const double native_sd = stat(i, PC_NATIVE_SD);
        // The range test includes both ends, e.g. RMIN = 1, RMAX = 5, value = 5 gives 1, unlike
        // the strict overlap test below.
        const int in_range = RMIN[k] <= value && value <= RMAX[k] ? 1 : 0;
        const int overlap = interval_meets_range(RMIN[k], RMAX[k], lower, upper) ? 1 : 0;
        // This branch uses LN > 0 as the log flag and derives columns 6 to 10 from the native
        // value, the regression standard deviation and the log10 column. The STATS columns for
        // regression value and native standard deviation are not read here.
        if (edition_2012()) {  // the 2012 edition's own columns 6 to 10 and row format
            const PcSpread p = pc_spread_2012(LN[k] > 0, value, regression_sd, stat(i, PC_LOG10_VALUE));
            rt::write(iu, kPcRow2012, PARNAM[k], value, lower, upper, LN[k], p.value, p.sd, p.cv, p.native_sd,
                      p.native_cv, RMIN[k], RMAX[k], in_range, overlap);
            continue;
        }
        // Columns 8 and 10 are absolute ratios, e.g. regression sd 0.2 over value -0.5 gives 0.4.
        rt::write(iu, kPcRow, PARNAM[k], value, lower, upper, LN[k], regression_value, regression_sd,
                  std::abs(regression_sd / regression_value), native_sd, std::abs(native_sd / value), RMIN[k], RMAX[k],
                  in_range, overlap);
    }
    // The registry closes the file by its extension, not by unit.
    UTL_DX_CLOSE("_pc");
}

void UTLQARMO_WRITE_OMITTED(int IOUT, int N, int /*NUNUSED*/, std::span<const rt::FixedText> PARNAM,
                            std::span<const int> INDEX) {
    constexpr std::string_view routine = "UTLQARMO_WRITE_OMITTED";
    // A negative N counts as zero: the texts are still printed, with no names after them.
    const int n = std::max(N, 0);
    require_size(INDEX.size(), n, routine, "INDEX");
    // Each INDEX value is checked against PARNAM's size before any name is printed.
    for (int i = 0; i < n; ++i) require_size(PARNAM.size(), INDEX[static_cast<std::size_t>(i)], routine, "PARNAM");
    // Both texts go to IOUT first and then to the screen. After that, write_both prints each name
    // to both.
    rt::write(IOUT, kOmittedText);
    rt::write(IOUT, kOmittedTable);
    rt::write(rt::SCREEN, kOmittedText);
    rt::write(rt::SCREEN, kOmittedTable);
    // INDEX holds 1-based positions into PARNAM.
    for (int i = 0; i < n; ++i) write_both(IOUT, "(5X,A)", PARNAM[static_cast<std::size_t>(INDEX[i] - 1)]);
}

void UTLQARMO_WRITE_REACTIVATE_WARN(int ITER, int IOUT, double FINAL, double LOWEST) {
    // Unlike the other guidance writers, this box goes to IOUT only, not to the screen.
    rt::write(IOUT, kReactivateBox, FINAL, LOWEST, ITER);
}

void UTLQARMO_WRITE_OMITTED_PRI(int IOUT, int MPR, int /*NUNUSED*/, std::span<const int> NOADJ, bool FIRST) {
    constexpr std::string_view routine = "UTLQARMO_WRITE_OMITTED_PRI";
    // A negative MPR counts as zero, so only the headings are printed.
    const int mpr = std::max(MPR, 0);
    const std::size_t m = static_cast<std::size_t>(mpr);
    require_size(NOADJ.size(), mpr, routine, "NOADJ");
    // FIRST picks the long explanation; a later call adds only the one-line kOmittedPriMore.
    write_both(IOUT, FIRST ? kOmittedPriFirst : kOmittedPriMore);
    write_both(IOUT, kOmittedPriHeading);

    // The columns of the prior items: names, values and plot symbols into the module's arrays.
    if (PRIOR.PRI_PRIORNAME.size() < m) PRIOR.PRI_PRIORNAME.resize(m, rt::FixedText(PRI_NAME_LENGTH));
    if (PRIOR.PRI_PRIORVALUE.size() < m) PRIOR.PRI_PRIORVALUE.resize(m, 0.0);
    if (PRIOR.PRI_PLOTSYMBOL.size() < m) PRIOR.PRI_PLOTSYMBOL.resize(m, 0);
    std::vector<double> statistic(m, 0.0);
    std::vector<rt::FixedText> group(m, rt::FixedText(PRI_GROUP_LENGTH));
    std::vector<rt::FixedText> equation(m, rt::FixedText(PRI_EQUATION_LENGTH));
    std::vector<rt::FixedText> statflag(m, rt::FixedText(6));
    // nerr and nleft are shared by all seven fetches, so one check after the last fetch covers
    // them all.
    int nerr = 0, nleft = 0;
    // Every column comes from the first prior-information list.
    const KeyListRef& lists = PRIOR.PRI_LISTS[0];
    // Each call names a key of the list and passes the destination array for that column, MPR
    // entries long.
    UTL_FILTERLIST_C(lists, IOUT, "PRIORNAME", mpr, nerr, std::span(PRIOR.PRI_PRIORNAME).first(m), nleft);
    UTL_FILTERLIST_D(lists, IOUT, "PRIORINFOVALUE", mpr, nerr, std::span(PRIOR.PRI_PRIORVALUE).first(m), nleft);
    UTL_FILTERLIST_I(lists, IOUT, "PLOTSYMBOL", mpr, nerr, std::span(PRIOR.PRI_PLOTSYMBOL).first(m), nleft);
    UTL_FILTERLIST_D(lists, IOUT, "STATISTIC", mpr, nerr, statistic, nleft);
    UTL_FILTERLIST_C(lists, IOUT, "GROUPNAME", mpr, nerr, group, nleft);
    UTL_FILTERLIST_C(lists, IOUT, "EQUATION", mpr, nerr, equation, nleft);
    UTL_FILTERLIST_C(lists, IOUT, "STATFLAG", mpr, nerr, statflag, nleft);
    // Any error in any column stops the run, with the count of bad values, after all columns have
    // been tried.
    if (nerr > 0) {
        MSGBUFFER = "Error in UTLQARMO_WRITE_OMITTED_PRI: " + std::to_string(nerr) +
                    " value(s) of the prior-information items could not be read";
        UTL_STOP(std::nullopt, IOUT);
    }

    // Only equations flagged exactly 1 are listed, as trimmed name = trimmed equation.
    for (std::size_t i = 0; i < m; ++i)
        if (NOADJ[i] == 1) write_both(IOUT, "(5X,A,' = ',A)", PRIOR.PRI_PRIORNAME[i].trimmed(), equation[i].trimmed());
    // The closing guidance line goes only with the full first heading.
    if (FIRST) write_both(IOUT, kOmittedPriGuidance);
}
