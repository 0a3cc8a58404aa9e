/*
 * Writes and reads parameter-set tables through the registry. UTLQARMO_DX_WRITE_B1 and
 * UTLQARMO_DX_WRITE_B3 form a lower and an upper set of all parameter values for each estimated
 * parameter or prediction. They do this by moving the estimated values along a row of V, or along
 * V times a column of Z, and they pass the collected rows to UTLQARMO_DX_WRITE_BTABLE, which
 * writes column blocks through write_blocks. The readers count the quotes of the first record to
 * learn the block width, rewind, and read the same blocks back. UTLQARMO_DX_WRITE_PA writes
 * iteration histories, and UTLQARMO_SORT_NAMES sorts names with four arrays carried along.
 */
#include "hostexchange/parameter_sets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "matrices/distributions.h"
#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "utilities/column_blocks.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"

namespace {

// The exponent above which a log-transformed value is not taken back to its native value.
constexpr double kLargestExponent = 88.0;

// These formats are built at static initialization from PARSET_BLOCK_WIDTH. Each one repeats its
// group that many times, and the name formats stop at the colon after the last name.
const std::string kBlockWidth = std::to_string(PARSET_BLOCK_WIDTH);
const std::string kValueFormat = "(1X," + kBlockWidth + "(1X,G25.16))";
const std::string kName12Format = "(1X," + kBlockWidth + "(12X,'\"',A12,'\"',:))";
const std::string kName20Format = "(1X," + kBlockWidth + "(4X,'\"',A20,'\"',:))";

// Written to the report when a _b1 set cannot be formed. The _b1 file was opened before the sets
// were formed, so it is then closed with no records.
constexpr std::string_view kB1Box =
    "(/,1X,'!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!',/,1X,' Warning: Cannot write the _b1 "
    "file, likely due to very large  ',/,1X,'  parameter confidence intervals. When composite scaled        ',/,1X,"
    "'  sensitivities are very small and/or parameters are           ',/,1X,'  extremely correlated (parameter "
    "correlation coefficients     ',/,1X,'  close to 1 or -1) confidence interval limits can become so   ',/,1X,'  "
    "large that the values calculated using them exceed the       ',/,1X,'  capacity of some computers. The rest of "
    "the qarmo            ',/,1X,'  calculations are correct but the extreme intervals may be due',/,1X,'  to a "
    "poorly posed regression problem. Alternatively this may ',/,1X,'  be a result of evaluating sensitivities for "
    "initial parameter',/,1X,'  values and the situation will improve after optimization.',/,1X,'!!!!!!!!!!!!!!!!!!!!"
    "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!',/)";

// Written to the report when a _b3 set cannot be formed. The B3 writer opens its file only after
// every set has formed, so the file is not opened in that case.
constexpr std::string_view kB3Box =
    "(/,1X,'!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!',1X,'Error: Failed in UTLQARMO_DX_WRITE_B3; "
    "cannot take exp(x>88)',1X,'         Consequently, _b3 file is not written',1X,'         Evaluate the regression "
    "output',1X,'!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!',/)";

// Gives the column-major position of the 1-based element (i, j) in a matrix with nrow rows. For
// example, (2, 3) with nrow 4 is (3 - 1) * 4 + (2 - 1) = 9.
std::size_t at(int i, int j, int nrow) {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nrow) + static_cast<std::size_t>(i - 1);
}

// INDEX(1..NPE) must point into arrays of NPAR elements.
void require_index(std::span<const int> index, int npe, int npar, std::string_view routine) {
    // Every entry is checked before any use, so the writers can index LN, NAMES and B through
    // INDEX without bounds checks.
    require_size(index.size(), npe, routine, "INDEX");
    for (int j = 1; j <= npe; ++j) {
        const int p = index[static_cast<std::size_t>(j - 1)];
        if (p >= 1 && p <= npar) continue;
        MSGBUFFER = "INDEX(" + std::to_string(j) + ") is " + std::to_string(p) + ", outside 1.." + std::to_string(npar);
        UTL_PROGERROR(routine);
    }
}

// The file of a parameter-set writer, through the registry; when it cannot be opened the
// warning goes to IOUT and the run stops naming the file.
int open_set_file(std::string_view root, std::string_view ext, int iout, std::string_view routine,
                  std::string_view stop_text) {
    // The registry signals a failed open with a unit below 1. The warning goes to the report unit
    // chosen for IOUT.
    const int iu = UTL_DX_OPEN(root, ext, "REPLACE", PARSET_RECORD_LENGTH);
    if (iu >= 1) return iu;
    rt::write(report_unit(iout), "(1X,'WARNING: In ',A,', unable to',' open an output file')", routine);
    MSGBUFFER = "ERROR: Cannot open file " + utl::dx_file_name(root, rt::trim(ext), routine) + " (" +
                std::string(routine) + ")";
    UTL_STOP(stop_text);
}

// How a set of move_set came out.
enum class SetOutcome {
    Formed,
    TooLarge,   // a log value too large to take back
    NotFinite,  // a value that is infinite or not a number
};

// Moves the estimated parameters of the set W from their values in B by STEP(j) along
// estimated parameter j (in the logarithm for a log-transformed one). A log value that is too
// large to take back (at or above 88, or above it when `allow_88` holds) or a value that is
// not finite stops the move, with W partly moved.
template <class Step>
SetOutcome move_set(std::vector<double>& w, std::span<const double> b, std::span<const int> index,
                    std::span<const int> ln, int npe, bool allow_88, Step step) {
    // p is the 0-based parameter behind estimated parameter j. Only these npe positions of w are
    // written; the rest keep whatever they held.
    for (int j = 1; j <= npe; ++j) {
        const std::size_t p = static_cast<std::size_t>(index[static_cast<std::size_t>(j - 1)] - 1);
        const bool logged = ln[p] == 1;
        // For a logged parameter the step is added to ln(B) and the sum is taken back with exp.
        // For any other parameter the step is added to B itself.
        w[p] = (logged ? std::log(b[p]) : b[p]) + step(j);
        if (logged) {
            // B1 passes false, so an exponent of exactly 88 already stops the move. B3 passes
            // true, so only an exponent above 88 stops it.
            if (allow_88 ? w[p] > kLargestExponent : w[p] >= kLargestExponent) return SetOutcome::TooLarge;
            w[p] = std::exp(w[p]);
        }
        // The check comes after the value is taken back, so an overflow in exp, or a non-finite
        // step on a non-logged value, ends the move as NotFinite.
        if (!std::isfinite(w[p])) return SetOutcome::NotFinite;
    }
    return SetOutcome::Formed;
}

// Whether the half-width factor of an interval can be used: it needs a variance above zero
// and must itself be finite.
bool interval_holds(double variance, double factor) {
    // The check fails for a zero, negative or non-finite variance. It also fails for a factor made
    // infinite by dividing by the square root of a zero variance.
    return variance > 0.0 && std::isfinite(variance) && std::isfinite(factor);
}

// The warning that names the item whose interval failed, with the variance it has; the box
// of the writer follows it.
void write_failed_interval(int iout, std::string_view routine, std::string_view item, double variance) {
    // The variance is written with ES10.3 into a 12-character buffer and trimmed before it is
    // placed in the warning.
    rt::FixedText shown(12);
    rt::write_internal(shown, "(ES10.3)", variance);
    rt::write(report_unit(iout), "(/,1X,'WARNING: In ',A,', the ',A,/,1X,'cannot be calculated (variance ',A,')')",
              routine, item, rt::trim(shown.view()));
}

// The table is row-major with ncol values per row. Each block writes its names record and then
// that block's slice of every row; an ncol of 0 writes nothing.
void write_blocks(int iu, int nrows, int ncol, std::span<const rt::FixedText> names, std::span<const double> table,
                  const std::string& name_format) {
    const std::size_t n = static_cast<std::size_t>(ncol);
    std::vector<std::string_view> block;
    for (std::size_t first = 0; first < n; first += PARSET_BLOCK_WIDTH) {
        const std::size_t count = std::min<std::size_t>(PARSET_BLOCK_WIDTH, n - first);
        block.clear();
        for (std::size_t c = first; c < first + count; ++c) block.push_back(names[c].view());
        rt::write(iu, name_format, block);
        for (int r = 0; r < nrows; ++r)
            rt::write(iu, kValueFormat, table.subspan(static_cast<std::size_t>(r) * n + first, count));
    }
}

// Sets the message and stops with the file named. It is declared noreturn, so the readers need no
// code after a call.
[[noreturn]] void reader_stop(std::string_view message, std::string_view file) {
    MSGBUFFER = message;
    UTL_STOP("File: " + std::string(file));
}

// UTLQARMO_DX_READ_B and UTLQARMO_DX_READ_BOBS, with their names and files in the messages.
void read_sets(int nint, int npe, int iu, std::span<rt::FixedText> names, std::span<double> values,
               std::string_view routine, std::string_view files) {
    // Names the unit's file when the unit is open, and otherwise the unit number, in every stop
    // message.
    const std::string where = rt::unit_is_open(iu) ? rt::unit_file_name(iu) : "unit " + std::to_string(iu);
    if (nint < 1)
        reader_stop("Error encountered in " + std::string(routine) + ": NUMBER OF INTERVALS = 0, NOTHING TO DO", where);
    const std::string premature =
        "Error encountered in " + std::string(routine) + ": Premature end of " + std::string(files) + " file";
    int quotes = 0;
    std::string header;
    // An end-of-file status on the first record is reported as a premature end of the file. Any
    // other nonzero status goes to io_failure.
    if (const int s = read_header_quotes(iu, header, quotes, rt::MAX_RECORD_LENGTH)) {
        if (s == rt::IOSTAT_END) reader_stop(premature, where);
        rt::io_failure(iu, s);
    }
    if (quotes % 2 != 0)
        reader_stop("Programming error: " + std::string(routine) + " finds odd number of quotes in " +
                        std::string(files) + " file",
                    where);
    // Half the quote count is the number of names per block. Example: a header of 500 quoted names
    // has 1000 quotes, so blocks of 500 names are read.
    const int nb = quotes / 2;
    if (npe >= 1 && nb < 1)
        reader_stop("Error encountered in " + std::string(routine) +
                        ": no names in the first "
                        "record of the " +
                        std::string(files) + " file",
                    where);
    // The sizes are checked after the header checks, so an empty or malformed file stops before
    // them.
    require_size(names.size(), npe, routine, "NAMES");
    require_size(values.size(), static_cast<long>(npe) * nint, routine, "VALUES");
    // Rewinding lets the block loop read the header again as its first names record.
    if (const int s = rt::rewind(iu)) rt::io_failure(iu, s);
    const std::size_t n = static_cast<std::size_t>(std::max(npe, 0));
    // An end of file anywhere in the blocks is reported as a premature end. Every other nonzero
    // status goes to io_failure.
    auto check = [&](int s) {
        if (s == rt::IOSTAT_END) reader_stop(premature, where);
        if (s != 0) rt::io_failure(iu, s);
    };
    // For each block, the first function reads the block's names and the second reads one row of
    // that block, for nint rows. Row r's values land at r * npe + first, so VALUES ends up
    // row-major.
    for_each_column_block(
        n, static_cast<std::size_t>(nb), static_cast<std::size_t>(nint),
        [&](std::size_t first, std::size_t count) { check(rt::try_read_list(iu, names.subspan(first, count))); },
        [&](std::size_t r, std::size_t first, std::size_t count) {
            check(rt::try_read_list_data(iu, values.subspan(r * n + first, count)));
        });
}

// Whether a sorts after b, the shorter text extended by blanks (character codes unsigned).
bool greater_padded(std::string_view a, std::string_view b) {
    // Padding the shorter copy with blanks makes "AB" and "AB  " equal. std::string compares
    // through char_traits<char>, which orders characters as unsigned char.
    std::string x(a), y(b);
    const std::size_t n = std::max(x.size(), y.size());
    x.resize(n, ' ');
    y.resize(n, ' ');
    return x > y;
}

}  // namespace

void UTLQARMO_DX_WRITE_B1(int NOBS, int NPRI, int NPE, int NPAR, double F, std::span<const double> V, int IOUT,
                          std::span<const int> INDEX, std::span<const int> LN, std::string_view ROOT,
                          std::span<const rt::FixedText> NAMES, std::span<const double> B, std::string_view EXT) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_B1";
    const int npe = std::max(NPE, 0);
    const int npar = std::max(NPAR, 0);
    require_size(V.size(), static_cast<long>(npe) * npe, routine, "V");
    require_index(INDEX, npe, npar, routine);
    require_size(LN.size(), npar, routine, "LN");
    require_size(NAMES.size(), npar, routine, "NAMES");
    require_size(B.size(), npar, routine, "B");

    // A non-negative F is used as given and selects the caller's EXT. A negative F selects _b1 and
    // has the 95-percent value computed.
    const bool given = F >= 0.0;
    const std::string_view ext = given ? EXT : std::string_view("_b1");
    // The file is opened before the sets are formed, so any later failure leaves it empty.
    const int iu = open_set_file(ROOT, ext, IOUT, routine, given ? "Cannot open _b1adv" : "Cannot open _b1");

    double f = F;
    if (!given) {
        // Example: NOBS 10, NPRI 2 and NPE 4 give 8 as the second degrees-of-freedom count.
        const int ndf2 = NOBS + NPRI - NPE;
        if (ndf2 < 1) {
            MSGBUFFER =
                "WARNING: In UTLQARMO_DX_WRITE_B1, the 95-percent F value needs at least one degree of "
                "freedom beyond the estimated parameters, but NOBS + NPRI - NPE is " +
                std::to_string(ndf2) + ". The _b1 file is left empty.";
            UTL_PRINTMESSAGE(IOUT, "no", "yes", "yes");
            MSGBUFFER = "";
            UTL_DX_CLOSE(ext);
            return;
        }
        UTL_FDIST_CRIT(NPE, ndf2, f);
    }
    // The step along j for parameter i is ±g_all * V(i,j) / sqrt(V(i,i)), with g_all = sqrt(NPE *
    // F). Parameter i itself therefore moves by ±g_all * sqrt(V(i,i)).
    const double g_all = std::sqrt(npe * f);

    // w starts as B and is not reset between sets. Each move overwrites every estimated parameter,
    // so the parameters that are not estimated stay at B.
    std::vector<double> w(B.begin(), B.begin() + npar);
    std::vector<double> table;
    // The rows are collected as lower then upper for each estimated parameter, npar values per
    // row, 2 * NPE rows in all.
    table.reserve(static_cast<std::size_t>(2 * npe) * static_cast<std::size_t>(npar));
    for (int i = 1; i <= npe; ++i) {
        const double variance = V[at(i, i, npe)];
        const double g = g_all / std::sqrt(variance);
        for (const double s : {-1.0, 1.0}) {
            // Starting at NotFinite sends an interval rejected by interval_holds down the same
            // warning path as a non-finite moved value.
            SetOutcome outcome = SetOutcome::NotFinite;
            if (interval_holds(variance, g))
                outcome = move_set(w, B, INDEX, LN, npe, false, [&](int j) { return s * g * V[at(i, j, npe)]; });
            if (outcome == SetOutcome::NotFinite) {
                const std::size_t p = static_cast<std::size_t>(INDEX[static_cast<std::size_t>(i - 1)] - 1);
                write_failed_interval(IOUT, routine,
                                      "confidence interval of parameter " + std::string(NAMES[p].trimmed()), variance);
            }
            // TooLarge skips the per-item warning. Like NotFinite, it writes the box and closes
            // the file without writing any records.
            if (outcome != SetOutcome::Formed) {
                rt::write(report_unit(IOUT), kB1Box);
                UTL_DX_CLOSE(ext);
                return;
            }
            table.insert(table.end(), w.begin(), w.end());
        }
    }
    UTLQARMO_DX_WRITE_BTABLE(iu, 2 * npe, npar, NAMES, table);
    UTL_DX_CLOSE(ext);
}

void UTLQARMO_DX_WRITE_BTABLE(int IU, int NROWS, int NPAR, std::span<const rt::FixedText> NAMES,
                              std::span<const double> TABLE) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_BTABLE";
    // An NPAR below 1 writes nothing. The names use the 12-character quoted format.
    if (NPAR < 1) return;
    const int nrows = std::max(NROWS, 0);
    require_size(NAMES.size(), NPAR, routine, "NAMES");
    require_size(TABLE.size(), static_cast<long>(NPAR) * nrows, routine, "TABLE");
    write_blocks(IU, nrows, NPAR, NAMES, TABLE, kName12Format);
}

void UTLQARMO_DX_WRITE_B3(int NPRED, int NPE, int NPAR, std::span<const double> V, std::span<const double> CRIT,
                          std::string_view EXT, int IOUT, std::span<const int> INDEX, int MODE, std::span<const int> LN,
                          std::string_view ROOT, std::span<const rt::FixedText> NAMES, std::span<const double> B,
                          std::span<const double> XVAR, std::span<const double> Z) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_B3";
    const int npred = std::max(NPRED, 0);
    const int npe = std::max(NPE, 0);
    const int npar = std::max(NPAR, 0);
    require_size(V.size(), static_cast<long>(npe) * npe, routine, "V");
    require_size(CRIT.size(), npred, routine, "CRIT");
    require_index(INDEX, npe, npar, routine);
    require_size(LN.size(), npar, routine, "LN");
    require_size(NAMES.size(), npar, routine, "NAMES");
    require_size(B.size(), npar, routine, "B");
    if (MODE == 2) require_size(XVAR.size(), npred, routine, "XVAR");
    require_size(Z.size(), static_cast<long>(npe) * npred, routine, "Z");

    // vz holds V * Z(:,k) at the parameters' own positions, and p_of maps an estimated index to
    // its 0-based parameter.
    std::vector<double> vz(static_cast<std::size_t>(npar), 0.0);
    std::vector<double> w;
    std::vector<double> table;
    table.reserve(static_cast<std::size_t>(2 * npred) * static_cast<std::size_t>(npar));
    const auto p_of = [&](int i) { return static_cast<std::size_t>(INDEX[static_cast<std::size_t>(i - 1)] - 1); };
    for (int k = 1; k <= npred; ++k) {
        for (int i = 1; i <= npe; ++i) {
            double sum = 0.0;
            for (int j = 1; j <= npe; ++j) sum += V[at(i, j, npe)] * Z[at(j, k, npe)];
            vz[p_of(i)] = sum;
        }
        double s_var = 0.0;
        // s_var is Z(:,k)' V Z(:,k). In MODE 2, sqrt(XVAR(k)) is added to it.
        for (int i = 1; i <= npe; ++i) s_var += vz[p_of(i)] * Z[at(i, k, npe)];
        if (MODE == 2) s_var += std::sqrt(XVAR[static_cast<std::size_t>(k - 1)]);
        // Example: CRIT(k) 4 with s_var 1 gives g = 2, so each estimated value moves by ±2 * vz.
        const double g = std::sqrt(CRIT[static_cast<std::size_t>(k - 1)] / s_var);
        for (const double s : {-1.0, 1.0}) {
            // Each set starts again from B.
            w.assign(B.begin(), B.begin() + npar);
            SetOutcome outcome = SetOutcome::NotFinite;
            if (interval_holds(s_var, g))
                outcome = move_set(w, B, INDEX, LN, npe, true, [&](int i) { return s * g * vz[p_of(i)]; });
            if (outcome == SetOutcome::NotFinite)
                write_failed_interval(IOUT, routine, "interval of prediction " + std::to_string(k), s_var);
            if (outcome != SetOutcome::Formed) {
                rt::write(report_unit(IOUT), kB3Box);
                // This returns before the file is opened, so nothing is written under EXT.
                return;
            }
            table.insert(table.end(), w.begin(), w.end());
        }
    }
    const int iu = open_set_file(ROOT, EXT, IOUT, routine, "Cannot open " + std::string(rt::trim(EXT)));
    UTLQARMO_DX_WRITE_BTABLE(iu, 2 * npred, npar, NAMES, table);
    UTL_DX_CLOSE(EXT);
}

void UTLQARMO_DX_READ_B(int NINT, int NPE, int IU, std::span<rt::FixedText> NAMES, std::span<double> VALUES) {
    // The two readers differ only in the routine name and the file names used in their messages.
    read_sets(NINT, NPE, IU, NAMES, VALUES, "UTLQARMO_DX_READ_B", "_b1 _b1adv or _b3");
}

void UTLQARMO_DX_READ_BOBS(int NINT, int NPE, int IU, std::span<rt::FixedText> NAMES, std::span<double> VALUES) {
    read_sets(NINT, NPE, IU, NAMES, VALUES, "UTLQARMO_DX_READ_BOBS", "_b2 _b2adv or _b4");
}

void UTLQARMO_DX_READ_CFSU(int NINT, int NROWS, int NPAR, std::span<const int> READROW, std::string_view ROOT,
                           std::span<rt::FixedText> ROWNAMES, std::span<rt::FixedText> COLNAMES, std::span<int> ROWINT,
                           std::span<double> VALUES) {
    constexpr std::string_view routine = "UTLQARMO_DX_READ_CFSU";
    const std::string file = utl::dx_file_name(ROOT, "_cfsu", routine);
    // The NINT check comes before the open, so the file named in the message need not exist.
    if (NINT < 1)
        reader_stop("Error encountered in UTLQARMO_DX_READ_CFSU: NUMBER OF INTERVALS = 0, NOTHING TO DO", file);
    const int nrows = std::max(NROWS, 0);
    const int npar = std::max(NPAR, 0);
    require_size(READROW.size(), nrows, routine, "READROW");
    // Only rows with READROW above zero are stored, and nread counts them. The output sizes are
    // checked only when NPAR is above zero.
    const long nread = std::count_if(READROW.begin(), READROW.begin() + nrows, [](int r) { return r > 0; });
    require_size(COLNAMES.size(), npar, routine, "COLNAMES");
    if (npar > 0) {
        require_size(ROWNAMES.size(), nread, routine, "ROWNAMES");
        require_size(ROWINT.size(), nread, routine, "ROWINT");
        require_size(VALUES.size(), nread * npar, routine, "VALUES");
    }

    // The longest record, from the caller's count: held to the range of an int (a negative one
    // stays negative, and the open refuses it).
    const int recl = static_cast<int>(std::clamp(30L * NPAR + 40, -1L, long{INT_MAX}));
    const int iu = UTL_DX_OPEN(ROOT, "_cfsu", "OLD", recl);
    if (iu < 1) reader_stop("Error in UTLQARMO_DX_READ_CFSU: Cannot open file " + file, file);
    const std::string premature = "Error encountered in UTLQARMO_DX_READ_CFSU: Premature end of _cfsu file";
    auto check = [&](int s) {
        if (s == rt::IOSTAT_END) reader_stop(premature, file);
        if (s != 0) rt::io_failure(iu, s);
    };
    int quotes = 0;
    std::string header;
    check(read_header_quotes(iu, header, quotes, static_cast<std::size_t>(std::max(recl, 0))));
    if (quotes % 2 != 0)
        reader_stop("Programming error: UTLQARMO_DX_READ_CFSU finds odd number of quotes in _cfsu file", file);
    // The first two quoted items of the header are not parameter names. So 2 * (500 + 2) quotes
    // mean blocks of 500 parameters.
    const int width = quotes / 2 - 2;
    if (npar >= 1 && width < 1)
        reader_stop(
            "Error encountered in UTLQARMO_DX_READ_CFSU: no parameter names in the first record of the "
            "_cfsu file",
            file);
    check(rt::rewind(iu));

    rt::FixedText title(PARSET_ROWNAME_LENGTH);
    std::string skipped;
    const std::size_t n = static_cast<std::size_t>(npar);
    std::size_t k = 0;
    for_each_column_block(
        n, static_cast<std::size_t>(width), static_cast<std::size_t>(nrows),
        [&](std::size_t first, std::size_t count) {
            // Each block's names record starts with two items that are read into title and
            // discarded, followed by the block's parameter names. k restarts so that the stored
            // rows fill from 0 again in each block.
            check(rt::try_read_list(iu, title, title, COLNAMES.subspan(first, count)));
            k = 0;
        },
        [&](std::size_t r, std::size_t first, std::size_t count) {
            if (READROW[r] > 0) {
                // A kept row supplies its name, its integer and the block's values, stored
                // row-major at k * NPAR + first.
                check(rt::try_read_list_data(iu, ROWNAMES[k], ROWINT[k], VALUES.subspan(k * n + first, count)));
                ++k;
            } else {
                // An unwanted row is read as a whole record and dropped, which keeps the rows of
                // each block aligned.
                check(rt::read_record(iu, skipped));
            }
        });
    UTL_DX_CLOSE("_cfsu");
}

void UTLQARMO_DX_WRITE_PA(int NITER, int LD, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> NAMES,
                          std::span<const double> START, std::span<const double> B,
                          std::optional<std::span<const double>> FINAL) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_PA";
    const int npar = std::max(NPAR, 0);
    const int niter = std::max(NITER, 0);
    require_size(NAMES.size(), npar, routine, "NAMES");
    require_size(START.size(), npar, routine, "START");
    if (FINAL) require_size(FINAL->size(), npar, routine, "FINAL");
    if (npar > 0 && niter > 0) {
        // B is column-major with leading dimension LD, so iteration j of parameter i is at (i - 1)
        // * LD + j - 1. The size check requires only up to the last parameter's NITER-th entry.
        if (LD < niter) {
            MSGBUFFER = "LD is " + std::to_string(LD) + ", below NITER " + std::to_string(niter);
            UTL_PROGERROR(routine);
        }
        require_size(B.size(), static_cast<long>(LD) * (npar - 1) + niter, routine, "B");
    }
    const auto open = [&](std::string_view ext) {
        const int iu = UTL_DX_OPEN(ROOT, ext, "REPLACE");
        if (iu < 1) {
            MSGBUFFER = "ERROR: Cannot open file " + utl::dx_file_name(ROOT, rt::trim(ext), routine) + " (" +
                        std::string(routine) + ")";
            UTL_STOP();
        }
        return iu;
    };
    // The arguments are swapped when passed to at(): the iteration j is the row and the parameter
    // i is the column.
    const auto b = [&](int j, int i) { return B[at(j, i, LD)]; };

    int iu = open("_pa");
    for (int i = 1; i <= npar; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        rt::write(iu, "(1X,'PARAMETER: ',A,/,1X,'\"ITERATION\"  \"ESTIMATE\"')", NAMES[k].view());
        // Iteration 0 is START. FINAL, when passed, is listed as iteration NITER + 1.
        rt::write(iu, "(1X,I5,6X,1P,E15.7)", 0, START[k]);
        for (int j = 1; j <= niter; ++j) rt::write(iu, "(1X,I5,6X,1P,E15.7)", j, b(j, i));
        if (FINAL) rt::write(iu, "(1X,I5,6X,1P,E15.7)", NITER + 1, (*FINAL)[k]);
    }
    UTL_DX_CLOSE("_pa");

    // _pasub lists the same B values grouped by iteration, without START or FINAL.
    iu = open("_pasub");
    for (int j = 1; j <= niter; ++j) {
        rt::write(iu, "(1X,'ITERATION: ',I5,/,1X,'\"PARAMETER\"  \"ESTIMATE\"')", j);
        for (int i = 1; i <= npar; ++i)
            rt::write(iu, "(1X,A,6X,1P,E25.16)", NAMES[static_cast<std::size_t>(i - 1)].view(), b(j, i));
    }
    UTL_DX_CLOSE("_pasub");
}

void UTLQARMO_WRITE_A13_TABLE(int IU, int NROW, int NCOL, std::span<const rt::FixedText> COLNAMES,
                              std::span<const double> VALUES, std::span<const rt::FixedText> ROWLABELS,
                              std::span<const int> ROWINT) {
    constexpr std::string_view routine = "UTLQARMO_WRITE_A13_TABLE";
    const int nrow = std::max(NROW, 0);
    const int ncol = std::max(NCOL, 0);
    // COLNAMES carries two more names than there are value columns, matching the row label and the
    // integer that start each row.
    require_size(COLNAMES.size(), ncol + 2, routine, "COLNAMES");
    require_size(VALUES.size(), static_cast<long>(ncol) * nrow, routine, "VALUES");
    require_size(ROWLABELS.size(), nrow, routine, "ROWLABELS");
    require_size(ROWINT.size(), nrow, routine, "ROWINT");
    std::vector<std::string_view> names;
    for (int c = 0; c < ncol + 2; ++c) names.push_back(COLNAMES[static_cast<std::size_t>(c)].view());
    rt::write(IU, "(" + kBlockWidth + "(5X,'\"',A13,'\"',:))", names);
    const std::size_t n = static_cast<std::size_t>(ncol);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nrow); ++i)
        rt::write_list(IU, ROWLABELS[i], ROWINT[i], VALUES.subspan(i * n, n));
}

void UTLQARMO_DX_WRITE_A20_MATRIX(int IU, int NROW, int NCOL, std::span<const rt::FixedText> NAMES,
                                  std::span<const double> VALUES) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_A20_MATRIX";
    // An NCOL below 1 writes nothing. The names use the 20-character quoted format.
    if (NCOL < 1) return;
    const int nrow = std::max(NROW, 0);
    require_size(NAMES.size(), NCOL, routine, "NAMES");
    require_size(VALUES.size(), static_cast<long>(NCOL) * nrow, routine, "VALUES");
    write_blocks(IU, nrow, NCOL, NAMES, VALUES, kName20Format);
}

void UTLQARMO_SORT_NAMES(int N, std::span<rt::FixedText> NAMES, std::span<double> A1, std::span<double> A2,
                         std::span<double> A3, std::span<double> A4) {
    constexpr std::string_view routine = "UTLQARMO_SORT_NAMES";
    const int n = std::max(N, 0);
    require_size(NAMES.size(), n, routine, "NAMES");
    const std::span<double> arrays[] = {A1, A2, A3, A4};
    for (const std::span<double>& a : arrays) require_size(a.size(), n, routine, "A1..A4");
    // This is a Shell sort with the gaps 1, 4, 13, 40 and so on. The first loop climbs to the
    // first gap above N, and each pass divides by 3 before use, so the last pass has gap 1.
    // Example: N 10 climbs to 13, then the passes use 4 and 1.
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= n);
    do {
        h = h / 3;
        for (int i = h + 1; i <= n; ++i) {
            // The name and its four values are held aside while larger names shift up by h, then
            // placed in the gap left behind. The four arrays move with NAMES, so each entry keeps
            // its row.
            const rt::FixedText name = NAMES[static_cast<std::size_t>(i - 1)];
            double saved[4];
            for (int a = 0; a < 4; ++a) saved[a] = arrays[a][static_cast<std::size_t>(i - 1)];
            int j = i;
            while (greater_padded(NAMES[static_cast<std::size_t>(j - h - 1)].view(), name.view())) {
                NAMES[static_cast<std::size_t>(j - 1)] = NAMES[static_cast<std::size_t>(j - h - 1)];
                for (const std::span<double>& a : arrays)
                    a[static_cast<std::size_t>(j - 1)] = a[static_cast<std::size_t>(j - h - 1)];
                j -= h;
                // The loop stops once j is in the first h positions, where no element lies h
                // before it.
                if (j <= h) break;
            }
            NAMES[static_cast<std::size_t>(j - 1)] = name;
            for (int a = 0; a < 4; ++a) arrays[a][static_cast<std::size_t>(j - 1)] = saved[a];
        }
    } while (h > 1);
}
