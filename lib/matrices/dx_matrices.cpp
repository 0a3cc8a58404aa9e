/*
 * Reads and writes the data-exchange files of a run, each named by a root and an extension and
 * always opened with UTL_DX_OPEN and closed with UTL_DX_CLOSE on that same extension. Parameter
 * matrices (_mc, _mv and kin) are blocks of columns, each headed by a row of quoted names. Weight
 * files hold a count and then one or two compressed matrices. Parameter histories go to _pa and
 * _pasub, and banded correlations go to the listing and to _pcc. Any failure stops the run through
 * MSGBUFFER, and the 2012 edition narrows the extensions that readers accept.
 */
#include "matrices/dx_matrices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ranges>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "matrices/matrix_files.h"
#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/column_blocks.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

namespace {

// Columns per block written by UTL_DX_WRITE_MCMV; a matrix of 1200 parameters is written as blocks
// of 500, 500 and 200 columns.
constexpr int kBlockWidth = 500;
// Record length passed to UTL_DX_OPEN for weight files, used both when reading and when writing
// them.
constexpr int kWeightRecl = 2000;

// Readers also take the _presvd forms, which no writer here produces.
constexpr std::string_view kMatrixReadExtensions[] = {MC_EXTENSION, "_mc_presvd", MV_EXTENSION, MVP_EXTENSION,
                                                      "_mv_presvd"};
constexpr std::string_view kMatrixWriteExtensions[] = {MC_EXTENSION, MV_EXTENSION, MVP_EXTENSION};
constexpr std::string_view kWeightReadExtensions[] = {WT_EXTENSION, WTPRI_EXTENSION, "_wtprip", "_wt_presvd",
                                                      "_wtpri_presvd"};
constexpr std::string_view kWeightWriteExtensions[] = {WT_EXTENSION, WTPRI_EXTENSION, "_wtprip"};
// The readers of the 2012 edition take no _presvd forms, only the extensions that the writers
// write; the matrix reader lower-cases its extension into 4 characters there.
constexpr std::size_t kMatrixExtLength2012 = 4;

// Correlation bands: the single-precision values of 0.95, 0.90 and 0.85, compared in double.
constexpr double kBand95 = static_cast<double>(0.95f);
constexpr double kBand90 = static_cast<double>(0.90f);
constexpr double kBand85 = static_cast<double>(0.85f);

// Trailing blanks are dropped before quoting, so a fixed-length name reads back as it was typed.
std::string quoted(std::string_view text) { return "\"" + std::string(rt::trim_right(text)) + "\""; }

// Declared noreturn, so callers such as open_for_writing go on to use their result only after this
// branch has been ruled out.
[[noreturn]] void stop_with(const std::string& message) {
    MSGBUFFER = message;
    UTL_STOP();
}

// The message in the listing (when there is one) and on the screen, then the stop.
[[noreturn]] void stop_with_listing(const std::string& message, int iout) {
    MSGBUFFER = message;
    if (iout >= 1) UTL_PRINTMESSAGE(iout);
    UTL_STOP();
}

// On a false condition, puts the description in MSGBUFFER and reports it as a programming error of
// the named routine.
void require(bool ok, std::string_view what, std::string_view routine) {
    if (!ok) {
        MSGBUFFER = what;
        UTL_PROGERROR(routine);
    }
}

// A negative order counts as 0, and the product is taken in size_t instead of int.
std::size_t square(int n) {
    return static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(n, 0));
}

// The lower-case extension of the list that EXT names, ignoring case; empty when none.
template <std::size_t N>
std::string_view matching(std::string_view ext, const std::string_view (&list)[N]) {
    // The returned view refers to the static list entry, not to EXT, so it keeps the list's
    // spelling and outlives the argument.
    for (std::string_view candidate : list)
        if (UTL_SAMETEXT(ext, candidate)) return candidate;
    return {};
}

// REPLACE status, so an existing file of that root and extension is overwritten; a unit below 1
// means the open failed.
int open_for_writing(std::string_view root, std::string_view ext, std::string_view routine,
                     std::optional<int> recl = std::nullopt) {
    const int unit = UTL_DX_OPEN(root, ext, "REPLACE", recl);
    if (unit < 1)
        stop_with("Error encountered in " + std::string(routine) + ": Unable to open file " +
                  utl::dx_file_name(root, ext, routine));
    return unit;
}

// Formats come from the runtime cache; a text that does not parse stops the run with the parser's
// own message.
std::shared_ptr<const rt::Format> parsed_format(const std::string& text) {
    std::string error;
    std::shared_ptr<const rt::Format> format = rt::Format::cached(text, error);
    if (!format) stop_with(error);
    return format;
}

// Steps over blank and comment lines to see whether another matrix follows; the unit is
// left where it was. A read that fails for another cause than the end of the file stops the
// run, naming the file, the line and the cause on IOUT.
bool matrix_follows(int unit, int iout) {
    std::string record;
    int read = 0;
    for (;;) {
        // A nonzero status ends the search, meaning no further matrix is in the file.
        if (utl::read_whole_line(unit, iout, record, "UTL_DX_READ_WT") != 0) return false;
        ++read;
        if (!rt::is_blank(record) && record[0] != '#') break;
    }
    // Backs up over every record read, blank and comment lines included, so UTL_READMATRIX_CDM
    // starts from the same position and does its own skipping.
    for (int k = 0; k < read; ++k)
        if (const int s = rt::backspace(unit)) rt::io_failure(unit, s);
    return true;
}

// A file that cannot be opened only draws a warning, and WT1 and WT2 are then left untouched; a
// bad count or a missing matrix stops the run.
void read_weights(int IOUT, std::string_view ROOT, std::string_view EXT, CDMATRIX& WT1, CDMATRIX* WT2) {
    const std::string_view ext =
        edition_2012() ? matching(EXT, kWeightWriteExtensions) : matching(EXT, kWeightReadExtensions);
    if (ext.empty()) stop_with("ERROR in UTL_DX_READ_WT: EXT argument not supported: " + quoted(EXT));

    const std::string file = utl::dx_file_name(ROOT, ext, "UTL_DX_READ_WT");
    const int unit = UTL_DX_OPEN(ROOT, ext, "OLD", kWeightRecl);
    if (unit < 1) {
        rt::write(report_unit(IOUT), "(/,1X,'*** WARNING: Unable to open file: ',A,/)", file);
        return;
    }
    int count = 0;
    if (const int s = rt::try_read(unit, "(I5)", count)) {
        utl::tell_failed_read(unit, s, IOUT, "UTL_DX_READ_WT");
        UTL_DX_CLOSE(ext);
        stop_with_listing("ERROR in UTL_DX_READ_WT: Unable to read the number of matrices from file " + file, IOUT);
    }
    // The second matrix is read only when the file says 2 and a WT2 was given. A count of 2 read
    // through the one-matrix overload reads only the first. A count of 1 with WT2 given leaves WT2
    // unchanged. Any other count reads one.
    const int wanted = (count == 2 && WT2) ? 2 : 1;
    for (int m = 1; m <= wanted; ++m) {
        if (!matrix_follows(unit, IOUT)) {
            UTL_DX_CLOSE(ext);
            stop_with_listing("ERROR in UTL_DX_READ_WT: File " + file + " ends before matrix " + std::to_string(m) +
                                  " of " + std::to_string(wanted),
                              IOUT);
        }
        UTL_READMATRIX_CDM(unit, IOUT, m == 1 ? WT1 : *WT2);
    }
    UTL_DX_CLOSE(ext);
}

// Writes the count on a line of its own, then each matrix in turn, which is the layout
// read_weights expects.
void write_weights(std::string_view ROOT, std::string_view EXT, const CDMATRIX& WT1, const CDMATRIX* WT2) {
    const std::string_view ext = matching(EXT, kWeightWriteExtensions);
    if (ext.empty()) stop_with("ERROR in UTL_DX_WRITE_WT: EXT argument not supported: " + quoted(EXT));
    const int unit = open_for_writing(ROOT, ext, "UTL_DX_WRITE_WT", kWeightRecl);
    rt::write(unit, "(1X,I1)", WT2 ? 2 : 1);
    UTL_WRITE_CDM(WT1, 0, unit, true);
    if (WT2) UTL_WRITE_CDM(*WT2, 0, unit, true);
    UTL_DX_CLOSE(ext);
}

}  // namespace

// Counts quoted names in the header of FILE on a free unit from 7 to 1000. The result is -1 when
// no unit is free, the file cannot be opened, the header cannot be read, or a quote is left
// unmatched. Otherwise it is half the number of quotes, so a header with 6 quotes gives 3.
int dx_quoted_names(const std::string& FILE) {
    const int unit = UTL_FIND_FREE_UNIT(7, 1000);
    if (unit < 0 || rt::open(unit, rt::named_file(FILE, rt::OpenStatus::Old, rt::Action::Read)) != 0) return -1;
    std::string record;
    int quotes = 0;
    const int status = read_header_quotes(unit, record, quotes);
    rt::close(unit);
    if (status != 0 || quotes % 2 != 0) return -1;
    return quotes / 2;
}

// The block width is not fixed: it is taken from the number of quoted names in the file's first
// record.
void UTL_DX_READ_MCMV(std::string_view EXT, int NPE, std::string_view ROOT, std::span<rt::FixedText> NAMES,
                      std::span<double> V) {
    constexpr std::string_view routine = "UTL_DX_READ_MCMV";
    rt::FixedText ext(edition_2012() ? kMatrixExtLength2012 : DXEXT_LENGTH);
    UTL_CASE(EXT, ext, -1);
    if ((edition_2012() ? matching(ext.view(), kMatrixWriteExtensions) : matching(ext.view(), kMatrixReadExtensions))
            .empty())
        stop_with("Programmer error: Invalid extension " + quoted(EXT) + " sent to UTL_DX_READ_MCMV as argument EXT");
    require(NAMES.size() >= static_cast<std::size_t>(std::max(NPE, 0)), "NAMES shorter than NPE", routine);
    require(V.size() >= square(NPE), "V smaller than NPE * NPE", routine);

    const std::string file = utl::dx_file_name(ROOT, ext.view(), routine);
    const int unit = UTL_DX_OPEN(ROOT, ext.view(), "OLD");
    if (unit < 1) stop_with("Error encountered in UTL_DX_READ_MCMV: Unable to open file " + file);

    std::string record;
    int quotes = 0;
    if (const int s = read_header_quotes(unit, record, quotes)) {
        utl::tell_failed_read(unit, s, 0, routine);
        UTL_DX_CLOSE(ext.view());
        stop_with("Error encountered in UTL_DX_READ_MCMV: Unable to read the first record of file " + file);
    }
    // An odd count means a name without its closing quote, so the header cannot be split into
    // names.
    if (quotes % 2 != 0) {
        UTL_DX_CLOSE(ext.view());
        stop_with("Programming error: UTL_DX_READ_MCMV finds odd number of quotes");
    }

    // The cause of a read that returned `status` and failed for another cause than the end of
    // the file first.
    const auto unexpected = [&](int status) {
        utl::tell_failed_read(unit, status, 0, routine);
        UTL_DX_CLOSE(ext.view());
        stop_with("Error encountered in UTL_DX_READ_MCMV: Unexpected content in" + ext.str() +
                  " file, check version/re-create " + ext.str());
    };
    // Back to the start, because the header that was just counted is also the first row of names
    // to be read.
    if (const int s = rt::rewind(unit)) unexpected(s);
    const std::size_t npe = static_cast<std::size_t>(std::max(NPE, 0));
    // Without a quoted name in the first header there are no blocks to read the matrix by.
    if (quotes == 0 && npe > 0) unexpected(0);
    // Names and values are read in blocks as wide as the first header. A header of 500 names reads
    // a 1200-parameter file as 500, 500 and 200 columns, matching the writer's layout.
    for_each_column_block(
        npe, static_cast<std::size_t>(std::max(quotes / 2, 1)), npe,
        [&](std::size_t first, std::size_t count) {
            if (const int s = rt::try_read_list_row(unit, record, NAMES.subspan(first, count))) unexpected(s);
        },
        [&](std::size_t i, std::size_t first, std::size_t count) {
            // Row i of a block fills row i of the column-major V: with npe = 3, row 1 and column 2
            // land in V[7].
            auto row = std::views::iota(first, first + count) |
                       std::views::transform([V, i, npe](std::size_t j) -> double& { return V[i + j * npe]; });
            if (const int s = rt::try_read_list_row(unit, record, row)) unexpected(s);
        });
    // Nothing but blank records (blanks and tabs) may follow the matrix: more rows would belong
    // to another matrix than the one of NPE parameters.
    int status = 0;
    // Zero while records remain; the loop ends at the end of the file or at a failed read.
    while ((status = rt::read_record(unit, record)) == 0) {
        if (rt::is_blank_line(record)) continue;
        UTL_DX_CLOSE(ext.view());
        stop_with("Error encountered in UTL_DX_READ_MCMV: File " + file + " holds more than the " +
                  std::to_string(NPE) + " x " + std::to_string(NPE) + " matrix of its parameters: \"" +
                  std::string(rt::trim(record)) + "\" follows it");
    }
    // Reaching the end of the file is the normal exit here, and only another failure is reported.
    if (utl::read_failed(unit, status)) unexpected(status);
    UTL_DX_CLOSE(ext.view());
}

// Column j of the output is labelled with NAMES[INDEX[j] - 1]. INDEX is 1-based, and every entry
// is checked against NAMES before the file is opened.
void UTL_DX_WRITE_MCMV(std::string_view EXT, int NPE, int /*IUNUSED*/, std::span<const int> INDEX,
                       std::string_view ROOT, std::span<const rt::FixedText> NAMES, std::span<const double> V) {
    constexpr std::string_view routine = "UTL_DX_WRITE_MCMV";
    rt::FixedText ext(4);
    UTL_CASE(EXT, ext, -1);
    if (matching(ext.view(), kMatrixWriteExtensions).empty())
        stop_with("Programmer error: Invalid extension " + quoted(EXT) + " sent to UTL_DX_WRITE_MCMV as argument EXT");
    const std::size_t npe = static_cast<std::size_t>(std::max(NPE, 0));
    require(INDEX.size() >= npe, "INDEX shorter than NPE", routine);
    require(V.size() >= square(NPE), "V smaller than NPE * NPE", routine);
    for (std::size_t j = 0; j < npe; ++j)
        require(INDEX[j] >= 1 && static_cast<std::size_t>(INDEX[j]) <= NAMES.size(),
                "INDEX names a position outside NAMES", routine);

    const int unit = open_for_writing(ROOT, ext.view(), routine);

    // "(", the block width written with "(I10)" and left-adjusted, and the group text.
    rt::FixedText width_text(10);
    // Writing kBlockWidth with I10 and trimming gives the repeat count "500" for both formats.
    rt::write_internal(width_text, "(I10)", kBlockWidth);
    const std::string width(rt::trim(width_text.view()));
    // The colon ends the format once the names run out, so a short last block has no empty quoted
    // fields after its names.
    const auto names_format = parsed_format("(" + width + "(1X,'\"',A12,'\"',:))");
    const auto values_format = parsed_format("(" + width + "(1X,1PG25.16))");

    std::vector<std::string_view> labels;
    for (std::size_t first = 0; first < npe; first += kBlockWidth) {
        const std::size_t count = std::min<std::size_t>(kBlockWidth, npe - first);
        labels.clear();
        for (std::size_t j = first; j < first + count; ++j)
            labels.push_back(NAMES[static_cast<std::size_t>(INDEX[j] - 1)].view());
        rt::write(unit, *names_format, labels);
        // Line i of a block holds V[i * npe + first] through count values after it, and each value
        // uses 1PG25.16 so it reads back at full double precision.
        for (std::size_t i = 0; i < npe; ++i) rt::write(unit, *values_format, V.subspan(i * npe + first, count));
    }
    UTL_DX_CLOSE(ext.view());
}

void UTL_DX_READ_WT(int IOUT, std::string_view ROOT, std::string_view EXT, CDMATRIX& WT1) {
    read_weights(IOUT, ROOT, EXT, WT1, nullptr);
}

void UTL_DX_READ_WT(int IOUT, std::string_view ROOT, std::string_view EXT, CDMATRIX& WT1, CDMATRIX& WT2) {
    read_weights(IOUT, ROOT, EXT, WT1, &WT2);
}

void UTL_DX_WRITE_WT(std::string_view ROOT, std::string_view EXT, const CDMATRIX& WT1) {
    write_weights(ROOT, EXT, WT1, nullptr);
}

void UTL_DX_WRITE_WT(std::string_view ROOT, std::string_view EXT, const CDMATRIX& WT1, const CDMATRIX& WT2) {
    write_weights(ROOT, EXT, WT1, &WT2);
}

// B holds LD rows (iterations) by NPAR columns (parameters), column-major. _pa groups the
// estimates by parameter and _pasub groups them by iteration.
void UTL_DX_WRITE_PA(int NITER, int LD, int NPAR, std::string_view ROOT, std::span<const rt::FixedText> NAMES,
                     std::span<const double> B, std::optional<std::span<const double>> FINAL) {
    constexpr std::string_view routine = "UTL_DX_WRITE_PA";
    const int npar = std::max(NPAR, 0);
    const int niter = std::max(NITER, 0);
    require(NAMES.size() >= static_cast<std::size_t>(npar), "NAMES shorter than NPAR", routine);
    require(!FINAL || FINAL->size() >= static_cast<std::size_t>(npar), "FINAL shorter than NPAR", routine);
    if (npar > 0 && niter > 0) {
        require(LD >= niter, "LD smaller than NITER", routine);
        // The size check uses the last index reached plus one. With LD = 10, NPAR = 3 and NITER =
        // 4 that is 10 * 2 + 4 = 24 values.
        require(B.size() >=
                    static_cast<std::size_t>(LD) * static_cast<std::size_t>(npar - 1) + static_cast<std::size_t>(niter),
                "B smaller than LD * NPAR", routine);
    }
    const auto b = [&](int j, int i) {
        return B[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(LD)];
    };

    int unit = open_for_writing(ROOT, "_pa", routine);
    for (int i = 1; i <= npar; ++i) {
        rt::write(unit, "(1X,'PARAMETER: ',A,/,1X,'\"ITERATION\"  \"ESTIMATE\"')",
                  NAMES[static_cast<std::size_t>(i - 1)].view());
        for (int j = 1; j <= niter; ++j) rt::write(unit, "(1X,I5,6X,1P,E15.7)", j, b(j, i));
        // FINAL goes only into _pa, as one more row numbered NITER + 1 after the last iteration.
        if (FINAL) rt::write(unit, "(1X,I5,6X,1P,E15.7)", NITER + 1, (*FINAL)[static_cast<std::size_t>(i - 1)]);
    }
    UTL_DX_CLOSE("_pa");

    unit = open_for_writing(ROOT, "_pasub", routine);
    for (int j = 1; j <= niter; ++j) {
        rt::write(unit, "(1X,'ITERATION: ',I5,/,1X,'\"PARAMETER\"  \"ESTIMATE\"')", j);
        for (int i = 1; i <= npar; ++i)
            rt::write(unit, "(1X,A,6X,1P,E15.7)", NAMES[static_cast<std::size_t>(i - 1)].view(), b(j, i));
    }
    UTL_DX_CLOSE("_pasub");
}

// Only the upper triangle of the column-major C is read, as C[k + m * n] with k < m. Bit 1 of FLAG
// also copies the pairs to the _pcc file.
void UTL_DX_WRITE_PCC(int N, int /*IUNUSED*/, std::span<const double> C, int FLAG, int IOUT, std::span<const int> INDEX,
                      std::string_view ROOT, std::span<const rt::FixedText> NAMES) {
    constexpr std::string_view routine = "UTL_DX_WRITE_PCC";
    const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
    require(C.size() >= square(N), "C smaller than N * N", routine);
    require(INDEX.size() >= n, "INDEX shorter than N", routine);
    for (std::size_t k = 0; k < n; ++k)
        require(INDEX[k] >= 1 && static_cast<std::size_t>(INDEX[k]) <= NAMES.size(),
                "INDEX names a position outside NAMES", routine);
    const int out = report_unit(IOUT);
    const auto name = [&](std::size_t k) { return NAMES[static_cast<std::size_t>(INDEX[k] - 1)].view(); };

    // Only the lowest bit is tested, so FLAG 3 writes the file as well.
    const bool to_file = (FLAG & 1) != 0;
    int unit = 0;
    if (to_file) {
        unit = open_for_writing(ROOT, "_pcc", routine);
        rt::write(unit, "(' \"PARAMETER\"   \"PARAMETER\"    \"CORRELATION\"')");
    }

    struct Band {
        const char* heading;
        double low;
        double high;  // exclusive; the first band has none
        bool bounded;
    };
    const Band bands[] = {
        {"(/,' THE CORRELATION OF THE FOLLOWING PARAMETER PAIRS >= .95',/,5X,'PARAMETER   PARAMETER   CORRELATION')",
         kBand95, 0.0, false},
        {"(/,' THE CORRELATION OF THE FOLLOWING PARAMETER PAIRS IS ','BETWEEN .90 AND .95',/,5X,'PARAMETER   PARAMETER "
         "  "
         "CORRELATION')",
         kBand90, kBand95, true},
        {"(/,' THE CORRELATION OF THE FOLLOWING PARAMETER PAIRS IS ','BETWEEN .85 AND .90',/,5X,'PARAMETER   PARAMETER "
         "  "
         "CORRELATION')",
         kBand85, kBand90, true},
    };

    bool any = false;
    bool first_band_listed = false;
    for (std::size_t b = 0; b < std::size(bands); ++b) {
        const Band& band = bands[b];
        rt::write(out, band.heading);
        bool listed = false;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            for (std::size_t m = k + 1; m < n; ++m) {
                // A value of -0.92 has magnitude 0.92, which is at least kBand90 and below
                // kBand95, so it is listed in the second band with its sign kept.
                const double c = C[k + m * n];
                const double a = std::fabs(c);
                // A correlation that is not a number belongs to no band.
                if (!(a >= band.low) || (band.bounded && a >= band.high)) continue;
                rt::write(out, "(5X,A12,2X,A12,2X,F8.2)", name(k), name(m), c);
                if (to_file) rt::write(unit, "(5X,A12,2X,A12,2X,F8.2)", name(k), name(m), c);
                listed = true;
            }
        }
        // Each band with no pairs gets its own NONE in the listing.
        if (!listed) rt::write(out, "(/,7X,' NONE ')");
        any = any || listed;
        if (b == 0) first_band_listed = listed;
    }
    // The file gets a single NONE row, and only when no band listed a pair.
    if (!any && to_file) rt::write(unit, "(7X,' NONE ',7X,' NONE ',7X,'0.0')");
    // The advice is printed only when some pair reached the first band, at or above about 0.95.
    if (first_band_listed)
        rt::write(
            out,
            "(/,' CORRELATIONS GREATER THAN 0.95 COULD INDICATE THAT THERE MAY',' NOT BE ENOUGH',/,' INFORMATION "
            "IN THE OBSERVATIONS AND PRIOR USED IN THE',' REGRESSION TO ESTIMATE',/,' PARAMETER VALUES "
            "INDIVIDUALLY.',/,' TO CHECK THIS,',' START THE REGRESSION FROM SETS OF INITIAL PARAMETER VALUES',/,' "
            "THAT DIFFER BY MORE THAT TWO STANDARD DEVIATIONS FROM THE',' ESTIMATED ',/,' VALUES.  IF THE "
            "RESULTING ESTIMATES ARE WELL WITHIN ONE STANDARD',' DEVIATION',/,' OF THE PREVIOUSLY ESTIMATED "
            "VALUE, THE ESTIMATES ARE PROBABLY',/,' DETERMINED INDEPENDENTLY WITH THE OBSERVATIONS AND PRIOR "
            "USED IN',/,' THE REGRESSION.  OTHERWISE, YOU MAY ONLY BE ESTIMATING THE RATIO',/,' OR SUM OF THE "
            "HIGHLY CORRELATED PARAMETERS.')");
    if (to_file) UTL_DX_CLOSE("_pcc");
}
