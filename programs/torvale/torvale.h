// TORVALE, the residual-analysis program: the data of one run, its settings and its steps.
//
// The run (run_torvale) starts in the shared run frame (the root name, the listing
// fn.#torva), opens the weighted residuals fn._w, reads the optional control file fn.tv
// (block TORVALE_CONTROL_DATA), prints the user's selections, runs the analysis steps in
// their fixed order, lists the files prepared and ends in the shared frame with the
// termination box and the run times. The analysis steps read the settings and write to the
// listing.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_frame.h"
#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"
#include "runtime/services.h"
#include "utilities/keylists.h"

namespace torvale {

inline constexpr std::size_t SELECTION_LENGTH = 3;  // "yes" or " no"
inline constexpr std::size_t SELECTION_COUNT = 12;
inline constexpr std::size_t SEPARATOR_LENGTH = 4;
inline constexpr std::size_t TABLE_LABEL_LENGTH = 25;

inline constexpr std::string_view PROGRAM_NAME = "TORVALE";
inline constexpr std::string_view PROGRAM_VERSION = "1.007";
// The interface version that the 2012 edition of TORVALE requires.
inline constexpr std::string_view REQUIRED_INTERFACE_VERSION_2012 = "1.4.0";

// The files of a run: the root name followed by one of these extensions. FILES is the table
// of them all, the outputs marked; every name the program makes after the root comes from it,
// and the check of the root name at the start measures them all. The data-exchange files
// (fn._w, fn._dm, fn._mv, fn._wt, fn._wtpri, fn._su, fn._supri) drop a leading blank of the
// root name, as the library's readers do; the listing, the tables, the control file and the
// parameter table fn._paopt keep it.
inline constexpr std::string_view LISTING_FILE = ".#torva";
inline constexpr std::string_view RESIDUALS_FILE = utl::dx_file<W_EXTENSION>;
inline constexpr std::string_view CONTROL_FILE = ".tv";
inline constexpr std::string_view SUMMARY_FILE = utl::dx_file<DM_EXTENSION>;
inline constexpr std::string_view COVARIANCE_FILE = utl::dx_file<MV_EXTENSION>;
inline constexpr std::string_view WEIGHTS_FILE = utl::dx_file<WT_EXTENSION>;
inline constexpr std::string_view PRIOR_WEIGHTS_FILE = utl::dx_file<WTPRI_EXTENSION>;
inline constexpr std::string_view OPTIMAL_VALUES_FILE = PAOPT_FILE;
inline constexpr std::string_view SENSITIVITIES_FILE = utl::dx_file<SU_EXTENSION>;
inline constexpr std::string_view PRIOR_SENSITIVITIES_FILE = utl::dx_file<SUPRI_EXTENSION>;
inline constexpr std::string_view RANDOM_NUMBERS_FILE = "._rd";
inline constexpr std::string_view CORRELATED_RANDOM_NUMBERS_FILE = "._rg";
inline constexpr std::string_view COOKS_D_FILE = "._rc";
inline constexpr std::string_view DFBETAS_FILE = "._rb";
inline constexpr program_frame::RunFile FILES[] = {
    {LISTING_FILE, true},
    {RANDOM_NUMBERS_FILE, true},
    {CORRELATED_RANDOM_NUMBERS_FILE, true},
    {COOKS_D_FILE, true},
    {DFBETAS_FILE, true},
    {RESIDUALS_FILE, false, utl::RootTrim::Both},
    {CONTROL_FILE},
    {SUMMARY_FILE, false, utl::RootTrim::Both},
    {COVARIANCE_FILE, false, utl::RootTrim::Both},
    {WEIGHTS_FILE, false, utl::RootTrim::Both},
    {PRIOR_WEIGHTS_FILE, false, utl::RootTrim::Both},
    {OPTIMAL_VALUES_FILE},
    {SENSITIVITIES_FILE, false, utl::RootTrim::Both},
    {PRIOR_SENSITIVITIES_FILE, false, utl::RootTrim::Both},
};

// Units of the listing, fn._w, the control file, fn._rc and fn._rb are taken from this
// range when each is opened.
using program_frame::FIRST_UNIT;
using program_frame::LAST_UNIT;

inline constexpr int DEFAULT_SEED = 104857;
inline constexpr int LARGEST_SEED = 1048575;

// The thirteen keywords of TORVALE_CONTROL_DATA, with their defaults.
struct Settings {
    int NSETS = 4;                              // sets of random numbers
    int SEED = DEFAULT_SEED;                    // seed of the uniform generator (after the seed rules)
    bool PRINT_PAR_VAR_COV_MATRIX = false;      // parameter covariance matrix to the listing
    bool PRINT_SQRT_WT = false;                 // square root of the weight matrix to the listing
    bool PRINT_UNSCALED_SENS = false;           // sensitivities to the listing
    bool CALC_COOKSD = true;                    // Cook's D and fn._rc
    bool PRINT_EACH_COOKSD = false;             // Cook's D of every observation and prior
    bool CALC_DFBETA = true;                    // DFBETAS and fn._rb
    bool CALC_RANDOMNUMBERS = true;             // the random-number sets
    bool PRINT_RD = true;                       // fn._rd, independent sets
    bool PRINT_RG = true;                       // fn._rg, correlated sets
    bool PRINT_RES_VAR_COV_MATRIX = false;      // residual covariance matrix
    bool PRINT_RES_CORRELATION_MATRIX = false;  // residual correlation matrix

    // Derived, not read: false without a control file, else PRINT_RD or PRINT_RG. Chooses
    // the heading of the random-number section.
    bool random_numbers_heading = false;
};

inline constexpr int MAX_OBSERVATIONS = 12000;  // observations and prior equations together
inline constexpr std::size_t OBSNAME_LENGTH = 20;
inline constexpr std::size_t PARNAME_LENGTH = 12;
// fn._rd and fn._rg take their units from this range.
inline constexpr int FIRST_RANDOM_UNIT = 50;
inline constexpr int LAST_RANDOM_UNIT = 99;

// Arrays from this many bytes on are placed on large pages.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;
// The storage of LargePageAllocator: `bytes` bytes aligned for any type, on large pages from
// LARGE_PAGE_BYTES on; no memory throws std::bad_alloc. Freed with the same count of bytes.
void* allocate_large_pages(std::size_t bytes);
void free_large_pages(void* p, std::size_t bytes) noexcept;

// The allocator of the factors T and M, the largest arrays the analysis makes itself: an array
// of 2 MiB or more is placed on 2 MiB boundaries, its length rounded up to them, and the
// system is asked to back it with large pages where it offers them, so that its memory comes
// in with a few page faults instead of one for every 4 KiB.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_large_pages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_large_pages(p, n * sizeof(T)); }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};
using LargeArray = std::vector<double, LargePageAllocator<double>>;

// What the analysis steps read and compute, for the whole run. n = NTOT rows (observations,
// then prior equations), p = NPE estimated parameters. Matrices are column-major unless said
// otherwise.
struct Analysis {
    // Counts of fn._dm and fn._paopt.
    int NPE = 0;       // estimated parameters
    int NOBS = 0;      // observations
    int MPR = 0;       // prior equations
    int NPS = 0;       // all parameters
    int NTOT = 0;      // NOBS + MPR
    int NSU = 0;       // parameters with PINC 0 or more: the columns of the sensitivity files
    double CEV = 0.0;  // calculated error variance

    std::vector<double> weighted_residuals;      // n, from fn._w
    std::vector<rt::FixedText> names;            // n, 20 characters, from fn._su and fn._supri
    std::vector<int> plot_symbols;               // n
    std::vector<rt::FixedText> parameter_names;  // p, 12 characters, from fn._mv
    std::vector<double> V;                       // p x p parameter covariance
    CDMATRIX W;                                  // weight matrix (read, not used afterwards)
    CDMATRIX sqrt_W;                             // its square root
    std::vector<int> PINC;                       // NPS inclusion codes of fn._paopt
    // p x n: X(j, i) at (i - 1) * p + j - 1, the sensitivity of row i to parameter j; after
    // the influence step the weighted sensitivities Xw' (Xw = sqrt(W) X').
    std::vector<double> X;
    // The residual covariance R = CEV I - T Xw' (n x n) is kept by its factor T = Xw V (n x p,
    // the p values of a row together) and its diagonal; the whole matrix is formed only to
    // be printed (residual_covariance_matrix).
    LargeArray T;
    std::vector<double> residual_variances;  // n, R(i, i)
    std::vector<double> cooks_d;             // n
    // p x n, V Xw', the factor of the DFBETAS; empty when V is symmetric, T' being the same.
    LargeArray M;
    std::vector<double> dfbetas_norms;    // p, the DFBETAS denominators: the norms of the rows of M
    std::vector<double> dfbetas_factors;  // n, the DFBETAS factor of each row (0: not calculable)
    std::vector<double> normal_scores;    // n

    int rd_unit = 0;  // fn._rd, fn._rg, fn._rc and fn._rb; 0 while not open
    int rg_unit = 0;
    int rc_unit = 0;
    int rb_unit = 0;
};

// The data of one run: the frame's (root and file names, the listing, the start stamp, the
// versions) and the program's own.
struct RunData : program_frame::RunFrame {
    RunData();

    int residual_unit = 0;  // fn._w, read by the input assembly
    int control_unit = 0;
    KeyListRef control_head;  // the lists made of the control block
    KeyListRef control_tail;
    std::array<rt::FixedText, SELECTION_COUNT> selections = blank_selections();
    rt::FixedText separator{SEPARATOR_LENGTH};    // separator line of the random-number files
    rt::FixedText row_label{TABLE_LABEL_LENGTH};  // the two column labels of the DFBETAS table
    rt::FixedText symbol_label{TABLE_LABEL_LENGTH};
    Settings settings;
    Analysis analysis;

private:
    // Assignment keeps a text's length, so each answer is made at its length here.
    static std::array<rt::FixedText, SELECTION_COUNT> blank_selections() {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<rt::FixedText, SELECTION_COUNT>{((void)I, rt::FixedText(SELECTION_LENGTH))...};
        }(std::make_index_sequence<SELECTION_COUNT>{});
    }
};

// The whole run, from the start stamp to the end of the listing; a normal end returns, every
// error stops the run.
void run_torvale();

// Stops the run, with the message on the screen, when the library's interface version is
// older than run.required_version (checked before the listing is open).
using program_frame::check_interface_version;

// run.work_name = the trimmed root name followed by the extension (one of FILES).
using program_frame::build_file_name;
// The trimmed root name followed by the extension (one of FILES).
using program_frame::root_file_name;

// "ERROR: <message> (TORVALE)" to the listing and the screen, then the error stop.
[[noreturn]] void stop_with_error(const RunData& run, std::string_view message);

// Creates or replaces the table fn<extension> (status REPLACE: empty until written) on the
// first free unit of first_unit..last_unit and returns the unit; no free unit stops the run.
// A run that does not end normally leaves it empty.
using program_frame::open_table;

// A count as an index bound.
inline std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// Settings to their defaults, then the control file fn.tv when it exists: the block
// TORVALE_CONTROL_DATA, the random-numbers heading and the seed rules. The listing must be
// open on run.listing_unit.
void read_control_file(RunData& run);

// The seed rules: the absolute value; 0, values above 1048575 and the most negative integer
// become 104857; 1 becomes 2 and 2 becomes 3.
int apply_seed_rules(int seed);

// ---- The analysis steps, in the order of the run ----

// Reads the data-exchange files, creates fn._rd and fn._rg, prints the run summary and
// checks it, and reads the parameter covariance, the weights, the optimal parameter values
// and the sensitivities.
void assemble_input(RunData& run);
// Prints the sensitivities of the optimal parameters when asked for.
void print_sensitivities(RunData& run);
// Leverage, Cook's D (fn._rc) and DFBETAS (fn._rb).
void compute_leverage_cooksd_dfbetas(RunData& run);
// The sets of independent and of correlated normal random numbers (fn._rd, fn._rg).
void compute_random_number_sets(RunData& run);
// Prints the covariance and the correlation matrices of the weighted residuals when asked for.
void print_residual_covariance_and_correlation(RunData& run);

// ---- Procedures of the steps ----

// The residual covariance R = CEV I - T Xw' through its factors, which
// compute_leverage_cooksd_dfbetas leaves in the analysis (X holding Xw').
// The whole matrix, n x n column-major: element (i, j) is -(row max(i,j) of T) . (row
// min(i,j) of Xw), plus CEV on the diagonal, so the matrix is exactly symmetric and its
// diagonal is residual_variances. A matrix too large for the memory stops the run.
std::vector<double> residual_covariance_matrix(const RunData& run);
// rz = R z = CEV z - T (Xw' z), in O(n p).
void residual_covariance_times(const Analysis& a, std::span<const double> z, std::span<double> rz);

// The factor of the DFBETAS, p x n like X: M, or T when M is left empty.
const LargeArray& dfbetas_factor(const Analysis& a);
// The p DFBETAS of row i (0-based), DFBETAS(i, j) = f(i) M(j, i) / norm(j), or 0 where the
// norm is 0; formed from what compute_leverage_cooksd_dfbetas leaves in the analysis.
void dfbetas_row(const Analysis& a, std::size_t i, std::span<double> row);

// The forms of rows_times: each gives the same values, bit for bit. Widest takes the widest
// vectors the processor offers, Sse2 pairs, Plain one element at a time.
enum class RowsForm { Widest, Sse2, Plain };
// out(i,j) = sum over k = 1..p of x(i,k) b(k,j) for the n rows of x and of out (the p values of
// a row together) and b p x p (row k together); each sum starts at 0 and takes its terms in
// the order k = 1..p.
void rows_times(std::size_t n, std::size_t p, const double* x, const double* b, double* out,
                RowsForm form = RowsForm::Widest);

// Sorts `values` ascending with the exchange sort (for i = 1..n, for j = i..n, exchange
// entries i and j when value i > value j); order(k) becomes the position the k-th value came
// from. Equal values end in the order those exchanges leave them in.
void exchange_sort(std::vector<double>& values, std::vector<int>& order);
// Room for the exchange sort, kept from one sort to the next so that a run of sorts of one
// length allocates once.
struct SortRoom {
    std::vector<int> by_value;
    std::vector<std::size_t> taken;
    std::vector<int> run;
    std::vector<double> sorted;
};
void exchange_sort(std::vector<double>& values, std::vector<int>& order, SortRoom& room);

// The uniform generator: SEED = (1027 SEED + 221589) mod 1048576, returned as SEED / 1048576
// in single precision, in [0, 1).
float UNIFORM_LCG(int& SEED);

// Listing printers. Matrices are column-major with leading dimension LD; names are texts of
// 12 characters.
// A(NR, NC) in blocks of five columns, each under its column names, rows labelled by their
// names (first 10 characters). Nothing for NC < 1.
void WRITE_NAMED_MATRIX5(int NR, int NC, int LD, std::span<const double> A, std::span<const rt::FixedText> COLNAMES,
                         std::span<const rt::FixedText> ROWNAMES, int IOUT);
// MODE 1: the N values in three columns filled down; MODE > 1: an N x MODE matrix in blocks
// of ten columns; MODE < 1: nothing.
void WRITE_INDEXED_ARRAY(std::span<const double> VALUES, int N, int MODE, int LD, int IOUT);
// The N named values in two columns filled down.
void WRITE_TWO_COLUMN_LIST12_I4(int N, std::span<const rt::FixedText> NAMES, std::span<const double> VALUES, int IOUT);
// One record per entry: index, name, value, second value.
void WRITE_NUMBERED_LIST12(int N, std::span<const rt::FixedText> NAMES, std::span<const double> VALUES,
                           std::span<const double> VALUES2, int IOUT);

}  // namespace torvale
