// The run of TORVALE: the shared frame around the residual file, the control file, the
// selections, the analysis steps and the list of prepared files.
#include <climits>
#include <cmath>
#include <span>
#include <string>

#include "common/control_file.h"
#include "common/run_frame.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale/torvale.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace torvale {

namespace {

constexpr std::string_view kBanner =
    "(31X,'TORVALE',/,/,24X,'CONSTRUCTED USING THE ORVANTE API',/,23X,'QARMO_2005 POST-PROCESSING PROGRAM',/,"
    "24X,'TO PERFORM ANALYSIS OF RESIDUALS',/,32X,'Version ',A,/)";

// Twelve A3 fields, filled in the order of the answers in write_selection_table; a new selection
// must go into both at the same place, and into SELECTION_COUNT.
constexpr std::string_view kSelectionTable =
    "(1X,/,'User selections:',/,"
    "1X,'Print covariance matrix for estimated parameters to fn.#tv? ',A3,/,"
    "1X,'Print square root of full weight matrix to fn.#tv?          ',A3,/,"
    "1X,'Print sensitivities for optimum parameters to fn.#tv?       ',A3,/,"
    "1X,'Compute Cook''s D statistic?                                 ',A3,/,"
    "1X,'Print Cook''s D for each observation to fn.#tv?              ',A3,/,"
    "1X,'Compute DFBeta''s?                                           ',A3,/,"
    "1X,'Calculate random numbers?                                   ',A3,/,"
    "1X,'Print random numbers to fn.#tv?                             ',A3,/,"
    "1X,'Print _rd file (random numbers)?                            ',A3,/,"
    "1X,'Print _rg file (correlated random numbers)?                 ',A3,/,"
    "1X,'Print covariance matrix for residuals to fn.#tv?            ',A3,/,"
    "1X,'Print correlation matrix for residuals to fn.#tv?           ',A3,/)";

// fn._w stays open for the input assembly. A missing file ends the run with a message on the
// screen and in the listing.
void open_residual_file(RunData& run) {
    build_file_name(run, RESIDUALS_FILE);
    run.residual_unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    // Status Old makes a missing fn._w fail here rather than be created empty; any nonzero result
    // stops the run before the control file is read.
    if (rt::open(run.residual_unit, rt::named_file(run.work_name.view(), rt::OpenStatus::Old, rt::Action::Read)) != 0)
        program_frame::stop_open_error(run, run.work_name.view(), program_frame::NamedBy::Root);
    rt::write(run.listing_unit, "(1X,'WEIGHTED RESIDUALS WILL BE READ FROM FILE ',A)", run.work_name.trimmed());
}

void set_defaults(RunData& run) {
    // Settings are reset before fn.tv is looked for, so a run without a control file keeps every
    // default, random_numbers_heading false included.
    run.settings = Settings{};
    run.separator.blank();
    run.row_label = "OBSERVATION or PRIOR NAME";
    run.symbol_label = "PLOT SYMBOL";
    // The key lists are freed so that a second read starts from empty lists, not from those of an
    // earlier block.
    TYP_FREE_KEYLISTS(run.control_head);
    run.control_tail.reset();
}

void filter_settings(RunData& run) {
    Settings& s = run.settings;
    // Each of the thirteen keywords is tied to the field it sets; the shared filter writes the
    // values found in the control lists through these pointers.
    const program_frame::Setting settings[] = {
        {"NSETS", &s.NSETS},
        {"SEED", &s.SEED},
        {"PRINT_PAR_VAR_COV_MATRIX", &s.PRINT_PAR_VAR_COV_MATRIX},
        {"PRINT_SQRT_WT", &s.PRINT_SQRT_WT},
        {"PRINT_UNSCALED_SENS", &s.PRINT_UNSCALED_SENS},
        {"CALC_COOKSD", &s.CALC_COOKSD},
        {"PRINT_EACH_COOKSD", &s.PRINT_EACH_COOKSD},
        {"CALC_DFBETA", &s.CALC_DFBETA},
        {"CALC_RANDOMNUMBERS", &s.CALC_RANDOMNUMBERS},
        {"PRINT_RD", &s.PRINT_RD},
        {"PRINT_RG", &s.PRINT_RG},
        {"PRINT_RES_VAR_COV_MATRIX", &s.PRINT_RES_VAR_COV_MATRIX},
        {"PRINT_RES_CORRELATION_MATRIX", &s.PRINT_RES_CORRELATION_MATRIX},
    };
    program_frame::filter_settings(run, run.control_head, settings);
}

void write_selection_table(RunData& run) {
    const Settings& s = run.settings;
    // The eighth answer, "Print random numbers to fn.#tv?", is random_numbers_heading, which is
    // true only when a control file was read and PRINT_RD or PRINT_RG is set.
    const std::array<bool, SELECTION_COUNT> answers = {
        s.PRINT_PAR_VAR_COV_MATRIX,
        s.PRINT_SQRT_WT,
        s.PRINT_UNSCALED_SENS,
        s.CALC_COOKSD,
        s.PRINT_EACH_COOKSD,
        s.CALC_DFBETA,
        s.CALC_RANDOMNUMBERS,
        s.random_numbers_heading,
        s.PRINT_RD,
        s.PRINT_RG,
        s.PRINT_RES_VAR_COV_MATRIX,
        s.PRINT_RES_CORRELATION_MATRIX,
    };
    // Each selection was made three characters long, so " no" lines up with "yes" under the A3
    // fields.
    for (std::size_t i = 0; i < SELECTION_COUNT; ++i) run.selections[i] = answers[i] ? "yes" : " no";
    rt::write(run.listing_unit, kSelectionTable, run.selections);
}

// The list follows the settings, whether or not a file was written.
void list_prepared_files(RunData& run) {
    rt::write(rt::SCREEN, "(/,' The following files have been prepared: ')");
    const Settings& s = run.settings;
    const struct {
        bool listed;
        std::string_view extension;
    } files[] = {{true, LISTING_FILE},
                 {s.PRINT_RD, RANDOM_NUMBERS_FILE},
                 {s.PRINT_RG, CORRELATED_RANDOM_NUMBERS_FILE},
                 {s.CALC_COOKSD, COOKS_D_FILE},
                 {s.CALC_DFBETA, DFBETAS_FILE}};
    for (const auto& f : files) {
        if (!f.listed) continue;
        // work_name is overwritten by each call, so the name is written before the next extension
        // replaces it.
        build_file_name(run, f.extension);
        rt::write(rt::SCREEN, "(3X,A)", run.work_name.trimmed());
    }
}

}  // namespace

// The frame takes the name, version, banner and file table; the 2012 edition lowers the interface
// version that check_interface_version asks for.
RunData::RunData() : program_frame::RunFrame(PROGRAM_NAME, PROGRAM_VERSION, kBanner, FILES) {
    // The 2012 edition carried an older interface and asked for no more than that.
    if (edition_2012()) required_version = REQUIRED_INTERFACE_VERSION_2012;
}

void stop_with_error(const RunData& run, std::string_view message) {
    MSGBUFFER = "ERROR: " + std::string(message) + " (TORVALE)";
    UTL_PRINTMESSAGE(run.listing_unit);
    UTL_STOP();
}

// INT_MIN becomes 0 before the sign is dropped, since negating it overflows; 0 and values above
// 1048575 become 104857. The fmod test is 0 only for 1 and 2, so 1 becomes 2 and 2 becomes 3,
// while 5 stays 5. Every value up to 1048575 is exact as a float.
int apply_seed_rules(int seed) {
    int value = seed == INT_MIN ? 0 : (seed < 0 ? -seed : seed);
    if (value == 0 || value > LARGEST_SEED) value = DEFAULT_SEED;
    if (std::fmod(2.0f, static_cast<float>(value)) == 0.0f) value += 1;
    return value;
}

void read_control_file(RunData& run) {
    set_defaults(run);
    program_frame::read_control_file(run, CONTROL_FILE, run.control_unit, [&run] {
        if (program_frame::read_control_block(run, run.control_unit, "TORVALE_CONTROL_DATA", run.control_head,
                                              run.control_tail))
            filter_settings(run);
        // Derived after filter_settings, so it sees the values read from the block, not the
        // defaults.
        run.settings.random_numbers_heading = run.settings.PRINT_RD || run.settings.PRINT_RG;
        // The seed rules run only here, after the block is read; the default seed already meets
        // them.
        run.settings.SEED = apply_seed_rules(run.settings.SEED);
        rt::close(run.control_unit);
    });
}

void run_torvale() {
    RunData run;
    program_frame::begin_run(run);
    check_interface_version(run);
    program_frame::take_root_name(run, LISTING_FILE);
    program_frame::open_listing(run, LISTING_FILE);
    program_frame::run_steps(run, [&run] {
        // fn._w is opened before the control file and stays open until assemble_input reads it.
        open_residual_file(run);

        read_control_file(run);
        write_selection_table(run);

        // assemble_input opens fn._rd and fn._rg for the random-number step.
        assemble_input(run);
        print_sensitivities(run);
        // This step must come before the next two, because it leaves T, the diagonal and X as Xw',
        // which residual_covariance_times and the printing of the residual matrices use.
        compute_leverage_cooksd_dfbetas(run);
        compute_random_number_sets(run);
        print_residual_covariance_and_correlation(run);

        // Files are listed as prepared only when every output was written.
        rt::check_output_or_stop();
        list_prepared_files(run);
        // The shared frame ends the run here with the termination box and the run times.
        program_frame::end_run(run);
    });
}

}  // namespace torvale
