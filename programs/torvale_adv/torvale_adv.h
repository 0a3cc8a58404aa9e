// TORVALE_ADV, the advanced residual-analysis program: the data of one run, its settings
// and its steps.
//
// The run frame (run_torvale_adv) opens the scratch file, takes the root name from the
// command line, opens the listing fn.#torvaadv and the plot table fn._rdadv, reads the
// first two blocks of the optional control file fn.tvadv (OPTIONS, then
// TORVALE_ADV_CONTROL_DATA), announces the status lines, runs the later steps in their fixed
// order and ends with the termination box and the run times. The control file stays open
// for the input assembly, which reads its blocks MEAN_TRUE_ERROR and MATRIX_FILES.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/fixed_text.h"
#include "runtime/services.h"
#include "utilities/keylists.h"

namespace torvale_adv {

inline constexpr std::size_t NAME_LENGTH = 2000;          // root and file names
inline constexpr std::size_t VERSION_TEXT_LENGTH = 40;    // the program version
inline constexpr std::size_t REQUIRED_VERSION_LENGTH = 20;

inline constexpr std::string_view PROGRAM_VERSION = "1.003";
inline constexpr std::string_view REQUIRED_INTERFACE_VERSION = "1.7.3";

// The scratch file, the listing, the plot table and the control file each take the first
// unit of this range that is free when they are opened.
inline constexpr int FIRST_UNIT = 7;
inline constexpr int LAST_UNIT = 100;

inline constexpr int DEFAULT_SEED = -104857;
inline constexpr int LOWEST_SEED = -1048575;

// The ten keywords of TORVALE_ADV_CONTROL_DATA, with their defaults.
struct Settings {
    int NSETS = 1000;                       // simulated sets; 0 or less runs no simulation
    int SEED = DEFAULT_SEED;                // seed of the normal deviates (after the seed rules)
    double ALTVAR = 0.0;                    // theoretical error variance; 0 uses the regression's
    bool READ_ET = false;                   // read MEAN_TRUE_ERROR, add mean true errors
    bool READ_COV = false;                  // read one observation-error covariance matrix (MATRIX_FILES)
    bool PRINT_IRMATRIX = false;            // print the identity-minus-hat matrix at the end
    bool PRINT_SIMWGTRESIDUALS = false;     // print every simulated set
    bool PRINT_PAR_VAR_COV_MATRIX = false;  // print the parameter covariance matrix
    bool PRINT_SQRT_WT = false;             // print the square root of the weight matrix
    bool PRINT_UNSCALED_SENS = false;       // print the sensitivities
};

// The data of one run.
struct RunData {
    rt::FixedText root_name{NAME_LENGTH};
    rt::FixedText work_name{NAME_LENGTH};  // the file name built for the next open
    rt::FixedText init_root{NAME_LENGTH};  // fn._init: root of the files at the non-optimal values
    int scratch_unit = 0;
    int listing_unit = 0;
    int plot_unit = 0;                     // fn._rdadv
    int control_unit = 0;                  // fn.tvadv, open until its last block is read
    bool control_file = false;             // fn.tvadv exists
    rt::DateTime start_stamp;
    rt::FixedText program_version{VERSION_TEXT_LENGTH, PROGRAM_VERSION};
    rt::FixedText required_version{REQUIRED_VERSION_LENGTH, REQUIRED_INTERFACE_VERSION};
    KeyListRef control_data_head;          // TORVALE_ADV_CONTROL_DATA
    KeyListRef mean_true_error_head;       // MEAN_TRUE_ERROR
    KeyListRef matrix_files_head;          // MATRIX_FILES
    KeyListRef control_tail;               // shared by the three reads
    Settings settings;
};

// The whole run, from the start stamp to the end of the listing; a normal end returns, every
// error stops the run.
void run_torvale_adv();

// Stops the run, with the message in the listing and on the screen, when the library's
// interface version is older than run.required_version.
void check_interface_version(const RunData& run);

// fn.work_name = the trimmed root name followed by the extension.
void build_file_name(RunData& run, std::string_view extension);

// Settings to their defaults and the control lists empty, then, when fn.tvadv exists, its
// blocks OPTIONS and TORVALE_ADV_CONTROL_DATA and the seed rules. The control file is left
// open on run.control_unit. The listing must be open on run.listing_unit.
void read_control_file(RunData& run);

// The seed rules: a positive seed becomes negative; 0 and seeds below -1048575 become
// -104857; -1 becomes 0 and -2 becomes -1.
int apply_seed_rules(int seed);

// ---- The later steps, in the order of the run ----

// Reads the data-exchange files at the optimal and the non-optimal values, prints the run
// summary and checks it, reads the blocks MEAN_TRUE_ERROR and MATRIX_FILES when the settings
// ask for them, and closes the control file.
void assemble_input(RunData& run);
// The weighted sensitivities, the identity-minus-hat matrix, the statistics EM, SLP and QINT,
// the normal scores and the ordered weighted residuals.
void compute_weighted_sensitivities_and_statistics(RunData& run);
// The simulated sets of weighted residuals (NSETS of at least 1): mean and standard-deviation
// tables, fn._rdadv, CED and its limits.
void simulate_weighted_residual_sets(RunData& run);
// Prints the identity-minus-hat matrix (PRINT_IRMATRIX).
void print_identity_minus_hat_matrix(RunData& run);

}  // namespace torvale_adv
