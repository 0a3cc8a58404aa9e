// TORVALE_ADV, the advanced residual-analysis program: the data of one run, its settings
// and its steps.
//
// The run (run_torvale_adv) opens the scratch file, starts in the shared run frame (the root
// name, the listing fn.#torvaadv, the version check), opens the plot table fn._rdadv, reads
// the first two blocks of the optional control file fn.tvadv (OPTIONS, then
// TORVALE_ADV_CONTROL_DATA), announces the status lines, runs the later steps in their fixed
// order and ends in the shared frame with the termination box and the run times. The
// control file stays open for the input assembly, which reads its blocks MEAN_TRUE_ERROR and
// MATRIX_FILES.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_frame.h"
#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "matrices/sparse_walk.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "utilities/keylists.h"

namespace torvale_adv {

inline constexpr std::string_view PROGRAM_NAME = "TORVALE_ADV";
inline constexpr std::string_view PROGRAM_VERSION = "1.003";

// The files of a run: the root name fn followed by one of these extensions. FILES is the table
// of them all, the outputs marked; every name the program makes after the root comes from it,
// and the check of the root name at the start measures them all. The files at the non-optimal
// parameter values are those of the root fn._init (INITIAL_VALUES_FILE, itself the file of
// those values), which the data-exchange readers are given with the file's own extension
// (program_frame::dx_extension). The data-exchange files (fn._dm, fn._ws, fn._ww, fn._wt,
// fn._wtpri, fn._init._mv, fn._init._su, fn._init._supri) drop a leading blank of the root
// name, as the library's readers do; the listing, the plot table, the control file and the
// parameter tables (fn._paopt, fn._init, fn._init._dm) keep it.
inline constexpr std::string_view LISTING_FILE = ".#torvaadv";
inline constexpr std::string_view PLOT_TABLE_FILE = "._rdadv";
inline constexpr std::string_view CONTROL_FILE = ".tvadv";
inline constexpr std::string_view SUMMARY_FILE = utl::dx_file<DM_EXTENSION>;
inline constexpr std::string_view OPTIMAL_VALUES_FILE = PAOPT_FILE;
inline constexpr std::string_view RESIDUALS_FILE = utl::dx_file<WS_EXTENSION>;
inline constexpr std::string_view SIMULATED_VALUES_FILE = utl::dx_file<WW_EXTENSION>;
inline constexpr std::string_view WEIGHTS_FILE = utl::dx_file<WT_EXTENSION>;
inline constexpr std::string_view PRIOR_WEIGHTS_FILE = utl::dx_file<WTPRI_EXTENSION>;
inline constexpr std::string_view INITIAL_VALUES_FILE = INIT_FILE;
inline constexpr std::string_view INITIAL_SUMMARY_FILE = INIT_DM_FILE;
inline constexpr std::string_view INITIAL_COVARIANCE_FILE =
    utl::Joined<INITIAL_VALUES_FILE, utl::POINT, MV_EXTENSION>::value;
inline constexpr std::string_view INITIAL_SENSITIVITIES_FILE =
    utl::Joined<INITIAL_VALUES_FILE, utl::POINT, SU_EXTENSION>::value;
inline constexpr std::string_view INITIAL_PRIOR_SENSITIVITIES_FILE =
    utl::Joined<INITIAL_VALUES_FILE, utl::POINT, SUPRI_EXTENSION>::value;
inline constexpr program_frame::RunFile FILES[] = {
    {LISTING_FILE, true},
    {PLOT_TABLE_FILE, true},
    {CONTROL_FILE},
    {SUMMARY_FILE, false, utl::RootTrim::Both},
    {INITIAL_VALUES_FILE},
    {INITIAL_SUMMARY_FILE},
    {OPTIMAL_VALUES_FILE},
    {RESIDUALS_FILE, false, utl::RootTrim::Both},
    {SIMULATED_VALUES_FILE, false, utl::RootTrim::Both},
    {INITIAL_COVARIANCE_FILE, false, utl::RootTrim::Both},
    {WEIGHTS_FILE, false, utl::RootTrim::Both},
    {PRIOR_WEIGHTS_FILE, false, utl::RootTrim::Both},
    {INITIAL_SENSITIVITIES_FILE, false, utl::RootTrim::Both},
    {INITIAL_PRIOR_SENSITIVITIES_FILE, false, utl::RootTrim::Both},
};
// The files of fn._init are its data-exchange files: the root, a point and their extension.
static_assert(INITIAL_SUMMARY_FILE.starts_with(INITIAL_VALUES_FILE) &&
              INITIAL_COVARIANCE_FILE.starts_with(INITIAL_VALUES_FILE) &&
              INITIAL_SENSITIVITIES_FILE.starts_with(INITIAL_VALUES_FILE) &&
              INITIAL_PRIOR_SENSITIVITIES_FILE.starts_with(INITIAL_VALUES_FILE));

// A count as an index bound (0 for a negative count).
inline std::size_t count_of(int n) { return static_cast<std::size_t>(n < 0 ? 0 : n); }

// The scratch file, the listing, the plot table and the control file each take the first
// unit of this range that is free when they are opened.
using program_frame::FIRST_UNIT;
using program_frame::LAST_UNIT;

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

inline constexpr std::size_t OBSNAME_LENGTH = 20;   // observation and prior names
inline constexpr std::size_t PARNAME_LENGTH = 12;   // parameter names
inline constexpr std::size_t FLAG_TEXT_LENGTH = 3;  // the forward-difference word of fn._dm

// The state of the normal deviate generator; position i (1..55) of the table is TABLE[i - 1].
inline constexpr int DEVIATE_TABLE_SIZE = 55;
struct DeviateState {
    std::array<double, DEVIATE_TABLE_SIZE> TABLE{};  // the subtractive table, integers held as doubles
    int INEXT = 0;                                   // position of the last entry replaced
    int INEXTP = 0;                                  // the lagged position
    int SEED = 0;                                    // 0 or less: seed on the next call
    int HAVE = 0;                                    // 1 when SAVED waits to be returned
    double SAVED = 0.0;                              // the second deviate of the last pair
};

// An allocator that leaves new elements unset (they are default-initialised): the NTOT x NTOT
// matrices are first written by several threads at once, which share the work of bringing
// their pages in.
template <class T>
struct UnsetAllocator {
    using value_type = T;
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const UnsetAllocator&, const UnsetAllocator&) { return true; }
};
// A full NTOT x NTOT matrix; resize() leaves its elements unset.
using FullMatrix = std::vector<double, UnsetAllocator<double>>;

// Everything the analysis computes with and computes, for one run. Full matrices are
// column-major: A(i, j) of an NR x NC matrix is A[(i-1) + (j-1)*NR]. Sensitivities are
// parameter-major: S(k, i), parameter k and observation or prior i, is S[(k-1) + (i-1)*NPERD].
struct AnalysisData {
    // Counts of fn._dm; NTOT = NOBS + MPR observations and prior items, observations first.
    int NPERD = 0;  // estimated parameters
    int NPE = 0;    // original number of estimated parameters (columns of the sensitivity files)
    int NPS = 0;    // all parameters
    int NOBS = 0;
    int MPR = 0;
    int NTOT = 0;
    double CEV = 0.0;  // calculated error variance of fn._init._dm
    rt::FixedText forward_difference{FLAG_TEXT_LENGTH};

    PARTABLE initial;  // fn._init
    PARTABLE optimal;  // fn._paopt

    std::vector<rt::FixedText> covariance_names;  // NPE names of fn._init._mv
    std::vector<double> full_covariance;          // NPE x NPE of fn._init._mv
    std::vector<double> V;                        // NPERD x NPERD, the estimated parameters
    std::vector<int> kept_index;                  // NPERD: column of each kept parameter in the sensitivity files
    std::vector<double> S;                        // NPERD x NTOT sensitivities, later XWT

    std::vector<rt::FixedText> names;          // NTOT, those of the sensitivity files
    std::vector<rt::FixedText> lower_names;    // NTOT, lower-case names of fn._ww
    std::vector<rt::FixedText> ordered_names;  // NTOT, follow the ordered weighted residuals
    std::vector<int> plot_symbols;             // NTOT
    std::vector<int> ordered_plot_symbols;     // NTOT
    std::vector<double> E;                     // weighted residuals (fn._ws), ordered in place later
    std::vector<double> Y;                     // weighted simulated values (fn._ww)
    std::vector<double> weighted_observed;     // fn._ww, not used further
    std::vector<double> ET;                    // mean true errors (READ_ET)

    CDMATRIX WT;         // combined weight matrix, NTOT x NTOT
    CDMATRIX WTSQRT;     // its square root
    CDMATRIX VOBS;       // observation-error covariance (READ_COV)
    CDMATRIX VOBS_SQRT;  // its symmetric square root
    // G = VOBS^1/2 W^1/2 (READ_COV) takes one of two forms. When the square root stores most
    // of its elements (a dense covariance matrix) it is held in full: F, NTOT x NTOT, first
    // VOBS^1/2, then G. Otherwise (block-diagonal covariance, the usual case) only its stored
    // entries are, in G_columns, and F stays empty.
    std::string error_covariance_file;  // the matrix file of MATRIX_FILES (READ_COV)
    bool full_error_factor = false;
    FullMatrix F;
    mtx::CompressedColumns G_columns;
    mtx::CompressedColumns G_rows;  // the same entries row by row (mtx::compressed_rows), for G Z

    std::vector<double> XW;   // NTOT x NPERD weighted sensitivities W^1/2 X
    FullMatrix IR;            // NTOT x NTOT: the hat matrix R, then I - R; formed only for its print
    std::vector<double> ETW;  // NTOT weighted mean true errors (READ_ET)
    double EM = 0.0, SLP = 0.0, QINT = 0.0, SSWR = 0.0;
    // SSWR as formed: the sum of the squares of the weighted residuals times sswr_scale, a
    // power of two (1 but for residuals so small or large that the plain sum would leave the
    // bounds within which sums are formed as they come). SSWR is that sum unscaled, as a double
    // (0 below the normal doubles).
    double sswr_scaled = 0.0, sswr_scale = 1.0;
    std::vector<double> P;   // NTOT probability levels, in percent
    std::vector<double> NS;  // NTOT normal scores

    double SD = 0.0;            // standard deviation of the simulated errors
    std::vector<double> SUM;    // NTOT: sums of the ordered simulated sets, then their means
    std::vector<double> SUMSQ;  // NTOT: sums of squares, then the standard deviations
    double MBAR = 0.0;          // mean of the means
    std::vector<double> R2;     // NSETS squared correlations, ordered
    double R2OBS = 0.0, CED = 0.0, PROB = 0.0, CL99 = 0.0, CL95 = 0.0, CL90 = 0.0;
    // A correlation with values that are all equal (a sum of squares of 0 but for rounding) is
    // undefined, and so is what follows from it: such values are NaN here and never printed.
    bool residuals_all_equal = false;  // the ordered weighted residuals: R2OBS, CED and PROB
    bool means_all_equal = false;      // the means of the ordered sets: every correlation
    int constant_sets = 0;             // sets with all values equal: the order of R2, PROB and the limits
    DeviateState generator;
};

// A BEGIN line of the control file: the block's label in upper case, and the line's number.
struct BlockStart {
    std::string label;
    std::int64_t line = 0;
};

// The data of one run: the frame's (root and file names, the listing, the start stamp, the
// versions) and the program's own.
struct RunData : program_frame::RunFrame {
    RunData();

    rt::FixedText init_root{rt::FILE_NAME_LENGTH};  // fn._init: root of the files at the non-optimal values
    int scratch_unit = 0;
    int plot_unit = 0;                // fn._rdadv
    int control_unit = 0;             // fn.tvadv, open until its last block is read
    bool control_file = false;        // fn.tvadv exists
    KeyListRef control_data_head;     // TORVALE_ADV_CONTROL_DATA
    KeyListRef mean_true_error_head;  // MEAN_TRUE_ERROR
    KeyListRef matrix_files_head;     // MATRIX_FILES
    KeyListRef control_tail;          // shared by the three reads
    // The BEGIN lines of fn.tvadv, for the notes on blocks out of their place (none when the
    // file is not a regular file, which is read once only).
    std::vector<BlockStart> control_blocks;
    Settings settings;
    AnalysisData data;  // what the steps read and compute
};

// The whole run, from the start stamp to the end of the listing; a normal end returns, every
// error stops the run.
void run_torvale_adv();

// Stops the run, with the message in the listing and on the screen, when the library's
// interface version is older than run.required_version.
using program_frame::check_interface_version;

// run.work_name = the trimmed root name followed by the extension (one of FILES).
using program_frame::build_file_name;
// The trimmed root name followed by the extension (one of FILES).
using program_frame::root_file_name;

// Settings to their defaults and the control lists empty, then, when fn.tvadv exists, its
// blocks OPTIONS and TORVALE_ADV_CONTROL_DATA and the seed rules. The control file is left
// open on run.control_unit. The listing must be open on run.listing_unit.
void read_control_file(RunData& run);

// The seed rules: a positive seed becomes negative; 0 and seeds below -1048575 become
// -104857; -1 becomes 0 and -2 becomes -1.
int apply_seed_rules(int seed);

// ---- Blocks of fn.tvadv out of their place ----
//
// The blocks must stand in the order the run looks for them: OPTIONS, TORVALE_ADV_CONTROL_DATA,
// then MEAN_TRUE_ERROR and MATRIX_FILES when the settings ask for them. An optional block is
// looked for only as the next block, a required one only from where the file stands. A block
// that the run looks for and does not read although the file holds it (a BEGIN line with its
// label, in any case, that is not a comment line) is named in a note on the screen and in the
// listing, which says where it must stand (`place`).

// Reads the optional block `label` through `read`, then writes the note when the file holds
// the block and the read did not take it.
void read_optional_block(RunData& run, std::string_view label, std::string_view place,
                         const std::function<void()>& read);
// Before the required block `label` is looked for: the note when the file holds it only
// before where the file stands (the search that follows stops at the end of the file).
void note_required_block_behind(const RunData& run, std::string_view label, std::string_view place);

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

// ---- Computed values that overflow ----

// The input files of the weights ("fn._wt", with "fn._wtpri" when there are prior items), of
// the weighted sensitivities (the weights and the sensitivities at the non-optimal point), and
// of the products with the hat matrix (those and the parameter covariance and error variance
// at that point).
std::vector<std::string> weight_files(const RunData& run);
std::vector<std::string> weighted_sensitivity_files(const RunData& run);
std::vector<std::string> hat_matrix_files(const RunData& run);

// "f1, f2 and f3".
std::string file_list(const std::vector<std::string>& files);

// Whether every value is a finite number.
bool all_finite(std::span<const double> values);

// The message to the listing and, repeated by the stop, to the screen; then the error stop.
[[noreturn]] void stop_with_message(const RunData& run, const std::string& text);

// When `values` are not all finite numbers: "ERROR: <what>, computed from files <files>, are
// not all finite numbers ..." to the listing and the screen, then the error stop.
void require_finite(const RunData& run, std::span<const double> values, std::string_view what,
                    const std::vector<std::string>& files);

// ---- The normal deviate generator ----

// The next standard normal deviate (polar method, pairs); seeds TABLE first when SEED <= 0.
double NORMAL_DEVIATE(std::array<double, DEVIATE_TABLE_SIZE>& TABLE, int& INEXT, int& INEXTP, int& SEED, int& HAVE,
                      double& SAVED);
// The next uniform deviate in [0, 1); seeds TABLE first when SEED <= 0.
double UNIFORM_DEVIATE(int& INEXT, int& INEXTP, int& SEED, std::array<double, DEVIATE_TABLE_SIZE>& TABLE);

// The normal deviates in two steps, so that the costly second one can run anywhere, in any
// order. draw_deviate_parts draws, in order, the uniform pairs behind the next V.size()
// deviates and leaves for each its part of the pair (V2 or V1) in V and the pair's squared
// radius in RSQ; V(k) * polar_factor(RSQ(k)) is then the value that the k-th call of
// NORMAL_DEVIATE would return. The state goes on exactly as those calls leave it (SAVED
// included). `waiting` keeps the parts of the second deviate of the last pair, which the
// state may have waiting (HAVE 1); it must go along with the state from the first draw on (a
// deviate left waiting by NORMAL_DEVIATE has no parts to give).
struct DeviateParts {
    double v = 0.0;    // V1 of the last pair drawn
    double rsq = 0.0;  // the pair's squared radius
};
void draw_deviate_parts(DeviateState& state, DeviateParts& waiting, std::span<double> V, std::span<double> RSQ);
// The polar factor sqrt(-2 ln(RSQ) / RSQ).
double polar_factor(double rsq);

// ---- The listing printers ----

// N items, numbered, in two columns filled column by column.
void WRITE_TWO_COLUMN_LIST(int N, std::span<const rt::FixedText> NAMES, int IOUT, std::span<const double> VALUES);
// One numbered record per item: number, name, value, second value.
void WRITE_NUMBERED_LIST(int N, std::span<const rt::FixedText> NAMES, int IOUT, std::span<const double> VALUES,
                         std::span<const double> VALUES2);
// A(NROW, NCOL) in blocks of three columns headed by COLNAMES, rows labelled by ROWNAMES.
void WRITE_NAMED_MATRIX(int NCOL, int NROW, int IOUT, std::span<const rt::FixedText> COLNAMES,
                        std::span<const rt::FixedText> ROWNAMES, std::span<const double> A);
// WRITE_TWO_COLUMN_LIST for 12-character names.
void WRITE_TWO_COLUMN_LIST12(int N, int IOUT, std::span<const double> VALUES, std::span<const rt::FixedText> NAMES);

}  // namespace torvale_adv
