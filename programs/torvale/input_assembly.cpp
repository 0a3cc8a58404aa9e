// TORVALE's input assembly: the counts and the error variance of fn._dm, the random-number
// files, the run summary and its checks, the weighted residuals of fn._w, the parameter
// covariance of fn._mv, the weights of fn._wt and fn._wtpri, the inclusion codes of
// fn._paopt and the sensitivities of fn._su and fn._supri.
//
// The counts of fn._dm size every array, so every file is checked against them before it is
// read into them: a file that disagrees stops the run with a message that names it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/covariance.h"
#include "matrices/dx_matrices.h"
#include "matrices/matrix_files.h"
#include "matrices/printers.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale/torvale.h"
#include "utilities/file_counts.h"
#include "utilities/keylists.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/numtext.h"
#include "utilities/run_services.h"

namespace torvale {

namespace {

constexpr std::string_view kRunSummary =
    "(/,/,' NUMBER OF ESTIMATED PARAMETERS.............. ',I6,/,' NUMBER OF OBSERVATIONS ..................... ',I6,/,"
    "' NUMBER OF PRIOR EQUATIONS................... ',I6,/,' NUMBER OF SETS OF RANDOM NUMBERS ........... ',I6,/,"
    "' NUMBER FOR RANDOM NUMBER GENERATOR ......... ',I11,/,' CALCULATED ERROR VARIANCE .................. ',G13.6)";

constexpr std::string_view kTooManyObservations =
    "(/,17X,' *** TORVALE CANNOT BE PERFORMED *** ',/,17X,'    THE NUMBER OF OBSERVATIONS IS TOO LARGE   ',/,17X,"
    "'                 TERMINATING                  ')";

// Columns of a table written in blocks: the first record names at most this many.
constexpr int kBlockWidth = 500;

std::string number_text(double value) {
    rt::FixedText text(29);
    UTL_D2A(value, text);
    return std::string(text.trimmed());
}

// A table written in blocks of at most 500 columns names min(ncol, 500) columns in its first
// record, each in double quotes, after `titles` quoted titles. `source` says where ncol
// comes from.
void check_table_columns(const RunData& run, const std::string& file, int titles, int ncol, const std::string& source) {
    const int names = dx_quoted_names(file);
    if (names < 0) return;  // the reader stops on these with its own message
    const int found = names - titles;
    const int expected = std::min(ncol, kBlockWidth);
    if (found != expected)
        stop_with_error(run, "File " + file + " names " + std::to_string(found) +
                                 " parameters in its first record, not " + std::to_string(expected) + " (" + source +
                                 ": " + std::to_string(ncol) + ")");
}

void read_summary(RunData& run) {
    Analysis& a = run.analysis;
    int idum = 0, original_npe = 0, ndinc = 0, iterp = 0;
    double aicc = 0, bic = 0, lndetfim = 0, hq = 0, kashyap = 0, mlofd = 0, mlofdp = 0, rn2dep = 0, rn2deppri = 0,
           stderr_value = 0, lndetfimpri = 0, kashyappri = 0;
    rt::FixedText converge(DM_FLAG_LENGTH), length(DM_TEXT_LENGTH), mass(DM_TEXT_LENGTH), name(DM_TEXT_LENGTH),
        time(DM_TEXT_LENGTH);
    // NPE is item 5, the number of estimated parameters (the reader's NPERD). Items 24 and 25
    // are read as well; nothing uses them, nor the original number of item 6.
    program_frame::write_open_error_if_missing(run, SUMMARY_FILE);
    UTLQARMO_DX_READ_DM(idum, run.root_name.view(), aicc, bic, lndetfim, hq, converge, iterp, kashyap, mlofd, mlofdp,
                        length, mass, name, time, a.MPR, ndinc, original_npe, a.NPE, a.NPS, a.NOBS, rn2dep, rn2deppri,
                        stderr_value, a.CEV, run.listing_unit, &lndetfimpri, &kashyappri);
}

// The counts must make sense before they size anything.
void check_counts(const RunData& run) {
    const Analysis& a = run.analysis;
    if (a.NPE < 1 || a.NOBS < 1 || a.MPR < 0 || a.NPS < a.NPE)
        stop_with_error(run, "File " + root_file_name(run, SUMMARY_FILE) + " gives " + std::to_string(a.NPE) +
                                 " estimated parameters, " + std::to_string(a.NPS) + " parameters in all, " +
                                 std::to_string(a.NOBS) + " observations and " + std::to_string(a.MPR) +
                                 " prior equations; at least one estimated parameter and one observation are needed, "
                                 "and no more estimated parameters than parameters");
}

// Values per row of fn._paopt: name, value, log flag, PINC.
constexpr int kParameterRowValues = 4;

// The counts of fn._dm size arrays for the values of other files: such an array is allocated
// only when that file is about to be read and can hold that many values.
void require_file_holds_count(const RunData& run, std::string_view extension, std::uint64_t values,
                              const std::string& what) {
    require_named_file_holds(root_file_name(run, extension), values,
                             what + " that " + root_file_name(run, SUMMARY_FILE) + " announces", run.listing_unit);
}

template <class T>
void allocate(const RunData& run, std::vector<T>& array, std::uint64_t size, std::string_view extension,
              const T& value) {
    allocate_for_file(array, size, root_file_name(run, extension), run.listing_unit, value);
}

void allocate_arrays(RunData& run) {
    Analysis& a = run.analysis;
    const auto n = static_cast<std::uint64_t>(a.NTOT);
    allocate(run, a.weighted_residuals, n, RESIDUALS_FILE, 0.0);
    allocate(run, a.names, n, RESIDUALS_FILE, rt::FixedText(OBSNAME_LENGTH));
    allocate(run, a.plot_symbols, n, RESIDUALS_FILE, 0);
    allocate(run, a.cooks_d, n, RESIDUALS_FILE, 0.0);
    allocate(run, a.normal_scores, n, RESIDUALS_FILE, 0.0);
}

// fn._w: a heading record, then per row a weighted residual, a plot symbol and a name, read
// free-form; blank records are passed over. The file must hold NTOT rows, and no more than
// the program can take.
void read_weighted_residuals(RunData& run) {
    Analysis& a = run.analysis;
    const int unit = run.residual_unit;
    const std::string file = root_file_name(run, RESIDUALS_FILE);
    std::string record;
    int line = 0;
    int rows = 0;
    // The next record: 0, or IOSTAT_END at the end of the file. A read that fails for another
    // cause (a line longer than a unit reads) stops the run, naming the file, the line and why.
    auto next = [&] { return utl::read_whole_line(unit, 0, record, "TORVALE"); };
    auto short_file = [&] {
        stop_with_error(
            run, utl::file_ends_early(file, rows, "weighted residuals", a.NTOT, "observations and prior equations"));
    };
    if (next() != 0) short_file();
    ++line;
    // The names and plot symbols stand until those of the sensitivity files replace them.
    while (rows < a.NTOT) {
        if (next() != 0) short_file();
        ++line;
        if (rt::is_blank(record)) continue;
        const auto i = static_cast<std::size_t>(rows);
        if (rt::try_read_list_row(std::string_view(record), a.weighted_residuals[i], a.plot_symbols[i], a.names[i]) !=
            0)
            stop_with_error(run, "Line " + std::to_string(line) + " of file " + file +
                                     " does not hold a weighted residual, a plot symbol and a name");
        ++rows;
    }
    // Rows after the last one needed are not read, only counted.
    while (rows <= MAX_OBSERVATIONS && next() == 0)
        if (!rt::is_blank(record)) ++rows;
    if (rows > MAX_OBSERVATIONS)
        stop_with_error(run, "File " + file + " holds more than " + std::to_string(MAX_OBSERVATIONS) +
                                 " rows of weighted residuals");
    rt::close(unit);
}

void read_parameter_covariance(RunData& run) {
    Analysis& a = run.analysis;
    check_table_columns(run, root_file_name(run, COVARIANCE_FILE), 0, a.NPE,
                        "estimated parameters in " + root_file_name(run, SUMMARY_FILE));
    const auto p = static_cast<std::uint64_t>(a.NPE);
    require_file_holds_count(run, COVARIANCE_FILE, p * p,
                             "the covariances of " + std::to_string(a.NPE) + " estimated parameters");
    allocate(run, a.parameter_names, p, COVARIANCE_FILE, rt::FixedText(PARNAME_LENGTH));
    allocate(run, a.V, p * p, COVARIANCE_FILE, 0.0);
    program_frame::write_open_error_if_missing(run, COVARIANCE_FILE);
    UTL_DX_READ_MCMV(program_frame::dx_extension(COVARIANCE_FILE), a.NPE, run.root_name.view(), a.parameter_names, a.V);
    if (run.settings.PRINT_PAR_VAR_COV_MATRIX) {
        rt::write(run.listing_unit, "(/,' COVARIANCE MATRIX FOR ESTIMATED PARAMETERS')");
        std::vector<int> index(static_cast<std::size_t>(a.NPE));
        for (int j = 0; j < a.NPE; ++j) index[static_cast<std::size_t>(j)] = j + 1;
        UTL_WRITEMATRIX_SELECT(run.listing_unit, 6, a.NPE, a.NPE, a.V, index, a.parameter_names);
    } else {
        rt::write(run.listing_unit,
                  "(/,'  Default, or .tv File indicated NOT to print',/,11X,"
                  "'COVARIANCE MATRIX FOR ESTIMATED PARAMETERS')");
    }
}

// A weight file holds the weight matrix and its square root, both of order `order`.
void check_weights(const RunData& run, std::string_view extension, const CDMATRIX& w, const CDMATRIX& sqrt_w, int order,
                   std::string_view rows) {
    auto sized = [order](const CDMATRIX& m) { return m.NR == order && m.NC == order; };
    if (sized(w) && sized(sqrt_w)) return;
    stop_with_error(run, "File " + root_file_name(run, extension) +
                             " must hold the weight matrix and its square root, each " + std::to_string(order) + " x " +
                             std::to_string(order) + " for the " + std::to_string(order) + " " + std::string(rows) +
                             " of " + root_file_name(run, SUMMARY_FILE) + "; read " + std::to_string(w.NR) + " x " +
                             std::to_string(w.NC) + " and " + std::to_string(sqrt_w.NR) + " x " +
                             std::to_string(sqrt_w.NC));
}

void read_weights(RunData& run) {
    Analysis& a = run.analysis;
    const std::string shown = a.MPR == 0
                                  ? root_file_name(run, WEIGHTS_FILE)
                                  : root_file_name(run, WEIGHTS_FILE) + " and " + std::string(PRIOR_WEIGHTS_FILE);
    rt::write(run.listing_unit, "(/,1X,'WEIGHT MATRIX FOR OBSERVATIONS WILL BE READ FROM ','FILE: ',/,20X,A)", shown);
    TYP_INIT_CDMATRIX(a.W);
    TYP_INIT_CDMATRIX(a.sqrt_W);
    // The messages of the matrix reader go to the listing; the frame names the file. A file the
    // reader cannot open leaves its warning in the listing, and the matrices as they were: the
    // run stops there, with the file and the cause on the screen as well.
    const auto read_file = [&run](std::string_view file, CDMATRIX& w, CDMATRIX& sqrt_w) {
        const std::string name = root_file_name(run, file);
        const program_frame::ReadingFile reading(run, name);
        UTL_DX_READ_WT(run.listing_unit, run.root_name.view(), program_frame::dx_extension(file), w, sqrt_w);
        if (const std::string cause = program_frame::open_failure(name); !cause.empty())
            stop_with_error(run, "Unable to open file " + name + ": " + cause);
    };
    if (a.MPR == 0) {
        read_file(WEIGHTS_FILE, a.W, a.sqrt_W);
        check_weights(run, WEIGHTS_FILE, a.W, a.sqrt_W, a.NOBS, "observations");
    } else {
        CDMATRIX w_obs, sqrt_obs, w_pri, sqrt_pri;
        for (CDMATRIX* m : {&w_obs, &sqrt_obs, &w_pri, &sqrt_pri}) TYP_INIT_CDMATRIX(*m);
        read_file(WEIGHTS_FILE, w_obs, sqrt_obs);
        check_weights(run, WEIGHTS_FILE, w_obs, sqrt_obs, a.NOBS, "observations");
        read_file(PRIOR_WEIGHTS_FILE, w_pri, sqrt_pri);
        check_weights(run, PRIOR_WEIGHTS_FILE, w_pri, sqrt_pri, a.MPR, "prior equations");
        UTL_COMBINESQMATRIX(w_obs, w_pri, a.W);
        UTL_COMBINESQMATRIX(sqrt_obs, sqrt_pri, a.sqrt_W);
        for (CDMATRIX* m : {&w_obs, &sqrt_obs, &w_pri, &sqrt_pri}) TYP_FREE_CDMATRIX(*m);
    }
}

void print_square_root_of_weights(RunData& run) {
    const Analysis& a = run.analysis;
    if (run.settings.PRINT_SQRT_WT) {
        UTL_WRITE_CDM(a.sqrt_W, 1, run.listing_unit, true, std::span<const rt::FixedText>(a.names),
                      std::span<const rt::FixedText>(a.names));
    } else {
        rt::write(run.listing_unit,
                  "(/,'  Default, or .tv File indicated NOT to print',/,11X,'SQUARE ROOT OF FULL WEIGHT MATRIX,',/,"
                  "11X,'IT CAN BE FOUND IN _WT',/)");
    }
}

void check_error_variance(const RunData& run) {
    const double cev = run.analysis.CEV;
    if (cev == DM_NOT_CONVERGED) UTL_STOP("Failed based on _dm: Linearity=yes requires a converged regression");
    // Leverages, studentised residuals and the random numbers all divide by it.
    if (!(cev > 0.0) || !std::isfinite(cev))
        stop_with_error(run, "The calculated error variance of file " + root_file_name(run, SUMMARY_FILE) + " is " +
                                 number_text(cev) + "; the analysis needs a positive value");
}

// fn._su (and fn._supri) into `sens` (NSU x rows) with the names and plot symbols of the
// rows from `first` on. The `kept` rows that `sens` holds (NSU values each) stay before the
// file's.
void read_sensitivity_file(RunData& run, std::string_view extension, int rows, int first, std::vector<double>& sens,
                           int kept) {
    Analysis& a = run.analysis;
    const std::string file = root_file_name(run, extension);
    check_table_columns(run, file, 2, a.NSU,
                        "parameters with PINC 0 or more in " + root_file_name(run, OPTIMAL_VALUES_FILE));
    require_named_file_holds(file, count_product(a.NSU, rows),
                             "the sensitivities of " + std::to_string(rows) + " rows to " + std::to_string(a.NSU) +
                                 " parameters with PINC 0 or more in " + root_file_name(run, OPTIMAL_VALUES_FILE),
                             run.listing_unit);
    std::vector<rt::FixedText> parnam(static_cast<std::size_t>(a.NSU), rt::FixedText(PARNAME_LENGTH));
    const auto at = static_cast<std::size_t>(first);
    const auto count = static_cast<std::size_t>(rows);
    allocate_for_file(sens, count_product(a.NSU, kept + rows), file, run.listing_unit);
    program_frame::write_open_error_if_missing(run, extension);
    SEN_UEV_DX_READ_SU(rows, a.NSU, std::span(a.names).subspan(at, count), run.root_name.view(), parnam,
                       std::span(a.plot_symbols).subspan(at, count),
                       std::span(sens).subspan(static_cast<std::size_t>(kept) * static_cast<std::size_t>(a.NSU)),
                       program_frame::dx_extension(extension));
}

void read_sensitivities(RunData& run) {
    Analysis& a = run.analysis;
    require_file_holds_count(run, OPTIMAL_VALUES_FILE, count_product(a.NPS, kParameterRowValues),
                             "the rows of " + std::to_string(a.NPS) + " parameters");
    PARTABLE table(static_cast<std::size_t>(a.NPS));
    program_frame::write_open_error_if_missing(run, OPTIMAL_VALUES_FILE);
    UTLQARMO_DX_READ_PAOPT(a.NPS, run.root_name.view(), table.LN, table.PARNAM, table.PINC, table.PVAL);
    a.PINC = table.PINC;
    a.NSU = static_cast<int>(std::count_if(a.PINC.begin(), a.PINC.end(), [](int c) { return c >= 0; }));
    const int estimated = static_cast<int>(std::count_if(a.PINC.begin(), a.PINC.end(), [](int c) { return c >= 1; }));
    if (estimated != a.NPE)
        stop_with_error(
            run, "File " + root_file_name(run, OPTIMAL_VALUES_FILE) + " marks " + std::to_string(estimated) +
                     " of its " + std::to_string(a.NPS) + " parameters as estimated (PINC 1 or more); file " +
                     root_file_name(run, SUMMARY_FILE) + " gives " + std::to_string(a.NPE) + " estimated parameters");

    // When every parameter with PINC 0 or more is estimated, the sensitivity files hold X as
    // it is: both are read straight into it.
    if (a.NSU == a.NPE) {
        read_sensitivity_file(run, SENSITIVITIES_FILE, a.NOBS, 0, a.X, 0);
        if (a.MPR >= 1) read_sensitivity_file(run, PRIOR_SENSITIVITIES_FILE, a.MPR, a.NOBS, a.X, a.NOBS);
        return;
    }
    std::vector<double> sens_obs, sens_pri;
    read_sensitivity_file(run, SENSITIVITIES_FILE, a.NOBS, 0, sens_obs, 0);
    if (a.MPR >= 1) read_sensitivity_file(run, PRIOR_SENSITIVITIES_FILE, a.MPR, a.NOBS, sens_pri, 0);
    // As many rows as estimated parameters, each a row of the sensitivity files just read.
    allocate(run, a.X, count_product(a.NPE, a.NTOT), SENSITIVITIES_FILE, 0.0);

    // Row k of the sensitivity arrays is parameter k of those with PINC 0 or more; X keeps
    // the rows of the estimated ones.
    const auto npe = static_cast<std::size_t>(a.NPE);
    const auto nsu = static_cast<std::size_t>(a.NSU);
    auto copy_row = [&](std::size_t row, std::size_t xrow) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(a.NOBS); ++i)
            a.X[i * npe + xrow] = sens_obs[i * nsu + row];
        for (std::size_t i = 0; i < static_cast<std::size_t>(a.MPR); ++i)
            a.X[(static_cast<std::size_t>(a.NOBS) + i) * npe + xrow] = sens_pri[i * nsu + row];
    };
    std::size_t row = 0, xrow = 0;
    for (const int code : a.PINC) {
        if (code < 0) continue;
        if (code >= 1) copy_row(row, xrow++);
        ++row;
    }
}

}  // namespace

void assemble_input(RunData& run) {
    Analysis& a = run.analysis;
    read_summary(run);
    if (run.settings.PRINT_RD) a.rd_unit = open_table(run, RANDOM_NUMBERS_FILE, FIRST_RANDOM_UNIT, LAST_RANDOM_UNIT);
    if (run.settings.PRINT_RG)
        a.rg_unit = open_table(run, CORRELATED_RANDOM_NUMBERS_FILE, FIRST_RANDOM_UNIT, LAST_RANDOM_UNIT);

    rt::write(run.listing_unit, kRunSummary, a.NPE, a.NOBS, a.MPR, run.settings.NSETS, run.settings.SEED, a.CEV);
    const std::int64_t ntot = static_cast<std::int64_t>(a.NOBS) + a.MPR;
    if (ntot > MAX_OBSERVATIONS) {
        rt::write(run.listing_unit, kTooManyObservations);
        rt::write(rt::SCREEN, kTooManyObservations);
        stop_with_error(run, "File " + root_file_name(run, SUMMARY_FILE) + " gives " + std::to_string(a.NOBS) +
                                 " observations and " + std::to_string(a.MPR) + " prior equations, " +
                                 std::to_string(ntot) + " in all; at most " + std::to_string(MAX_OBSERVATIONS) +
                                 " can be analysed");
    }
    check_counts(run);
    a.NTOT = static_cast<int>(ntot);

    allocate_arrays(run);
    read_weighted_residuals(run);
    read_parameter_covariance(run);
    read_weights(run);
    print_square_root_of_weights(run);
    check_error_variance(run);
    read_sensitivities(run);
}

}  // namespace torvale
