// The run of TORVALE_ADV: the shared frame around the scratch file, the plot table, the first
// two blocks of the control file, the status-line announcement and the later steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/control_file.h"
#include "common/run_frame.h"
#include "modeldata/bas/options.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "torvale_adv/torvale_adv.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"
#include "utilities/words.h"

namespace torvale_adv {

namespace {

constexpr std::string_view kBanner =
    "(25X,'TORVALE_ADVANCED',/,/,24X,'CONSTRUCTED USING THE ORVANTE API',/,23X,'QARMO_2005 POST-PROCESSING "
    "PROGRAM',/,15X,'TO PERFORM ANALYSIS OF NON-LINEARITY AND RESIDUALS',/,32X,'Version ',A,/)";

constexpr std::string_view kManySetsAnnouncement =
    "(1X,'READING AND PREPARING INPUT DATA',/,1X,'  A status line will print to the screen each time',/,1X,'    "
    "approximately 5% of the sets are evaluated',/)";

constexpr std::string_view kFewSetsAnnouncement =
    "(1X,'READING AND PREPARING INPUT DATA',/,1X,'  Given that less than 20 sets have been requested',/,1X,'  A "
    "status line will print to the screen each time',/,1X,'    a set is evaluated',/)";

// Above this number of sets a status line is written for about every 5% of them.
constexpr int kFewSets = 20;

void open_scratch_file(RunData& run) {
    run.scratch_unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    rt::OpenSpec spec;
    spec.status = rt::OpenStatus::Scratch;
    spec.form = rt::Form::Unformatted;
    rt::open_or_stop(run.scratch_unit, spec);
}

void set_defaults(RunData& run) {
    run.settings = Settings{};
    TYP_FREE_KEYLISTS(run.control_data_head);
    TYP_FREE_KEYLISTS(run.mean_true_error_head);
    TYP_FREE_KEYLISTS(run.matrix_files_head);
    run.control_tail.reset();
}

void filter_settings(RunData& run) {
    Settings& s = run.settings;
    const program_frame::Setting settings[] = {
        {"NSETS", &s.NSETS},
        {"SEED", &s.SEED},
        {"ALTVAR", &s.ALTVAR},
        {"READ_ET", &s.READ_ET},
        {"READ_COV", &s.READ_COV},
        {"PRINT_IRMATRIX", &s.PRINT_IRMATRIX},
        {"PRINT_SIMWGTRESIDUALS", &s.PRINT_SIMWGTRESIDUALS},
        {"PRINT_PAR_VAR_COV_MATRIX", &s.PRINT_PAR_VAR_COV_MATRIX},
        {"PRINT_SQRT_WT", &s.PRINT_SQRT_WT},
        {"PRINT_UNSCALED_SENS", &s.PRINT_UNSCALED_SENS},
    };
    program_frame::filter_settings(run, run.control_data_head, settings);
}

void announce_status_lines(const RunData& run) {
    rt::write(rt::SCREEN, run.settings.NSETS > kFewSets ? kManySetsAnnouncement : kFewSetsAnnouncement);
}

// The note on a block out of its place: on the screen, which it follows an empty line on, and
// in the listing.
constexpr std::string_view kBlockNotReadScreen = "(1X,'NOTE: Block ',A,' of file ',A,' was not read:',/,7X,A,/)";
constexpr std::string_view kBlockNotReadListing = "(/,1X,'NOTE: Block ',A,' of file ',A,' was not read:',/,7X,A)";

// The first two words of a line, upper case, as the block reader takes them (quotes honoured).
std::pair<std::string, std::string> leading_words(const std::string& record) {
    rt::FixedText line(record.size() + 1, record);  // the parser writes into the last column
    std::pair<std::string, std::string> words;
    int icol = 1;
    for (std::string* word : {&words.first, &words.second}) {
        int istart = 0, istop = 0, n = 0;
        double d = 0.0;
        UTL_GETWORD(0, 0, true, icol, line, istart, istop, n, d);
        if (istart < static_cast<int>(line.size()))
            *word = rt::to_upper(line.cols(static_cast<std::size_t>(istart), static_cast<std::size_t>(istop)));
    }
    return words;
}

// run.control_blocks := the BEGIN lines of the control file, read from its start through its
// unit, which is then rewound. A file that is not a regular one (a pipe) is left alone.
void find_block_starts(RunData& run) {
    run.control_blocks.clear();
    const int unit = run.control_unit;
    if (rt::unit_bytes_left(unit) < 0) return;
    std::string record;
    for (std::int64_t line = 1; utl::read_whole_line(unit, run.listing_unit, record, "TORVALE_ADV") == 0; ++line) {
        if (record.starts_with('#')) continue;
        // Only a line whose first word may be BEGIN (bare or quoted) is cut into words: the
        // rows of a long table are passed over at a glance.
        const std::size_t first_character = record.find_first_not_of(" ,\t");
        if (first_character == std::string::npos ||
            std::string_view("Bb'\"").find(record[first_character]) == std::string_view::npos)
            continue;
        const auto [first, second] = leading_words(record);
        if (first == "BEGIN") run.control_blocks.push_back({second, line});
    }
    if (const int status = rt::rewind(unit)) rt::io_failure(unit, status);
}

// Whether a BEGIN line of block `label` lies after line `from` and at or before line `to`
// (anywhere in the file by default).
bool block_starts_within(const RunData& run, std::string_view label, std::int64_t from = 0,
                         std::int64_t to = std::numeric_limits<std::int64_t>::max()) {
    return std::any_of(run.control_blocks.begin(), run.control_blocks.end(),
                       [&](const BlockStart& b) { return b.label == label && b.line > from && b.line <= to; });
}

void note_block_not_read(const RunData& run, std::string_view label, std::string_view place) {
    const std::string file = rt::unit_file_name(run.control_unit);
    rt::write(rt::SCREEN, kBlockNotReadScreen, label, file, place);
    rt::write(run.listing_unit, kBlockNotReadListing, label, file, place);
}

}  // namespace

void read_optional_block(RunData& run, std::string_view label, std::string_view place,
                         const std::function<void()>& read) {
    const std::int64_t from = rt::last_record_number(run.control_unit);
    read();
    const std::int64_t to = rt::last_record_number(run.control_unit);
    if (block_starts_within(run, label) && !block_starts_within(run, label, from, to))
        note_block_not_read(run, label, place);
}

void note_required_block_behind(const RunData& run, std::string_view label, std::string_view place) {
    const std::int64_t at = rt::last_record_number(run.control_unit);
    if (block_starts_within(run, label, 0, at) && !block_starts_within(run, label, at))
        note_block_not_read(run, label, place);
}

RunData::RunData() : program_frame::RunFrame(PROGRAM_NAME, PROGRAM_VERSION, kBanner, FILES) {}

std::vector<std::string> weight_files(const RunData& run) {
    if (run.data.MPR > 0) return {root_file_name(run, WEIGHTS_FILE), root_file_name(run, PRIOR_WEIGHTS_FILE)};
    return {root_file_name(run, WEIGHTS_FILE)};
}

std::vector<std::string> weighted_sensitivity_files(const RunData& run) {
    std::vector<std::string> files = weight_files(run);
    files.push_back(root_file_name(run, INITIAL_SENSITIVITIES_FILE));
    if (run.data.MPR > 0) files.push_back(root_file_name(run, INITIAL_PRIOR_SENSITIVITIES_FILE));
    return files;
}

std::vector<std::string> hat_matrix_files(const RunData& run) {
    std::vector<std::string> files = weighted_sensitivity_files(run);
    files.push_back(root_file_name(run, INITIAL_COVARIANCE_FILE));
    files.push_back(root_file_name(run, INITIAL_SUMMARY_FILE));
    return files;
}

std::string file_list(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (k > 0) text += k + 1 == files.size() ? " and " : ", ";
        text += files[k];
    }
    return text;
}

void stop_with_message(const RunData& run, const std::string& text) {
    MSGBUFFER = text;
    UTL_PRINTMESSAGE(run.listing_unit, std::nullopt, "yes");
    UTL_STOP();
}

bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

void require_finite(const RunData& run, std::span<const double> values, std::string_view what,
                    const std::vector<std::string>& files) {
    if (all_finite(values)) return;
    stop_with_message(run, "ERROR: " + std::string(what) + ", computed from files " + file_list(files) +
                               ", are not all finite numbers: the values of these files carry them past the largest "
                               "double (TORVALE_ADV)");
}

int apply_seed_rules(int seed) {
    if (seed > 0) seed = -seed;
    if (seed < LOWEST_SEED || seed == 0) seed = DEFAULT_SEED;
    // The remainder truncates toward zero, so only -1 and -2 divide 2.
    if (2 % seed == 0) seed += 1;
    return seed;
}

void read_control_file(RunData& run) {
    set_defaults(run);
    run.control_file = program_frame::read_control_file(run, CONTROL_FILE, run.control_unit, [&run] {
        find_block_starts(run);
        read_optional_block(run, "OPTIONS", "it must be the first block of the file.",
                            [&run] { BAS_INI_GETOPTIONS(run.control_unit, run.listing_unit); });
        bool settings = false;
        read_optional_block(run, "TORVALE_ADV_CONTROL_DATA",
                            "it must be the first block of the file, or come right after OPTIONS.", [&] {
                                settings =
                                    program_frame::read_control_block(run, run.control_unit, "TORVALE_ADV_CONTROL_DATA",
                                                                      run.control_data_head, run.control_tail);
                            });
        if (settings) filter_settings(run);
        run.settings.SEED = apply_seed_rules(run.settings.SEED);
    });
}

void run_torvale_adv() {
    RunData run;
    rt::flush_denormals_to_zero();
    program_frame::begin_run(run);

    // The outputs of an earlier run are emptied here, the listing among them; the listing is
    // opened before the scratch file, so that a run that stops on it says why there too.
    program_frame::take_root_name(run, LISTING_FILE);
    program_frame::open_listing(run, LISTING_FILE);
    open_scratch_file(run);
    program_frame::run_steps(run, [&run] {
        run.init_root = root_file_name(run, INITIAL_VALUES_FILE);
        check_interface_version(run);

        // Created empty here, so that it exists (and holds nothing) when no set is simulated.
        run.plot_unit = program_frame::open_table(run, PLOT_TABLE_FILE);

        read_control_file(run);
        announce_status_lines(run);

        assemble_input(run);
        compute_weighted_sensitivities_and_statistics(run);
        if (run.settings.NSETS >= 1) simulate_weighted_residual_sets(run);
        if (run.settings.PRINT_IRMATRIX) print_identity_minus_hat_matrix(run);

        program_frame::end_run(run);
    });
}

}  // namespace torvale_adv
