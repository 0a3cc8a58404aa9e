// The input assembly of TORVALE_ADV: the counts and error variance of the regression, the
// parameter tables at the optimal and the non-optimal point, the weighted residuals and
// simulated values, the parameter covariance and the sensitivities at the non-optimal point,
// the weights, the run summary, and on request the mean true errors and the
// observation-error covariance matrix with its square root.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdm_build.h"
#include "matrices/covariance.h"
#include "matrices/dx_matrices.h"
#include "matrices/matrix_files.h"
#include "matrices/printers.h"
#include "matrices/sym_inverse.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale_adv/dense_kernels.h"
#include "torvale_adv/torvale_adv.h"
#include "utilities/file_counts.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

namespace torvale_adv {

namespace {

// Written once, to the listing and then the screen, before the first parameter whose optimal and
// non-optimal values match; each matching name then follows in kSameValuesFor, and
// kSameValuesTermination closes the list.
constexpr std::string_view kSameValuesSuggestion =
    "(1X,' Statistics in files fn._init, fn._init._mv, amd fn._init._su',/,1X,'   need to be generated with values "
    "other than optimal values.',/,/,/,1X,' SUGGESTED SOLUTION:',/,1X,' Execute QARMO_2005 in nonoptimal "
    "sensitivity mode: ',/,1X,'  Sensitivities=yes',/,1X,'  CreateInitFiles=yes',/,1X,'  Optimize=no',/,1X,'  AND "
    "enter NonOptimal parameter values in a Parameter_Values Block',/,1X,'      for the parameters listed below',/)";
constexpr std::string_view kSameValuesFor = "(5X,'Optimal and NonOptimal Values are the same for: ',A)";
constexpr std::string_view kSameValuesTermination =
    "(/,/,1X,'Terminating TORVALE_ADV due to',/,1X,'  Match of Optimal and NonOptimal Statistics',/,1X,'  in files "
    "fn._init, fn._init._mv, and fn._init._su',/,1X,'  with files fn._paopt, fn._mv, and fn._su',/)";

// The fields take write_run_summary's arguments in order: five counts (I6, with I11 for the seed),
// the calculated and the theoretical error variance (G13.6), then seven flags (L6) from the
// settings.
constexpr std::string_view kRunSummary =
    "(/,' NUMBER OF ESTIMATED PARAMETERS.............. ',I6,/,' NUMBER OF OBSERVATIONS ..................... "
    "',I6,/,' NUMBER OF PRIOR EQUATIONS................... ',I6,/,' NUMBER OF SETS OF RANDOM NUMBERS ........... "
    "',I6,/,' NUMBER FOR RANDOM NUMBER GENERATOR ......... ',I11,/,' CALCULATED ERROR VARIANCE .................. "
    "',G13.6,/,' THEORETICAL ERROR VARIANCE ................. ',G13.6,/,/,' READ MEAN TRUE "
    "ERRORS....................... "
    "',L6,/,' READ OBSERVATION ERROR COVARIANCE MATRIX.... ',L6,/,/,' PRINT PARAMETER VAR-COVARIANCE MATRIX....... "
    "',L6,/,' PRINT SQRT WEIGHT MATRIX FOR OBSERVATIONS... ',L6,/,' PRINT UNSCALED SENSITIVITIES................ "
    "',L6,/,' PRINT (I-R) MATRIX.......................... ',L6,/,' PRINT SIMULATED WEIGHTED RESIDUALS.......... "
    "',L6,/)";

// Written only when the summary file's forward-difference flag compares equal to "YES".
constexpr std::string_view kForwardDifferenceWarning =
    "(/,/,1X,78('*'),/,11X,'WARNING SOME OF THE STATISTICS IN THE DATA-EXCHANGE FILES',/,11X,'WERE GENERATED USING "
    "FORWARD DIFFERENCE SENSITIVITIES.',/,11X,'THEY MAY BE INACCURATE AND CAUSE INACCURARCIES IN "
    "THE',/,11X,'STATISTICS "
    "CALCULATED BY THIS PROGRAM.',/,11X,'CONSIDER REGENERATING THE FILES WITH CENTRAL DIFFERENCES',/,11X,'OR EXACT "
    "DERIVATIVES.',/,1X,78('*'),/,/)";

// These formats each take one full file name and print it on a line of its own, indented by 20
// blanks.
constexpr std::string_view kResidualsFrom = "(/,1X,'WEIGHTED RESIDUALS WILL BE READ FROM FILE: ',/,20X,A)";
constexpr std::string_view kSimulatedFrom = "(/,1X,'WEIGHTED SIMULATED EQUIVALENTS WILL BE READ FROM FILE: ',/,20X,A)";
constexpr std::string_view kWeightsFrom = "(/,1X,'WEIGHT MATRIX FOR OBSERVATIONS WILL BE READ FROM ','FILE: ',/,20X,A)";
constexpr std::string_view kWeightsHeading = "(/,1X,'WEIGHT MATRIX FOR OBSERVATIONS',/)";
// Written in place of the square root of the weight matrix when PRINT_SQRT_WT is off.
constexpr std::string_view kWeightsNotPrinted =
    "(/,'  Default, or .tvadv File indicated NOT to print',/,11X,'SQUARE ROOT OF FULL WEIGHT MATRIX,',/,11X,'IT CAN BE "
    "FOUND IN _WT',/)";
constexpr std::string_view kSensitivitiesFrom =
    "(/,1X,'SENSITIVITIES FOR OBSERVATIONS WILL BE READ FROM ','FILE: ',/,20X,A)";
constexpr std::string_view kCovarianceHeading = "(/,' COVARIANCE MATRIX FOR ESTIMATED PARAMETERS')";
constexpr std::string_view kCovarianceNotPrinted =
    "(/,'  Default, or .tvadv File indicated NOT to print',/,11X,'COVARIANCE MATRIX FOR ESTIMATED PARAMETERS')";
constexpr std::string_view kSensitivitiesHeading = "(/,1X,'SENSITIVITIES FOR OPTIMUM PARAMETERS')";
constexpr std::string_view kSensitivitiesNotPrinted =
    "(/,1X,' Default, or .tvadv File indicated NOT to print',/,11X,'SENSITIVITIES FOR OPTIMUM PARAMETERS')";
// Takes the number of faulty rows found by the two filters of read_mean_true_errors.
constexpr std::string_view kMeanTrueErrorCount =
    "(/,1X,I5,' Error(s) in block MEAN_TRUE_ERROR -- STOP EXECUTION (TORVALE_ADV)')";

// A square root of the observation-error covariance that stores more than this share of its
// elements is used as a full matrix: the products with it are then faster in full than
// entry by entry.
constexpr double kFullFactorShare = 0.25;

// Print code of the parameter covariance matrix.
constexpr int kCovariancePrintCode = 6;

// Columns of a data-exchange table written in blocks: the first record names at most this many.
constexpr int kBlockWidth = 500;

// Turns a 1-based index into a vector position: at(1) = 0, at(5) = 4. The index must be 1 or more;
// at(0) converts -1 to a huge size_t.
std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// Formats x through UTL_D2A into a 29-character field and returns it without the surrounding
// blanks, for use inside error messages.
std::string number_text(double x) {
    rt::FixedText text(29);
    UTL_D2A(x, text);
    return std::string(text.trimmed());
}

// Gives the order of a matrix as text, for example "3 x 4" when NR = 3 and NC = 4.
std::string order_text(const CDMATRIX& a) { return std::to_string(a.NR) + " x " + std::to_string(a.NC); }

// Builds n fixed-length texts of the given length, for name columns sized by a count.
std::vector<rt::FixedText> texts(int n, std::size_t length) {
    return std::vector<rt::FixedText>(count_of(n), rt::FixedText(length));
}

// Counts that cannot belong to one regression would size the arrays wrongly.
void check_counts(const RunData& run) {
    const AnalysisData& d = run.data;
    // Passes only when NOBS >= 1, MPR >= 0 and 1 <= NPERD <= NPE <= NPS. For example NPERD = 3,
    // NPE = 5, NPS = 7 passes, but NPE = 2 with NPERD = 3 fails and the message lists all five
    // counts.
    if (d.NOBS >= 1 && d.MPR >= 0 && d.NPERD >= 1 && d.NPE >= d.NPERD && d.NPS >= d.NPE) return;
    stop_with_message(run, "ERROR: The counts in file " + root_file_name(run, SUMMARY_FILE) +
                               " do not belong to one regression: " + std::to_string(d.NPERD) +
                               " estimated parameters, " + std::to_string(d.NPE) + " originally estimated, " +
                               std::to_string(d.NPS) + " in all, " + std::to_string(d.NOBS) + " observations and " +
                               std::to_string(d.MPR) + " prior equations (TORVALE_ADV)");
}

// Values per row of the parameter tables fn._init and fn._paopt (name, value, log flag, PINC)
// and of the dependents' files fn._ws and fn._ww (two values, plot symbol, name).
constexpr int kParameterRowValues = 4;
// Both constants size the checks below: a file must hold its row count times four values.
constexpr int kDependentRowValues = 4;

// The files whose values the counts of fn._dm size: each must be able to hold that many
// values before anything is allocated for them.
void require_file_holds_count(const RunData& run, std::string_view file, std::uint64_t values,
                              const std::string& what) {
    // The message names the file and says what count of the summary file it was expected to hold.
    require_named_file_holds(root_file_name(run, file), values,
                             what + " that " + root_file_name(run, SUMMARY_FILE) + " announces", run.listing_unit);
}

void check_parameter_files(const RunData& run) {
    const AnalysisData& d = run.data;
    const std::string rows = "the rows of " + std::to_string(d.NPS) + " parameters";
    // With NPS = 10 each of the two parameter tables must hold at least 40 values.
    require_file_holds_count(run, INITIAL_VALUES_FILE, count_product(d.NPS, kParameterRowValues), rows);
    require_file_holds_count(run, OPTIMAL_VALUES_FILE, count_product(d.NPS, kParameterRowValues), rows);
}

void check_observation_files(const RunData& run) {
    const AnalysisData& d = run.data;
    const std::string rows = "the rows of " + std::to_string(d.NTOT) + " observations and prior items";
    // The row count is NTOT = NOBS + MPR; with NOBS = 20 and MPR = 2 each of the two files must
    // hold 88 values.
    require_file_holds_count(run, RESIDUALS_FILE, count_product(d.NTOT, kDependentRowValues), rows);
    require_file_holds_count(run, SIMULATED_VALUES_FILE, count_product(d.NTOT, kDependentRowValues), rows);
    // The covariance file at the non-optimal point holds a full NPE x NPE matrix, for example 25
    // values when NPE = 5.
    require_file_holds_count(run, INITIAL_COVARIANCE_FILE, count_product(d.NPE, d.NPE),
                             "the covariances of " + std::to_string(d.NPE) + " parameters");
    // Builds the description of a sensitivity file for the size message, such as the sensitivities
    // of 20 observations to 5 parameters.
    const auto sensitivities = [&](std::int64_t count, std::string_view what) {
        return "the sensitivities of " + std::to_string(count) + " " + std::string(what) + " to " +
               std::to_string(d.NPE) + " parameters";
    };
    require_file_holds_count(run, INITIAL_SENSITIVITIES_FILE, count_product(d.NPE, d.NOBS),
                             sensitivities(d.NOBS, "observations"));
    // The prior sensitivity file is checked only when there are prior equations, the same
    // condition under which read_sensitivities reads it.
    if (d.MPR > 0)
        require_file_holds_count(run, INITIAL_PRIOR_SENSITIVITIES_FILE, count_product(d.NPE, d.MPR),
                                 sensitivities(d.MPR, "prior items"));
}

void read_summary_and_parameters(RunData& run) {
    AnalysisData& d = run.data;
    DMSUMMARY dm;
    int idum = 0;
    // The first data-exchange file read: a wrong root name stops the run here.
    program_frame::write_open_error_if_missing(run, SUMMARY_FILE);
    // Only the counts MPR, NPE, NPERD, NPS, NOBS and the forward-difference flag go into the
    // analysis data; the other statistics, dm.CEV among them, stay in the local dm and are dropped
    // when this function returns.
    UTLQARMO_DX_READ_DM(idum, run.root_name.view(), dm.AICC, dm.BIC, dm.LNDETFIM, dm.HQ, dm.CONVERGE, dm.ITERP,
                        dm.KASHYAP, dm.MLOFD, dm.MLOFDP, dm.MODELLENGTH, dm.MODELMASS, dm.MODELNAME, dm.MODELTIME,
                        d.MPR, dm.NDINC, d.NPE, d.NPERD, d.NPS, d.NOBS, dm.RN2DEP, dm.RN2DEPPRI, dm.STDERR, dm.CEV,
                        run.listing_unit, &dm.LNDETFIMPRI, &dm.KASHYAPPRI, &d.forward_difference);
    // Checked before any count is used to size a file check or an allocation.
    check_counts(run);
    // Counted in 64 bits: the sum of two counts that each fit may not.
    const std::int64_t ntot = static_cast<std::int64_t>(d.NOBS) + d.MPR;
    // For example NOBS = 2,147,483,000 and MPR = 1,000 give a total above the largest int,
    // 2,147,483,647, and stop here instead of wrapping to a negative NTOT.
    if (ntot > std::numeric_limits<int>::max())
        stop_with_message(run, "ERROR: The counts in file " + root_file_name(run, SUMMARY_FILE) + " give " +
                                   std::to_string(ntot) + " observations and prior equations (" +
                                   std::to_string(d.NOBS) + " + " + std::to_string(d.MPR) +
                                   "), more than the program can hold (TORVALE_ADV)");
    d.NTOT = static_cast<int>(ntot);

    // Runs before the two PARTABLEs are sized by NPS.
    check_parameter_files(run);
    // Both tables are indexed alike, so compare_optimal_and_initial can pair row i of one with row
    // i of the other.
    d.initial = PARTABLE(count_of(d.NPS));
    d.optimal = PARTABLE(count_of(d.NPS));
    program_frame::write_open_error_if_missing(run, {INITIAL_SUMMARY_FILE, INITIAL_VALUES_FILE});
    // d.CEV is filled by this read and not by the summary read above, so the error variance
    // checked later comes from the initial summary file, which is the file its error message
    // names.
    UTLQARMO_DX_READ_INIT(d.NPS, 0, run.root_name.view(), d.CEV, d.initial.LN, d.initial.PARNAM, d.initial.PINC,
                          d.initial.PVAL);
    program_frame::write_open_error_if_missing(run, OPTIMAL_VALUES_FILE);
    UTLQARMO_DX_READ_PAOPT(d.NPS, run.root_name.view(), d.optimal.LN, d.optimal.PARNAM, d.optimal.PINC, d.optimal.PVAL);
}

// Stops when an adjustable parameter has the same value at the optimum and at the
// non-optimal point: the files of fn._init were not made where they should have been.
void compare_optimal_and_initial(const RunData& run) {
    const AnalysisData& d = run.data;
    bool matched = false;
    for (std::size_t i = 0; i < count_of(d.NPS); ++i) {
        // Only rows whose PINC is 1 or more and equal in both tables are compared; for example
        // PINC 0 at the optimum, or PINC 1 against 2, skips the row.
        if (d.optimal.PINC[i] < 1 || d.optimal.PINC[i] != d.initial.PINC[i]) continue;
        // Exact floating-point comparison: values that differ in any digit count as different.
        if (d.optimal.PVAL[i] != d.initial.PVAL[i]) continue;
        // The suggestion is written only once, before the first matching name.
        if (!matched) {
            rt::write(run.listing_unit, kSameValuesSuggestion);
            rt::write(rt::SCREEN, kSameValuesSuggestion);
            matched = true;
        }
        rt::write(rt::SCREEN, kSameValuesFor, d.optimal.PARNAM[i]);
        rt::write(run.listing_unit, kSameValuesFor, d.optimal.PARNAM[i]);
    }
    // The run stops only after the loop, so every matching parameter is listed in one run.
    if (!matched) return;
    rt::write(run.listing_unit, kSameValuesTermination);
    rt::write(rt::SCREEN, kSameValuesTermination);
    UTL_STOP(" SUGGESTION:    Review contents of fn.#torvaadv");
}

void write_run_summary(const RunData& run) {
    const AnalysisData& d = run.data;
    const Settings& s = run.settings;
    // The argument order must follow the fields of kRunSummary: counts, seed, the two variances,
    // then the seven flags.
    rt::write(run.listing_unit, kRunSummary, d.NPERD, d.NOBS, d.MPR, s.NSETS, s.SEED, d.CEV, s.ALTVAR, s.READ_ET,
              s.READ_COV, s.PRINT_PAR_VAR_COV_MATRIX, s.PRINT_SQRT_WT, s.PRINT_UNSCALED_SENS, s.PRINT_IRMATRIX,
              s.PRINT_SIMWGTRESIDUALS);
    if (d.forward_difference == "YES") rt::write(run.listing_unit, kForwardDifferenceWarning);
}

// The error variance scales the hat matrix and the simulated errors: it must make sense
// before anything is computed from it.
void check_variances_and_sets(const RunData& run) {
    const AnalysisData& d = run.data;
    const Settings& s = run.settings;
    // Tested before the positivity check so that a run which did not converge gets its own
    // message.
    if (d.CEV == DM_NOT_CONVERGED) UTL_STOP("CEV in _dm indicates the parameter estimation did not converge");
    // Written as a negated comparison so that a NaN, for which CEV > 0.0 is false, also stops the
    // run, as do 0 and negative values.
    if (!(d.CEV > 0.0))
        stop_with_message(run, "ERROR: The calculated error variance in file " +
                                   root_file_name(run, INITIAL_SUMMARY_FILE) + " is " + number_text(d.CEV) +
                                   "; it must be greater than 0, it divides the hat matrix (TORVALE_ADV)");
    // ALTVAR gives the error variance of the simulated sets: without sets it is not used.
    if (s.NSETS <= 0) return;
    if (s.ALTVAR < 0.0)
        stop_with_message(run, "ERROR: ALTVAR = " + number_text(s.ALTVAR) +
                                   " is negative; the theoretical error variance must be 0 or more (TORVALE_ADV)");
    // With ALTVAR = 0 the variance divides by NTOT - NPERD; for example NTOT = 5 and NPERD = 5
    // would divide by zero, so such counts must be given an ALTVAR above 0.
    if (s.ALTVAR == 0.0 && d.NTOT <= d.NPERD)
        stop_with_message(run,
                          "ERROR: With ALTVAR = 0 the error variance of the simulated sets is the sum of "
                          "squared weighted residuals divided by the number of observations and prior items "
                          "less the number of estimated parameters, " +
                              std::to_string(d.NTOT) + " - " + std::to_string(d.NPERD) +
                              "; give ALTVAR greater than 0 (TORVALE_ADV)");
    // NSETS = 0 or less means no simulation and passes; 2 or more passes; only exactly 1 is
    // refused.
    if (s.NSETS == 1)
        stop_with_message(run,
                          "ERROR: NSETS = 1: at least 2 sets are needed for their standard deviations and "
                          "confidence limits (0 or less simulates none) (TORVALE_ADV)");
}

// A matrix file or a sensitivity table of fn._init names min(NPE, 500) parameters in its
// first record, after `titles` quoted titles: a file of another parameter count would be read
// into the wrong places.
void check_parameter_columns(const RunData& run, std::string_view extension, int titles) {
    const std::string file = root_file_name(run, extension);
    // Counts the quoted names in the file's first record; the titles are among them and are
    // subtracted below.
    const int names = dx_quoted_names(file);
    if (names < 0) return;  // the reader stops on these with its own message
    // Tables wider than the block width name only the first block: with NPE = 700 the first record
    // must name 500 parameters, with NPE = 12 it must name 12.
    const int expected = std::min(run.data.NPE, kBlockWidth);
    // For a sensitivity file (titles = 2) with NPE = 12 the first record must hold 14 quoted
    // names.
    if (names - titles != expected)
        stop_with_message(run, "ERROR: File " + file + " names " + std::to_string(names - titles) +
                                   " parameters in its first record, not " + std::to_string(expected) + " (" +
                                   root_file_name(run, SUMMARY_FILE) + " gives " + std::to_string(run.data.NPE) +
                                   " originally estimated parameters) (TORVALE_ADV)");
}

// Sizes every array that the reads below fill; it relies on check_observation_files having already
// compared the counts with the files.
void allocate_arrays(AnalysisData& d) {
    const std::size_t ntot = count_of(d.NTOT);
    d.E.assign(ntot, 0.0);
    d.Y.assign(ntot, 0.0);
    d.weighted_observed.assign(ntot, 0.0);
    d.ET.assign(ntot, 0.0);
    d.names = texts(d.NTOT, OBSNAME_LENGTH);
    d.lower_names = texts(d.NTOT, OBSNAME_LENGTH);
    d.ordered_names = texts(d.NTOT, OBSNAME_LENGTH);
    d.plot_symbols.assign(ntot, 0);
    d.ordered_plot_symbols.assign(ntot, 0);
    d.covariance_names = texts(d.NPE, PARNAME_LENGTH);
    // The full covariance at the non-optimal point, NPE x NPE, from which select_parameters takes
    // V.
    d.full_covariance.assign(count_of(d.NPE) * count_of(d.NPE), 0.0);
    d.V.assign(count_of(d.NPERD) * count_of(d.NPERD), 0.0);
    d.kept_index.assign(count_of(d.NPERD), 0);
    // S holds NPERD x NTOT values: the sensitivity of estimated parameter k (0-based) for row i
    // sits at k + i * NPERD, so the parameters of one observation lie together.
    d.S.assign(count_of(d.NPERD) * ntot, 0.0);
}

void read_residuals(RunData& run) {
    AnalysisData& d = run.data;
    const std::string_view root = run.root_name.view();
    rt::write(run.listing_unit, kResidualsFrom, root_file_name(run, RESIDUALS_FILE));
    program_frame::write_open_error_if_missing(run, RESIDUALS_FILE);
    // The residual file is read first; both readers receive the same Y, plot symbol and name
    // arrays.
    DEP_UEV_DX_READ_WS(d.NTOT, root, d.Y, d.E, d.plot_symbols, d.names);
    rt::write(run.listing_unit, kSimulatedFrom, root_file_name(run, SIMULATED_VALUES_FILE));
    program_frame::write_open_error_if_missing(run, SIMULATED_VALUES_FILE);
    UTLQARMO_DX_READ_WW(d.NTOT, root, d.Y, d.weighted_observed, d.plot_symbols, d.names);
    // lower_names keeps a lowered copy of each name for the case-blind match in
    // read_mean_true_errors; the ordered copies start out in file order.
    for (std::size_t i = 0; i < count_of(d.NTOT); ++i) {
        UTL_CASE(d.names[i].view(), d.lower_names[i], -1);
        d.ordered_names[i] = d.names[i];
        d.ordered_plot_symbols[i] = d.plot_symbols[i];
    }
}

// A weight file must give both matrices, each of the order of its observations or priors.
void check_weights(const RunData& run, std::string_view extension, const CDMATRIX& w, const CDMATRIX& wsqrt,
                   int order) {
    // All four dimensions must equal the order; with order 10, a file giving 10 x 10 and 9 x 9
    // stops with both orders in the message.
    if (w.NR == order && w.NC == order && wsqrt.NR == order && wsqrt.NC == order) return;
    stop_with_message(run, "ERROR: File " + root_file_name(run, extension) +
                               " must hold the weight matrix and its square root, both of order " +
                               std::to_string(order) + "; it gives " + order_text(w) + " and " + order_text(wsqrt) +
                               " (TORVALE_ADV)");
}

void read_weights(RunData& run) {
    AnalysisData& d = run.data;
    const std::string_view root = run.root_name.view();
    // With prior equations both weight files are named in one message.
    rt::write(run.listing_unit, kWeightsFrom,
              d.MPR > 0 ? root_file_name(run, WEIGHTS_FILE) + " and " + std::string(PRIOR_WEIGHTS_FILE)
                        : root_file_name(run, WEIGHTS_FILE));
    // Both matrices are reset and initialised before reading, so a reader that cannot open its
    // file leaves them in this empty state.
    d.WT = CDMATRIX{};
    d.WTSQRT = CDMATRIX{};
    TYP_INIT_CDMATRIX(d.WT);
    TYP_INIT_CDMATRIX(d.WTSQRT);
    // The messages of the matrix reader go to the listing; the frame names the file. A file the
    // reader cannot open leaves its warning in the listing, and the matrices as they were: the
    // run stops there, with the file and the cause on the screen as well.
    const auto read_file = [&run, root](std::string_view file, CDMATRIX& w, CDMATRIX& wsqrt) {
        const std::string name = root_file_name(run, file);
        const program_frame::ReadingFile reading(run, name);
        // The reader gets the root name and the file's extension and fills both the weight matrix
        // and its square root.
        UTL_DX_READ_WT(run.listing_unit, root, program_frame::dx_extension(file), w, wsqrt);
        // The open failure is queried after the reader returns, since the reader itself only warns
        // in the listing.
        if (const std::string cause = program_frame::open_failure(name); !cause.empty())
            stop_with_message(run, "ERROR: Unable to open file " + name + ": " + cause + " (TORVALE_ADV)");
    };
    if (d.MPR > 0) {
        // With prior equations the observation and prior weights are read into four temporaries,
        // each checked against its own order before UTL_COMBINESQMATRIX builds d.WT and d.WTSQRT
        // from them.
        CDMATRIX w_obs, wsqrt_obs, w_pri, wsqrt_pri;
        for (CDMATRIX* m : {&w_obs, &wsqrt_obs, &w_pri, &wsqrt_pri}) TYP_INIT_CDMATRIX(*m);
        read_file(WEIGHTS_FILE, w_obs, wsqrt_obs);
        check_weights(run, WEIGHTS_FILE, w_obs, wsqrt_obs, d.NOBS);
        read_file(PRIOR_WEIGHTS_FILE, w_pri, wsqrt_pri);
        check_weights(run, PRIOR_WEIGHTS_FILE, w_pri, wsqrt_pri, d.MPR);
        UTL_COMBINESQMATRIX(w_obs, w_pri, d.WT);
        UTL_COMBINESQMATRIX(wsqrt_obs, wsqrt_pri, d.WTSQRT);
        // The temporaries are freed once their contents have been combined.
        for (CDMATRIX* m : {&w_obs, &wsqrt_obs, &w_pri, &wsqrt_pri}) TYP_FREE_CDMATRIX(*m);
    } else {
        read_file(WEIGHTS_FILE, d.WT, d.WTSQRT);
        check_weights(run, WEIGHTS_FILE, d.WT, d.WTSQRT, d.NOBS);
    }
    if (run.settings.PRINT_SQRT_WT) {
        rt::write(run.listing_unit, kWeightsHeading);
        // Rows and columns are both labelled with the observation and prior names.
        UTL_WRITE_CDM(d.WTSQRT, 1, run.listing_unit, true, std::span<const rt::FixedText>(d.names),
                      std::span<const rt::FixedText>(d.names));
    } else {
        rt::write(run.listing_unit, kWeightsNotPrinted);
    }
}

// The sensitivity tables at the non-optimal point, with their names and plot symbols.
struct SensitivityFiles {
    // parameter_names is passed to both reads, so the observation and prior files share one list
    // of parameter names.
    std::vector<rt::FixedText> obs_names, pri_names, parameter_names;
    std::vector<int> obs_symbols, pri_symbols;
    std::vector<double> obs, pri;  // NPE x NOBS and NPE x MPR, parameter-major
};

SensitivityFiles read_sensitivities(const RunData& run) {
    const AnalysisData& d = run.data;
    rt::write(run.listing_unit, kSensitivitiesFrom, root_file_name(run, INITIAL_SENSITIVITIES_FILE));
    SensitivityFiles f;
    f.obs_names = texts(d.NOBS, OBSNAME_LENGTH);
    f.pri_names = texts(d.MPR, OBSNAME_LENGTH);
    f.parameter_names = texts(d.NPE, PARNAME_LENGTH);
    f.obs_symbols.assign(count_of(d.NOBS), 0);
    f.pri_symbols.assign(count_of(d.MPR), 0);
    // Parameter-major as noted below: the sensitivity of parameter p (0-based) for observation i
    // is at p + i * NPE.
    f.obs.assign(count_of(d.NPE) * count_of(d.NOBS), 0.0);
    f.pri.assign(count_of(d.NPE) * count_of(d.MPR), 0.0);
    // Each sensitivity table carries two quoted titles ahead of its parameter names in the first
    // record.
    check_parameter_columns(run, INITIAL_SENSITIVITIES_FILE, 2);
    if (d.MPR > 0) check_parameter_columns(run, INITIAL_PRIOR_SENSITIVITIES_FILE, 2);
    program_frame::write_open_error_if_missing(run, INITIAL_SENSITIVITIES_FILE);
    // Read under init_root, the root of the files at the non-optimal point, not under the run's
    // root name.
    SEN_UEV_DX_READ_SU(d.NOBS, d.NPE, f.obs_names, run.init_root.view(), f.parameter_names, f.obs_symbols, f.obs,
                       program_frame::dx_extension(INITIAL_SENSITIVITIES_FILE));
    if (d.MPR > 0) {
        program_frame::write_open_error_if_missing(run, INITIAL_PRIOR_SENSITIVITIES_FILE);
        SEN_UEV_DX_READ_SU(d.MPR, d.NPE, f.pri_names, run.init_root.view(), f.parameter_names, f.pri_symbols, f.pri,
                           program_frame::dx_extension(INITIAL_PRIOR_SENSITIVITIES_FILE));
    }
    return f;
}

// Row k of S := sensitivity row j (1-based) of the files, observations then priors.
void take_sensitivity_row(AnalysisData& d, const SensitivityFiles& f, int k, int j) {
    // Example with NPE = 5, NPERD = 3, NOBS = 4, MPR = 1, k = 2, j = 4: S[1 + i * 3] = obs[3 + i *
    // 5] for i = 0 to 3, then S[1 + 4 * 3] = pri[3].
    const std::size_t npe = count_of(d.NPE), nperd = count_of(d.NPERD), nobs = count_of(d.NOBS);
    for (std::size_t i = 0; i < nobs; ++i) d.S[at(k) + i * nperd] = f.obs[at(j) + i * npe];
    for (std::size_t i = 0; i < count_of(d.MPR); ++i) d.S[at(k) + (nobs + i) * nperd] = f.pri[at(j) + i * npe];
}

// The estimated parameters among those of the sensitivity files: S, V and their index.
void select_parameters(RunData& run, const SensitivityFiles& f) {
    AnalysisData& d = run.data;
    int with_columns = 0, adjustable = 0;
    // A PINC of 0 or more marks a parameter with a sensitivity column; above 0 marks one that is
    // adjusted.
    for (int pinc : d.optimal.PINC) {
        if (pinc >= 0) ++with_columns;
        if (pinc > 0) ++adjustable;
    }
    // Selection is needed only when some parameters in the tables are not estimated.
    const bool select = d.NPS > d.NPERD;
    // When selecting, the adjustable count must equal NPERD and the columns must fit in NPE;
    // without selection NPE must equal NPERD, as every column is then kept.
    if ((select && (adjustable != d.NPERD || with_columns > d.NPE)) || (!select && d.NPE != d.NPERD))
        stop_with_message(run, "ERROR: The parameters of file " + root_file_name(run, OPTIMAL_VALUES_FILE) + " (" +
                                   std::to_string(adjustable) + " adjustable, " + std::to_string(with_columns) +
                                   " with sensitivities) do not match the counts of file " +
                                   root_file_name(run, SUMMARY_FILE) + " (" + std::to_string(d.NPERD) +
                                   " estimated parameters, " + std::to_string(d.NPE) +
                                   " columns of sensitivities) (TORVALE_ADV)");
    if (select) {
        int j = 0, k = 0;
        // j counts the columns and k the estimated parameters. With PINC = {1, -1, 0, 2}: the
        // first row gives j = 1, k = 1; -1 has no column; 0 gives j = 2 but is not kept; 2 gives j
        // = 3, k = 2, so kept_index = {1, 3}.
        for (int pinc : d.optimal.PINC) {
            if (pinc >= 0) ++j;
            if (pinc > 0) {
                ++k;
                d.kept_index[at(k)] = j;
                take_sensitivity_row(d, f, k, j);
            }
        }
    } else {
        // Without selection column k of the files is estimated parameter k.
        for (int k = 1; k <= d.NPERD; ++k) {
            d.kept_index[at(k)] = k;
            take_sensitivity_row(d, f, k, k);
        }
    }
    const std::size_t nperd = count_of(d.NPERD), npe = count_of(d.NPE);
    // V is the submatrix of full_covariance at the kept rows and columns, both stored with the row
    // index fastest. With kept_index = {1, 3} and NPE = 3, V[0 + 1 * 2] takes full_covariance[0 +
    // 2 * 3], the entry of parameters 1 and 3.
    for (std::size_t l = 0; l < nperd; ++l)
        for (std::size_t k = 0; k < nperd; ++k)
            d.V[k + l * nperd] = d.full_covariance[at(d.kept_index[k]) + at(d.kept_index[l]) * npe];

    // Names and plot symbols are now those of the sensitivity files, observations first and then
    // priors in the NOBS positions after them.
    for (std::size_t i = 0; i < count_of(d.NOBS); ++i) {
        d.names[i] = f.obs_names[i];
        d.plot_symbols[i] = f.obs_symbols[i];
    }
    for (std::size_t i = 0; i < count_of(d.MPR); ++i) {
        d.names[count_of(d.NOBS) + i] = f.pri_names[i];
        d.plot_symbols[count_of(d.NOBS) + i] = f.pri_symbols[i];
    }
}

// Both prints label the parameters with the names of the kept parameters in fn._init._mv.
void print_covariance_and_sensitivities(const RunData& run) {
    const AnalysisData& d = run.data;
    std::vector<rt::FixedText> parameter_names;
    // The sensitivity print needs the names of the kept parameters in order; the covariance print
    // gets all names with kept_index instead.
    for (const int j : d.kept_index) parameter_names.push_back(d.covariance_names[at(j)]);
    if (run.settings.PRINT_PAR_VAR_COV_MATRIX) {
        rt::write(run.listing_unit, kCovarianceHeading);
        // Prints V using kept_index to pick the labels from the full NPE names.
        UTL_WRITEMATRIX_SELECT(run.listing_unit, kCovariancePrintCode, d.NPERD, d.NPE, d.V, d.kept_index,
                               d.covariance_names);
    } else {
        rt::write(run.listing_unit, kCovarianceNotPrinted);
    }
    if (run.settings.PRINT_UNSCALED_SENS) {
        rt::write(run.listing_unit, kSensitivitiesHeading);
        WRITE_NAMED_MATRIX(d.NTOT, d.NPERD, run.listing_unit, d.names, parameter_names, d.S);
    } else {
        rt::write(run.listing_unit, kSensitivitiesNotPrinted);
    }
}

// ET by name from the rows of MEAN_TRUE_ERROR; every observation and prior item needs its row.
void read_mean_true_errors(RunData& run) {
    AnalysisData& d = run.data;
    // The block has two columns: the name of the observation or prior item and its mean true
    // error.
    const std::array<rt::FixedText, 2> columns = {rt::FixedText(KEYWORD_LENGTH, "MTENAME"),
                                                  rt::FixedText(KEYWORD_LENGTH, "MTEVALUE")};
    const program_frame::ReadingFile reading(run, root_file_name(run, CONTROL_FILE));
    note_required_block_behind(run, "MEAN_TRUE_ERROR", "it must come after TORVALE_ADV_CONTROL_DATA.");
    int nentries = 0;
    // Reads the block from the control file into the list headed by mean_true_error_head, counting
    // its rows in nentries.
    UTL_READBLOCK(2, "MEAN_TRUE_ERROR", columns, run.control_unit, run.listing_unit, "*", true,
                  run.mean_true_error_head, run.control_tail, nentries);
    const std::size_t ntot = count_of(d.NTOT);
    std::vector<rt::FixedText> row_names = texts(d.NTOT, OBSNAME_LENGTH);
    std::vector<double> row_values(ntot, 0.0);
    // With no rows the names stay as built and the values stay at 0.
    if (nentries >= 1) {
        int nerr = 0, nleft = 0;
        // Both filters add their faults to the same nerr and fill at most NTOT rows.
        UTL_FILTERLIST_C(run.mean_true_error_head, run.listing_unit, "MTENAME", d.NTOT, nerr, row_names, nleft);
        UTL_FILTERLIST_D(run.mean_true_error_head, run.listing_unit, "MTEVALUE", d.NTOT, nerr, row_values, nleft);
        if (nerr > 0) {
            // The errors themselves are in the listing alone: the count goes to the screen
            // first, so that the listing is written last and the stop points to it.
            rt::write(rt::SCREEN, kMeanTrueErrorCount, nerr);
            rt::write(run.listing_unit, kMeanTrueErrorCount, nerr);
            UTL_STOP();
        }
    }
    // The first observation or prior item of each lower-case name (trailing blanks do not count).
    std::unordered_map<std::string_view, std::size_t> first_of;
    first_of.reserve(ntot);
    // emplace keeps the first index of a key, so of two items with the same lowered name only the
    // earlier can receive a value. The keys view the texts of d.lower_names, which must not change
    // while the map is in use.
    for (std::size_t i = 0; i < ntot; ++i) first_of.emplace(rt::trim_right(d.lower_names[i].view()), i);
    std::vector<bool> given(ntot, false);
    rt::FixedText lower(OBSNAME_LENGTH);
    // Each row name is lowered the same way as the observation names, so the match ignores case
    // and trailing blanks; a name that matches nothing stops the run.
    for (std::size_t a = 0; a < ntot; ++a) {
        UTL_CASE(row_names[a].view(), lower, -1);
        const auto found = first_of.find(rt::trim_right(lower.view()));
        if (found == first_of.end()) UTL_STOP("MTENAM DOES NOT MATCH OBSERVATION NAME IN _WS FILE");
        const std::size_t i = found->second;
        // A name given in two rows writes the same position twice, the later value winning, and
        // leaves another item without a value for the check below.
        d.ET[i] = row_values[a];
        given[i] = true;
    }
    // The first item in file order without a value is reported, by its name as read and not
    // lowered.
    const auto missing = std::find(given.begin(), given.end(), false);
    if (missing != given.end())
        stop_with_message(run, "ERROR: Block MEAN_TRUE_ERROR gives no mean true error for \"" +
                                   std::string(d.names[static_cast<std::size_t>(missing - given.begin())].trimmed()) +
                                   "\": every observation and prior item needs one row (is a name given twice?) "
                                   "(TORVALE_ADV)");
}

// VOBS from the one matrix file of MATRIX_FILES, its square root and, when that is dense,
// the full copy F.
void read_error_covariance(RunData& run) {
    AnalysisData& d = run.data;
    // Both matrices are reset and initialised before the block is read, so nothing is kept from an
    // earlier matrix.
    d.VOBS = CDMATRIX{};
    d.VOBS_SQRT = CDMATRIX{};
    TYP_INIT_CDMATRIX(d.VOBS);
    TYP_INIT_CDMATRIX(d.VOBS_SQRT);
    rt::FixedText file(rt::FILE_NAME_LENGTH);
    {
        const program_frame::ReadingFile reading(run, root_file_name(run, CONTROL_FILE));
        note_required_block_behind(run, "MATRIX_FILES",
                                   run.settings.READ_ET
                                       ? "it must come after TORVALE_ADV_CONTROL_DATA and MEAN_TRUE_ERROR."
                                       : "it must come after TORVALE_ADV_CONTROL_DATA.");
        int nentries = 0;
        UTL_READBLOCK(0, "MATRIX_FILES", std::span<const rt::FixedText>(), run.control_unit, run.listing_unit,
                      "MATRIXFILE", true, run.matrix_files_head, run.control_tail, nentries);
        // The block must hold exactly one MATRIXFILE entry: none and two or more each stop with
        // their own message.
        if (nentries == 0) UTL_STOP("CANNOT FIND V matrix in file");
        if (nentries >= 2) UTL_STOP("ONLY ONE MATRIX FILES CAN BE READ");
        int ierr = 0;
        UTL_FILTER_C(ierr, run.matrix_files_head, run.listing_unit, "MATRIXFILE", file);
    }
    const std::string name(file.trimmed());
    d.error_covariance_file = name;
    // A free unit is sought between FIRST_UNIT and LAST_UNIT, and a file that cannot be opened is
    // reported as named in the control file.
    const int unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    if (rt::open(unit, rt::named_file(file.view(), rt::OpenStatus::Old, rt::Action::Read)) != 0)
        program_frame::stop_open_error(run, file.view(), program_frame::NamedBy::ControlFile);
    {
        const program_frame::ReadingFile reading(run, name);
        UTL_READMATRIX_CDM(unit, run.listing_unit, d.VOBS);
    }

    // The matrix must be NTOT x NTOT: for example NOBS = 20 and MPR = 2 need a 22 x 22 matrix.
    if (d.VOBS.NR != d.NTOT || d.VOBS.NC != d.NTOT)
        stop_with_message(run, "ERROR: The observation-error covariance matrix in file " + name + " is " +
                                   order_text(d.VOBS) + "; it must be " + std::to_string(d.NTOT) + " x " +
                                   std::to_string(d.NTOT) +
                                   ", one row and column per observation and prior item "
                                   "(TORVALE_ADV)");
    // The fault gives either a pair of mirrored entries that differ, both printed, or an entry
    // that is not a finite number.
    if (const std::optional<MatrixFault> fault = decomposition_input_fault(d.VOBS)) {
        const std::string at_entry = "row " + std::to_string(fault->row) + ", column " + std::to_string(fault->col);
        stop_with_message(
            run, "ERROR: The observation-error covariance matrix in file " + name +
                     (fault->finite ? " is not symmetric: " + at_entry + " holds " + number_text(fault->value) +
                                          " but row " + std::to_string(fault->col) + ", column " +
                                          std::to_string(fault->row) + " holds " + number_text(fault->mirror)
                                    : " holds a value that is not a finite number at " + at_entry) +
                     " (TORVALE_ADV)");
    }
    // The first decomposition inverts VOBS, the second inverts it back and leaves its square
    // root in VOBS_SQRT.
    for (int pass = 1; pass <= 2; ++pass) {
        int ifail = 0;
        double lndet = 0.0;
        // A failure in either pass stops the run, since no square root can then be formed.
        UTL_SVD(ifail, d.VOBS, d.VOBS_SQRT, lndet);
        if (ifail != 0)
            stop_with_message(run, "ERROR: The observation-error covariance matrix in file " + name +
                                       " is not positive definite: it has no square root (TORVALE_ADV)");
    }
    const std::size_t ntot = count_of(d.NTOT);
    // The stored-entry count decides: with NTOT = 100 the limit is 2,500, so a diagonal matrix
    // (100 entries) stays sparse while 2,600 stored entries give the full copy F.
    d.full_error_factor =
        static_cast<double>(d.VOBS_SQRT.NNZ) > kFullFactorShare * static_cast<double>(ntot) * static_cast<double>(ntot);
    if (!d.full_error_factor) return;  // G is formed from the stored entries alone
    // F holds NTOT x NTOT values; the allocation is reported against the matrix file when it
    // cannot be made.
    allocate_for_file(d.F, count_product(d.NTOT, d.NTOT), name, run.listing_unit);
    // F is zeroed in ranges of 256 columns of NTOT values each before the stored entries are
    // copied in, so entries that are not stored read as 0.
    for_each_range(ntot, 256, [&](std::size_t j0, std::size_t j1) {
        std::fill(d.F.begin() + static_cast<std::ptrdiff_t>(j0 * ntot),
                  d.F.begin() + static_cast<std::ptrdiff_t>(j1 * ntot), 0.0);
    });
    UTL_CDMATRIX2ARR_D(d.F, d.VOBS_SQRT);
}

}  // namespace

// The order of steps carries the data: the counts come first and size everything; the covariance
// file fills full_covariance before select_parameters builds V from it; read_residuals fills
// lower_names before the mean true errors are matched; the control file is closed only after both
// optional blocks have been read from it.
void assemble_input(RunData& run) {
    AnalysisData& d = run.data;
    read_summary_and_parameters(run);
    compare_optimal_and_initial(run);
    write_run_summary(run);
    check_variances_and_sets(run);
    check_observation_files(run);
    allocate_arrays(d);
    read_residuals(run);
    // The covariance file carries no titles before its parameter names.
    check_parameter_columns(run, INITIAL_COVARIANCE_FILE, 0);
    program_frame::write_open_error_if_missing(run, INITIAL_COVARIANCE_FILE);
    {
        // The reader's messages name the file by its extension alone, which is fn._mv's.
        const program_frame::ReadingFile reading(run, root_file_name(run, INITIAL_COVARIANCE_FILE),
                                                 program_frame::ReadingFile::Naming::Always);
        // Reads the parameter names and the full NPE x NPE covariance from the files at the
        // non-optimal point.
        UTL_DX_READ_MCMV(program_frame::dx_extension(INITIAL_COVARIANCE_FILE), d.NPE, run.init_root.view(),
                         d.covariance_names, d.full_covariance);
    }
    read_weights(run);
    {
        // The sensitivity tables live only in this scope and are released once S, V and kept_index
        // have been taken from them.
        const SensitivityFiles files = read_sensitivities(run);
        select_parameters(run, files);
    }
    print_covariance_and_sensitivities(run);
    if (run.settings.READ_ET) read_mean_true_errors(run);
    if (run.settings.READ_COV) read_error_covariance(run);
    // Closed only when a control file was opened, after both blocks that read from it.
    if (run.control_file) rt::close(run.control_unit);
}

}  // namespace torvale_adv
