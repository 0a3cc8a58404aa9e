/*
 * Reads the dependents' column files and counts the rows of the prediction file, for the DEP
 * module's plotting and residual data. Every read goes through the data-exchange registry: open
 * ROOT plus the extension, read past the heading record, read the rows, then close by extension.
 * read_columns serves the three files with two reals per row; the prediction reader adds a second
 * pass over each record for the optional items. Any failed read after the open goes through
 * close_and_stop, so the unit is closed before the run stops.
 */
#include "modeldata/dep/residual_files.h"

#include <string>

#include "matrices/dx_registry.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"

namespace {

// The counter reads only the first item of each row, so ten characters are enough to tell a row
// from the end of the file.
constexpr std::size_t kCountItemLength = 10;

// The extension appears twice, once as the file's kind and once as the file to re-create.
std::string unexpected_text(std::string_view ext) {
    return "UNEXPECTED CONTENT " + std::string(ext) + " file, CHECK VERSION/RE-CREATE " + std::string(ext);
}

// The stop of a read of ROOT.EXT on unit IU that returned STATUS: the cause of a failed read
// first, then the text of unexpected content.
[[noreturn]] void close_and_stop(int iu, int status, std::string_view ext, std::string_view routine) {
    // The cause of the failure is reported while the unit is still open. The unit is then closed
    // by extension, and the stop comes last with its text.
    utl::tell_failed_read(iu, status, 0, routine);
    UTL_DX_CLOSE(ext);
    UTL_STOP(unexpected_text(ext));
}

// The reader of _os, _ws and _ww: per row two reals (WHAT they are), a plot symbol and a name.
void read_columns(std::string_view routine, std::string_view ext, std::string_view what, int nobs,
                  std::string_view root, std::span<double> first, std::span<double> second, std::span<int> plotsym,
                  std::span<rt::FixedText> name) {
    // The registry returns a unit below 1 when it cannot open the file, so that is the test that
    // follows.
    const int iu = UTL_DX_OPEN(root, ext, "OLD");
    // A file never opened has no content to call unexpected.
    if (iu < 1) {
        (void)rt::try_write(rt::SCREEN, "(/,1X,'ERROR: Cannot open file \"',A,'\"')",
                            utl::dx_file_name(root, ext, routine));
        UTL_STOP();
    }
    // A file that ends after `rows` rows, fewer than asked for, is told by its rows first.
    const auto stop = [&](int status, int rows) {
        // The row count goes into MSGBUFFER only for an early end. A bad item or a short row stops
        // the run without it. With nobs 0, a missing heading gives no row message, since 0 < 0 is
        // false.
        if (status == rt::IOSTAT_END && rows < nobs)
            MSGBUFFER = "Error in " + std::string(routine) + ": " +
                        utl::file_ends_early(utl::dx_file_name(root, ext, routine), rows, what, nobs,
                                             "observations and prior equations");
        close_and_stop(iu, status, ext, routine);
    };
    // A list read with no items reads past the heading record. If the heading cannot be read, the
    // report names 0 rows.
    if (const int s = rt::try_read_list(iu)) stop(s, 0);
    // With nobs below 1, the arrays are neither checked nor touched, and the file is closed
    // straight after the heading.
    if (nobs >= 1) {
        require_size(first.size(), nobs, routine, "The first value column");
        require_size(second.size(), nobs, routine, "The second value column");
        require_size(plotsym.size(), nobs, routine, "PLOTSYM");
        require_size(name.size(), nobs, routine, "NAME");
        std::string record;
        // Row i (0-based) is the (i+1)th record after the heading. If that read fails, i is the
        // number of rows already read: a failure at i = 13 reports "ends after 13 rows" of 14
        // asked for. Records after row nobs are left unread.
        for (std::size_t i = 0; static_cast<int>(i) < nobs; ++i)
            if (const int s = rt::try_read_list_row(iu, record, first[i], second[i], plotsym[i], name[i]))
                stop(s, static_cast<int>(i));
    }
    UTL_DX_CLOSE(ext);
}

}  // namespace

void DEP_UEV_DX_READ_OS(int NOBS, std::string_view ROOT, std::span<double> SIM, std::span<double> OBS,
                        std::span<int> PLOTSYM, std::span<rt::FixedText> NAME) {
    read_columns("DEP_UEV_DX_READ_OS", "_os", "simulated and observed values", NOBS, ROOT, SIM, OBS, PLOTSYM, NAME);
}

void DEP_UEV_DX_READ_WS(int NOBS, std::string_view ROOT, std::span<double> SIM, std::span<double> WTDRES,
                        std::span<int> PLOTSYM, std::span<rt::FixedText> NAME) {
    read_columns("DEP_UEV_DX_READ_WS", WS_EXTENSION, "simulated values and weighted residuals", NOBS, ROOT, SIM, WTDRES,
                 PLOTSYM, NAME);
}

void UTLQARMO_DX_READ_WW(int NOBS, std::string_view ROOT, std::span<double> WTDSIM, std::span<double> WTDOBS,
                         std::span<int> PLOTSYM, std::span<rt::FixedText> NAME) {
    read_columns("UTLQARMO_DX_READ_WW", WW_EXTENSION, "weighted simulated and observed values", NOBS, ROOT, WTDSIM,
                 WTDOBS, PLOTSYM, NAME);
}

void DEP_UEV_DX_READ_P(std::string_view ROOT, int NPRED, std::span<rt::FixedText> GROUP, std::span<rt::FixedText> NAME,
                       std::span<double> VALUE, std::span<double> VALUE2, std::span<int> PLOTSYM) {
    constexpr std::string_view routine = "DEP_UEV_DX_READ_P";
    constexpr std::string_view ext = "_p";
    const int iu = UTL_DX_OPEN(ROOT, ext, "OLD");
    if (iu < 1) {
        (void)rt::try_write(rt::SCREEN, "(/,1X,'ERROR: Cannot open file \"',A,'\"')",
                            utl::dx_file_name(ROOT, ext, routine));
        UTL_STOP();
    }
    // The prediction reader stops without the early-end row message that read_columns gives.
    if (const int s = rt::try_read_list(iu)) close_and_stop(iu, s, ext, routine);
    if (NPRED >= 1) {
        require_size(GROUP.size(), NPRED, routine, "GROUP");
        require_size(NAME.size(), NPRED, routine, "NAME");
        require_size(VALUE.size(), NPRED, routine, "VALUE");
        require_size(VALUE2.size(), NPRED, routine, "VALUE2");
        require_size(PLOTSYM.size(), NPRED, routine, "PLOTSYM");
        std::string record;
        for (std::size_t i = 0; static_cast<int>(i) < NPRED; ++i) {
            // The first three items are read from the record, and the record's text is kept for
            // the second pass below.
            if (const int s = rt::try_read_list_row(iu, record, VALUE[i], PLOTSYM[i], NAME[i]))
                close_and_stop(iu, s, ext, routine);
            // The optional fourth and fifth items: taken only when the row holds both.
            double value = 0.0;
            // These locals only carry the first three items past the second read. Their values are
            // thrown away, because VALUE, PLOTSYM and NAME already came from the first read.
            int symbol = 0;
            rt::FixedText name(DEP_NAME_LENGTH);
            double second = 0.0;
            rt::FixedText group(DEP_GROUP_LENGTH);
            // The same record is read again as internal text with five items. This succeeds only
            // when the row holds a second value and a group, and a failure here never stops the
            // run.
            if (rt::try_read_list_internal(record, value, symbol, name, second, group) == 0) {
                VALUE2[i] = second;
                GROUP[i] = group.view();
            } else {
                VALUE2[i] = 0.0;
                GROUP[i].blank();
            }
        }
    }
    UTL_DX_CLOSE(ext);
}

void DEP_UEV_DX_COUNT_P(int& IFAIL, std::string_view ROOT, int& N) {
    // Both outputs are set before any return, so a caller that gets IFAIL 1 still sees N = 0.
    IFAIL = 0;
    N = 0;
    constexpr std::string_view routine = "DEP_UEV_DX_COUNT_P";
    constexpr std::string_view ext = "_p";
    const int iu = UTL_DX_OPEN(ROOT, ext, "OLD");
    if (iu < 1) {
        (void)rt::try_write(rt::SCREEN, "(/,1X,'Warning: Cannot open file \"',A,'\"')",
                            utl::dx_file_name(ROOT, ext, routine));
        IFAIL = 1;
        return;
    }
    if (const int s = rt::try_read_list(iu)) close_and_stop(iu, s, ext, routine);
    // The item is reused for every row, and its content is never used.
    rt::FixedText item(kCountItemLength);
    for (;;) {
        // Each successful read of one item counts one row. The end of the file ends the loop, and
        // any other failure stops the run. A heading plus three rows gives N = 3.
        const int s = rt::try_read_list(iu, item);
        if (s == rt::IOSTAT_END) break;
        if (s != 0) close_and_stop(iu, s, ext, routine);
        ++N;
    }
    UTL_DX_CLOSE(ext);
}
