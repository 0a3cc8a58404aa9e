/*
 * Reads and writes the small parameter tables: _paopt with the optimal values, _init with a
 * companion file holding the calculated error variance, and _papri with flags for which parameters
 * appear in each prior equation. Every file goes through open_table, which takes a free unit in
 * the PARTABLE range and stops the run, naming the file, if it cannot open. Each table is a header
 * record followed by one record per parameter. The readers skip the header and read row by row;
 * any failed read goes to close_and_stop, which reports the read, closes the unit and stops with a
 * file-specific text. UTLQARMO_DX_READ_PAPRI also derives which prior equations have no adjustable
 * parameter.
 */
#include "hostexchange/parameter_tables.h"

#include <string>

#include "hostexchange/dm_file.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace {

// Width of the text read as the label that comes before the error variance in the first record of
// the companion file.
constexpr std::size_t kInitLabelLength = 2000;
constexpr std::string_view kPaoptUnexpected = "UNEXPECTED CONTENT _paopt file, CHECK VERSION/RE-CREATE _paopt";
constexpr std::string_view kPapriUnexpected = "UNEXPECTED CONTENT _papri file, CHECK VERSION/RE-CREATE _papri";
constexpr std::string_view kInitUnreadable = "ERROR READING FN._INIT in this directory";

// The _paopt and _init headers carry the same titles and differ only in spacing.
constexpr std::string_view kPaoptHeader =
    "(1X,' \"PARAMETER\"  \"OPTIMAL VALUE\" \"LOG TRANSFORM Native=0 Log=1\" \"PINC\"')";
constexpr std::string_view kInitHeader =
    "(1X,'\"PARAMETER\" \"OPTIMAL VALUE\" \"LOG TRANSFORM Native=0 Log=1\"',' \"PINC\"')";
// Items per row in order: name, value (E25.16 with scale factor 1P), LN and PINC.
// read_parameter_rows reads them back in the same order.
constexpr std::string_view kParameterRow = "(1X,A,6X,1P,E25.16,2I5)";

// Opens the file on the first free unit of 101..150; stops, naming the file, when that fails.
int open_table(const std::string& name, rt::OpenStatus status) {
    // A negative unit means no unit of the range is free.
    const int unit = UTL_FIND_FREE_UNIT(PARTABLE_FIRST_UNIT, PARTABLE_LAST_UNIT);
    rt::OpenSpec spec;
    spec.file = name;
    spec.status = status;
    if (unit < 0 || rt::open(unit, spec) != 0) {
        (void)rt::try_write(rt::SCREEN, "(/,1X,'ERROR: Cannot open file \"',A,'\"')", name);
        UTL_STOP();
    }
    return unit;
}

// Passes over the header record: 0, or the status of the read (IOSTAT_END at the end of the
// file).
int skip_header(int unit) { return rt::try_read_list(unit); }

// The stop of a reader of the table on UNIT whose read returned STATUS: the cause of a read
// that failed for another cause than the end of the file, then TEXT.
[[noreturn]] void close_and_stop(int unit, int status, std::string_view routine, std::string_view text) {
    // The failed read is reported first, and then the unit is closed before the stop.
    utl::tell_failed_read(unit, status, 0, routine);
    rt::close(unit);
    UTL_STOP(text);
}

// Rows 1..n of a _paopt or _init table: 0, or the status of the read of the first row that
// cannot be read, with its number in `row`.
int read_parameter_rows(int unit, int n, std::span<int> ln, std::span<rt::FixedText> parnam, std::span<int> pinc,
                        std::span<double> pval, int& row) {
    std::string record;
    for (std::size_t i = 0; static_cast<int>(i) < n; ++i) {
        // row is set before each read, so on a failure it holds the 1-based number of the failing
        // row.
        row = static_cast<int>(i) + 1;
        if (const int s = rt::try_read_list_row(unit, record, parnam[i], pval[i], ln[i], pinc[i])) return s;
    }
    return 0;
}

constexpr std::string_view kInitRoutine = "UTLQARMO_DX_READ_INIT";

// The stop of UTLQARMO_DX_READ_INIT: the file and what it lacks, then its own text.
[[noreturn]] void init_unreadable(int unit, int status, const std::string& file, const std::string& what) {
    MSGBUFFER = "Error in UTLQARMO_DX_READ_INIT: cannot read " + what + " of file " + file;
    close_and_stop(unit, status, kInitRoutine, kInitUnreadable);
}

void write_parameter_table(const std::string& name, std::string_view header, int n, std::span<const int> ln,
                           std::span<const rt::FixedText> parnam, std::span<const int> pinc,
                           std::span<const double> pval) {
    const int iu = open_table(name, rt::OpenStatus::Replace);
    rt::write(iu, header);
    // A count below 1 leaves the file with only its header.
    for (std::size_t i = 0; static_cast<int>(i) < n; ++i)
        rt::write(iu, kParameterRow, parnam[i], pval[i], ln[i], pinc[i]);
    rt::close(iu);
}

// The row format of _papri for MPR equations: "(1X,A12,4X,I2,4X,<MPR>(I2))"; the count is
// written in as many digits as it needs, and a table without equations ends after PINC.
std::string papri_row_format(int mpr) {
    if (mpr < 1) return "(1X,A12,4X,I2)";
    // The count gets 2 digits up to 99 and 10 above, and is then trimmed. For example, MPR = 7
    // gives "(1X,A12,4X,I2,4X,7(I2))" and MPR = 150 gives "...150(I2))".
    rt::FixedText count(mpr > 99 ? 10 : 2);
    rt::write_internal(count, mpr > 99 ? "(I10)" : "(I2)", mpr);
    return "(1X,A12,4X,I2,4X," + std::string(rt::trim(count.view())) + "(I2))";
}

}  // namespace

void UTLQARMO_DX_READ_PAOPT(int N, std::string_view ROOT, std::span<int> LN, std::span<rt::FixedText> PARNAM,
                            std::span<int> PINC, std::span<double> PVAL, std::optional<int> NREAD) {
    constexpr std::string_view routine = "UTLQARMO_DX_READ_PAOPT";
    require_size(PINC.size(), N, routine, "PINC");
    // PINC is preset to 1 for all N entries, so entries past NREAD rows keep 1.
    for (std::size_t i = 0; i < static_cast<std::size_t>(N > 0 ? N : 0); ++i) PINC[i] = 1;

    const int iu = open_table(utl::file_name_of(ROOT, PAOPT_FILE, utl::RootTrim::Right, routine), rt::OpenStatus::Old);
    if (const int s = skip_header(iu)) close_and_stop(iu, s, routine, kPaoptUnexpected);
    // NREAD limits the rows read; the file is already open and past its header when an NREAD above
    // N stops the run.
    const int rows = NREAD.value_or(N);
    if (NREAD && *NREAD > N) UTL_STOP("Programmer error? UTLQARMO_DX_READ_PAOPT: # to be read > size of array");
    require_size(LN.size(), rows, routine, "LN");
    require_size(PARNAM.size(), rows, routine, "PARNAM");
    require_size(PVAL.size(), rows, routine, "PVAL");
    int row = 0;
    // Any failed row, including an early end of file, stops the run with the _paopt text.
    if (const int s = read_parameter_rows(iu, rows, LN, PARNAM, PINC, PVAL, row))
        close_and_stop(iu, s, routine, kPaoptUnexpected);
    rt::close(iu);
}

void UTLQARMO_DX_WRITE_PAOPT(int N, std::span<const int> LN, std::string_view ROOT,
                             std::span<const rt::FixedText> PARNAM, std::span<const int> PINC,
                             std::span<const double> PVAL, std::optional<std::string_view> EXT) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_PAOPT";
    require_size(LN.size(), N, routine, "LN");
    require_size(PARNAM.size(), N, routine, "PARNAM");
    require_size(PINC.size(), N, routine, "PINC");
    require_size(PVAL.size(), N, routine, "PVAL");
    // With EXT the file name ends in utl::POINT followed by the trimmed EXT; without it, in
    // PAOPT_FILE.
    const std::string suffix = EXT ? std::string(utl::POINT) + std::string(rt::trim(*EXT)) : std::string(PAOPT_FILE);
    write_parameter_table(utl::file_name_of(ROOT, suffix, utl::RootTrim::Right, routine), kPaoptHeader, N, LN, PARNAM,
                          PINC, PVAL);
}

void UTLQARMO_DX_READ_INIT(int NPE, int FLAG, std::string_view ROOT, double& CEV, std::span<int> LN,
                           std::span<rt::FixedText> PARNAM, std::span<int> PINC, std::span<double> PVAL) {
    constexpr std::string_view routine = kInitRoutine;
    // The companion file is read first. Its single record holds a label and then CEV, the layout
    // written by UTLQARMO_DX_WRITE_INIT.
    const std::string dm_file = utl::file_name_of(ROOT, INIT_DM_FILE, utl::RootTrim::Right, routine);
    int iu = open_table(dm_file, rt::OpenStatus::Old);
    {
        std::string record;
        rt::FixedText label(kInitLabelLength);
        if (const int s = rt::try_read_list_row(iu, record, label, CEV))
            init_unreadable(iu, s, dm_file, "the label and the calculated error variance in record 1");
    }
    // That unit is closed before the table opens, and iu is reused for the table.
    rt::close(iu);

    const std::string file = utl::file_name_of(ROOT, INIT_FILE, utl::RootTrim::Right, routine);
    iu = open_table(file, rt::OpenStatus::Old);
    // The header is checked even when FLAG is 1.
    if (const int s = skip_header(iu)) init_unreadable(iu, s, file, "the header record");
    // With FLAG 1 only CEV is read; the arrays are neither size-checked nor touched.
    if (FLAG != 1) {
        require_size(LN.size(), NPE, routine, "LN");
        require_size(PARNAM.size(), NPE, routine, "PARNAM");
        require_size(PINC.size(), NPE, routine, "PINC");
        require_size(PVAL.size(), NPE, routine, "PVAL");
        int row = 0;
        if (const int s = read_parameter_rows(iu, NPE, LN, PARNAM, PINC, PVAL, row))
            init_unreadable(iu, s, file, "parameter row " + std::to_string(row) + " of " + std::to_string(NPE));
    }
    rt::close(iu);
}

void UTLQARMO_DX_WRITE_INIT(int N, double CEV, std::span<const int> LN, std::string_view ROOT,
                            std::span<const rt::FixedText> PARNAM, std::span<const int> PINC,
                            std::span<const double> PVAL) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_INIT";
    require_size(LN.size(), N, routine, "LN");
    require_size(PARNAM.size(), N, routine, "PARNAM");
    require_size(PINC.size(), N, routine, "PINC");
    require_size(PVAL.size(), N, routine, "PVAL");
    write_parameter_table(utl::file_name_of(ROOT, INIT_FILE, utl::RootTrim::Right, routine), kInitHeader, N, LN, PARNAM,
                          PINC, PVAL);
    // The companion file is written after the table: a quoted label and then CEV in G19.12, which
    // UTLQARMO_DX_READ_INIT reads back as label and value.
    const int iu =
        open_table(utl::file_name_of(ROOT, INIT_DM_FILE, utl::RootTrim::Right, routine), rt::OpenStatus::Replace);
    rt::write(iu, "(1X,'\"CALCULATED ERROR VARIANCE (INITIAL):\" ',G19.12)", CEV);
    rt::close(iu);
}

void UTLQARMO_DX_READ_PAPRI(int MPR, int NPAR, std::string_view ROOT, std::span<rt::FixedText> PARNAM,
                            std::span<int> PINC, std::span<int> IPRESENT, std::span<int> NOADJ, int& NNOADJ) {
    constexpr std::string_view routine = "UTLQARMO_DX_READ_PAPRI";
    // Negative counts become zero, so no rows are read and every NOADJ entry stays unset.
    const std::size_t npar = static_cast<std::size_t>(NPAR > 0 ? NPAR : 0);
    const std::size_t mpr = static_cast<std::size_t>(MPR > 0 ? MPR : 0);
    require_size(PARNAM.size(), NPAR, routine, "PARNAM");
    require_size(PINC.size(), NPAR, routine, "PINC");
    // IPRESENT is NPAR x MPR column-major: parameter j of equation i is at i * npar + j.
    require_size(IPRESENT.size(), static_cast<int>(npar * mpr), routine, "IPRESENT");
    require_size(NOADJ.size(), MPR, routine, "NOADJ");

    const int iu = open_table(utl::file_name_of(ROOT, PAPRI_FILE, utl::RootTrim::Right, routine), rt::OpenStatus::Old);
    if (const int s = skip_header(iu)) close_and_stop(iu, s, routine, kPapriUnexpected);
    std::string record;
    std::vector<int> flags(mpr);
    for (std::size_t j = 0; j < npar; ++j) {
        // Each row holds the name, PINC and then one flag per equation.
        if (const int s = rt::try_read_list_row(iu, record, PARNAM[j], PINC[j], flags))
            close_and_stop(iu, s, routine, kPapriUnexpected);
        for (std::size_t i = 0; i < mpr; ++i) IPRESENT[i * npar + j] = flags[i];
    }
    rt::close(iu);

    // An equation gets NOADJ 1 only when it has present parameters and none of them has PINC > 0.
    // For example, present parameters with PINC 0 and then 2 first set 1, then reset to 0 and
    // stop. An equation with no present parameter stays 0.
    NNOADJ = 0;
    for (std::size_t i = 0; i < mpr; ++i) {
        NOADJ[i] = 0;
        for (std::size_t j = 0; j < npar; ++j) {
            if (IPRESENT[i * npar + j] != 1) continue;
            if (PINC[j] > 0) {
                NOADJ[i] = 0;
                break;
            }
            NOADJ[i] = 1;
        }
        if (NOADJ[i] == 1) ++NNOADJ;
    }
}

void UTLQARMO_DX_WRITE_PAPRI(int MPR, int NPE, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> PARNAM,
                             std::span<const int> PINC, std::span<const double> COEFS) {
    constexpr std::string_view routine = "UTLQARMO_DX_WRITE_PAPRI";
    const std::size_t npar = static_cast<std::size_t>(NPAR > 0 ? NPAR : 0);
    const std::size_t mpr = static_cast<std::size_t>(MPR > 0 ? MPR : 0);
    const std::size_t npe = static_cast<std::size_t>(NPE > 0 ? NPE : 0);
    require_size(PARNAM.size(), NPAR, routine, "PARNAM");
    require_size(PINC.size(), NPAR, routine, "PINC");
    // COEFS is checked only when there are equations. NPE must cover the parameters with PINC >=
    // 0, and COEFS must hold npe x mpr values.
    if (mpr > 0) {
        int counted = 0;
        for (std::size_t j = 0; j < npar; ++j)
            if (PINC[j] >= 0) ++counted;
        require_size(npe, counted, routine, "The leading dimension NPE");
        require_size(COEFS.size(), static_cast<int>(npe * mpr), routine, "COEFS");
    }

    // The format is built from the raw MPR, so MPR < 1 gives rows that end after PINC and an empty
    // flag vector.
    const std::string row = papri_row_format(MPR);
    const int iu =
        open_table(utl::file_name_of(ROOT, PAPRI_FILE, utl::RootTrim::Right, routine), rt::OpenStatus::Replace);
    rt::write(iu, "(1X,' \"PARAMETER\"  \"PINC\"  \"1 IF PRESENT IN EACH OF MPR EQUATIONS\"')");
    std::vector<int> flags(mpr, 0);
    // k counts only the parameters with PINC >= 0, so COEFS row k, at i * npe + k for equation i,
    // belongs to the k-th such parameter.
    std::size_t k = 0;
    for (std::size_t j = 0; j < npar; ++j) {
        // Parameters with PINC < 0 have no row in COEFS and are written with all flags 0.
        if (PINC[j] < 0) {
            flags.assign(mpr, 0);
        } else {
            // A flag is 1 when the coefficient is nonzero, e.g. coefficients 0.0 and -3.5 give
            // flags 0 and 1.
            for (std::size_t i = 0; i < mpr; ++i) flags[i] = COEFS[i * npe + k] != 0.0 ? 1 : 0;
            ++k;
        }
        rt::write(iu, row, PARNAM[j], PINC[j], flags);
    }
    rt::close(iu);
}
