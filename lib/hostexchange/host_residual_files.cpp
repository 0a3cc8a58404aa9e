/*
 * Writes the residual summaries of a regression, one row per observation and then one per
 * prior-information equation, to five files opened through the data-exchange registry. Each row
 * carries simulated and observed values, their weighted forms, the residual, the weighted
 * residual, a plot symbol and a name cut to 20 characters. Weighted values come from multiplying
 * the square-root weight matrices by the simulated and observed vectors. When ROOT.xyzt exists,
 * its named coordinates are then joined by name with the used observations' residuals in _xyztwr.
 * Problems with its names or numbers are reported and leave _xyztwr without the join; a file that
 * cannot be opened stops the run.
 */
#include "hostexchange/host_residual_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "matrices/dx_registry.h"
#include "matrices/products.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/dep/residual_files.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/lines.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"
#include "utilities/text.h"

namespace {

constexpr std::string_view kRoutine = "UTLQARMO_DX_WRITE_RESID";
// Names are cut to this length in every output row and in every comparison of the .xyzt join.
constexpr std::size_t kNameLength = 20;
// A coordinate that the .xyzt file did not give: the most negative single-precision number.
constexpr float kMissing = -std::numeric_limits<float>::max();

// These three messages go through report, so they reach the screen, the listing and _xyztwr alike.
constexpr std::string_view kNotEnoughNames =
    "(/,80('!'),/,1X,'NOT ENOUGH NAMES IN .xyzt file, ','_xyztwr file will not be written',/,1X,"
    "'PERHAPS the HEADER IS MISSING in the .xyzt file?',/,80('!'),/)";
constexpr std::string_view kEndedEarly =
    "(/,80('!'),/,1X,'IS the HEADER MISSING in the .xyzt file?',/,1X,'PERHAPS SOME NAMES in .xyzt are NOT "
    "FOLLOWED by 4 NUMBERS?',/,1X,'TRY VERBOSE=3 in the OPTIONS BLOCK to check .xyzt',/,1X,'_xyztwr file will "
    "not be written',1X,/,80('!'),/)";
// A takes the observation name, after its case conversion, that matched no point.
constexpr std::string_view kNotFound =
    "(/,80('!'),/,1X,A,'NOT FOUND IN .xyzt file, ','_xyztwr file will not be written',/,80('!'),/)";

// MSGBUFFER must be set before UTL_STOP, which does not return.
[[noreturn]] void cannot_open(const std::string& file) {
    MSGBUFFER = "ERROR: Cannot open file " + file + " (" + std::string(kRoutine) + ")";
    UTL_STOP();
}

// REPLACE discards whatever a file of that extension held from an earlier run.
int open_dx(std::string_view root, std::string_view ext) {
    const int iu = UTL_DX_OPEN(root, ext, "REPLACE");
    if (iu < 1) cannot_open(utl::dx_file_name(root, ext, kRoutine));
    return iu;
}

// i is one-based among the used observations; the group name is read but only the plot symbol is
// returned.
int plot_symbol_of_used(int i) {
    rt::FixedText group(DEP_GROUP_LENGTH);
    int plot = 0;
    DEP_GET_GROUP(i, group, plot, "USED");
    return plot;
}

// A report of the .xyzt join: on the screen, the listing and in _xyztwr.
template <class... A>
void report(int iout, int iu_wr, std::string_view format, const A&... items) {
    rt::write(rt::SCREEN, format, items...);
    // The second test keeps the listing from receiving a duplicate when it is the screen unit.
    if (iout > 0 && iout != rt::SCREEN) rt::write(iout, format, items...);
    rt::write(iu_wr, format, items...);
}

// The unit comes from the range reserved for .xyzt; no free unit, or a failed open, stops the run.
int open_xyzt(const std::string& file) {
    const int iu = UTL_FIND_FREE_UNIT(XYZT_FIRST_UNIT, XYZT_LAST_UNIT);
    if (iu < 1 || rt::open(iu, rt::named_file(file, rt::OpenStatus::Old)) != 0) cannot_open(file);
    return iu;
}

// Every coordinate starts as kMissing, so one that the list-directed read leaves unset can still
// be recognised.
struct Point {
    rt::FixedText name{kNameLength};
    double x = kMissing, y = kMissing, z = kMissing, t = kMissing;
};

// Joins the coordinates of ROOT.xyzt with the weighted residuals and residuals of the used
// observations in _xyztwr.
void write_xyzt_join(int iout, std::string_view root, std::span<const rt::FixedText> nameobs,
                     std::span<const double> resobs, std::span<const double> wtdresobs) {
    const std::string file = utl::file_name_of(root, ".xyzt", utl::RootTrim::Both, kRoutine);
    // Without ROOT.xyzt the join is skipped silently and no _xyztwr is written.
    if (!rt::file_exists(file)) return;
    const int nused = DEP.DEP_NOBSUSED;
    require_size(nameobs.size(), nused, kRoutine, "NAMEOBS");
    require_size(resobs.size(), nused, kRoutine, "RESOBS");
    require_size(wtdresobs.size(), nused, kRoutine, "WTDRESOBS");

    int iu = open_xyzt(file);
    int iu_wr = open_dx(root, "_xyztwr");
    rt::FixedText heading(XYZT_HEADING_LENGTH);
    // Only a positive status stops here; the first record is taken as the heading whatever it
    // holds.
    if (const int s = rt::try_read_list(iu, heading); s > 0) rt::io_failure(iu, s);
    rt::write(iu_wr, "(1X,'HEADER OF .xyzt file is: ',A)", heading.trimmed());
    int npt = 0;
    rt::FixedText name(kNameLength);
    // The first pass only counts the records after the heading, one name per read, until a read
    // returns nonzero; read_failed decides whether that status must stop the run.
    int status = 0;
    while ((status = rt::try_read_list(iu, name)) == 0) ++npt;
    if (utl::read_failed(iu, status)) rt::io_failure(iu, status);
    rt::close_or_stop(iu);
    // The report does not end the join. Example: nused 10 with npt 8 reports (9 < 10); npt 9 does
    // not.
    if (npt + 1 < nused) report(iout, iu_wr, kNotEnoughNames);

    // The second pass reopens the file and reads exactly npt points, skipping the heading record
    // first.
    std::vector<Point> points(static_cast<std::size_t>(npt));
    iu = open_xyzt(file);
    std::string skipped;
    (void)rt::read_record(iu, skipped);
    if (VERBOSE >= 3)
        rt::write(iu_wr,
                  "(1X,'DEBUGGING .xyzt file',/,1X,'SEARCH for values equal to: ',G15.7,' to identify ','missing "
                  "names or values of x, y, z, or t')",
                  kMissing);
    // A point whose four values are not all read as finite numbers (one that does not
    // convert, a null value, a '/' before the last one) keeps the marker in their place; it
    // is reported as a point without its numbers, after the other points are read.
    bool complete = true;
    bool numbers = true;
    for (Point& p : points) {
        // One list-directed read per point takes the name and the four coordinates.
        const int s = rt::try_read_list_data(iu, p.name, p.x, p.y, p.z, p.t);
        if (s == rt::IOSTAT_END) {
            complete = false;
            break;
        }
        // A failed read, or any coordinate still equal to the marker, marks the set as lacking
        // numbers, but reading continues so the debug listing shows every point.
        if (s != 0 || std::ranges::any_of(std::array{p.x, p.y, p.z, p.t}, [](double c) { return c == kMissing; }))
            numbers = false;
        if (VERBOSE >= 3) rt::write(iu_wr, "(1X,' VERBOSE>=3 ',A,4(3X,G15.7))", p.name, p.x, p.y, p.z, p.t);
    }
    const auto finish = [&] {
        rt::close_or_stop(iu);
        UTL_DX_CLOSE("_xyztwr");
    };
    // Both files are closed before returning, so _xyztwr is left with the heading and the reports
    // only.
    if (!complete || !numbers) {
        report(iout, iu_wr, kEndedEarly);
        finish();
        return;
    }

    // Point names are lowered with "lo" so they compare with each observation name as converted by
    // UTL_CASE.
    for (Point& p : points) UTL_CASETRANS(p.name, "lo");
    // match[i] is the index in points of used observation i; std::max keeps a negative count from
    // sizing the vector.
    std::vector<std::size_t> match(static_cast<std::size_t>(std::max(nused, 0)));
    std::size_t start = 0;
    rt::FixedText obs(kNameLength);
    for (int i = 0; i < nused; ++i) {
        UTL_CASE(nameobs[static_cast<std::size_t>(i)].view().substr(0, kNameLength), obs, -1);
        bool found = false;
        // The search is circular and starts just after the last match. With points a, b, c and
        // observations b, c: b is found at k = 1, start becomes 2, and c is found on the first
        // try. Names listed in the same order therefore cost one comparison each, and among
        // duplicate point names the first at or after start wins.
        for (std::size_t tried = 0; tried < points.size() && !found; ++tried) {
            const std::size_t k = (start + tried) % points.size();
            if (points[k].name.view() != obs.view()) continue;
            match[static_cast<std::size_t>(i)] = k;
            start = k + 1;
            found = true;
        }
        // One unmatched name abandons the whole join.
        if (!found) {
            report(iout, iu_wr, kNotFound, obs);
            finish();
            return;
        }
    }

    // Closing and reopening with REPLACE discards the heading, the debug lines and any
    // not-enough-names report, so the finished file holds only the column heading and the joined
    // rows.
    UTL_DX_CLOSE("_xyztwr");
    iu_wr = open_dx(root, "_xyztwr");
    rt::write(iu_wr,
              "(1X,'\"X\" \"Y\" \"Z\" \"T\" \"WEIGHTED RESIDUAL\"',' \"RESIDUAL\" \"PLOT SYMBOL\" \"OBSERVATION or "
              "PRIOR NAME\"')");
    for (int i = 0; i < nused; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const Point& p = points[match[k]];
        // Plot symbols come from the "USED" groups, exactly as in the main residual files.
        rt::write_list(iu_wr, p.x, p.y, p.z, p.t, wtdresobs[k], resobs[k], plot_symbol_of_used(i + 1),
                       nameobs[k].view().substr(0, kNameLength));
    }
    finish();
}

}  // namespace

void UTLQARMO_DX_WRITE_RESID(int IOUT, int NPRI, int NOBS, std::span<const double> SIMOBS,
                             std::span<const double> SIMPRI, std::span<const rt::FixedText> NAMEOBS,
                             std::span<const double> OBSOBS, std::string_view ROOT, std::span<const int> PLOTPRI,
                             std::span<const rt::FixedText> NAMEPRI, std::span<const double> OBSPRI,
                             const CDMATRIX& SQRTWTPRI, std::span<const double> RESOBS, std::span<const double> RESPRI,
                             std::span<const double> WTDRESOBS, std::span<const double> WTDRESPRI,
                             const CDMATRIX& SQRTWTOBS) {
    // Negative counts act as zero: nothing is checked beyond size zero and no rows are written for
    // them.
    const int nobs = std::max(NOBS, 0);
    const int npri = std::max(NPRI, 0);
    for (const auto& [have, what] : {std::pair{SIMOBS.size(), "SIMOBS"},
                                     {NAMEOBS.size(), "NAMEOBS"},
                                     {OBSOBS.size(), "OBSOBS"},
                                     {RESOBS.size(), "RESOBS"},
                                     {WTDRESOBS.size(), "WTDRESOBS"}})
        require_size(have, nobs, kRoutine, what);
    for (const auto& [have, what] : {std::pair{SIMPRI.size(), "SIMPRI"},
                                     {NAMEPRI.size(), "NAMEPRI"},
                                     {OBSPRI.size(), "OBSPRI"},
                                     {PLOTPRI.size(), "PLOTPRI"},
                                     {RESPRI.size(), "RESPRI"},
                                     {WTDRESPRI.size(), "WTDRESPRI"}})
        require_size(have, npri, kRoutine, what);

    std::vector<double> wtdsimobs, wtdobsobs, wtdsimpri, wtdobspri;
    // The products are formed only for a positive count; their length is then checked against the
    // count, which ties the size of the weight matrix to it.
    if (nobs > 0) {
        wtdsimobs = UTL_MATMULVEC_CDM_ODV_D(nobs, SQRTWTOBS, SIMOBS.first(static_cast<std::size_t>(nobs)));
        wtdobsobs = UTL_MATMULVEC_CDM_ODV_D(nobs, SQRTWTOBS, OBSOBS.first(static_cast<std::size_t>(nobs)));
        require_size(wtdsimobs.size(), nobs, kRoutine, "SQRTWTOBS");
    }
    if (npri > 0) {
        wtdsimpri = UTL_MATMULVEC_CDM_ODV_D(npri, SQRTWTPRI, SIMPRI.first(static_cast<std::size_t>(npri)));
        wtdobspri = UTL_MATMULVEC_CDM_ODV_D(npri, SQRTWTPRI, OBSPRI.first(static_cast<std::size_t>(npri)));
        require_size(wtdsimpri.size(), npri, kRoutine, "SQRTWTPRI");
    }

    // All five files are replaced, even when both counts are zero and only their column headings
    // are written.
    const int iu_os = open_dx(ROOT, "_os");
    const int iu_r = open_dx(ROOT, "_r");
    const int iu_w = open_dx(ROOT, W_EXTENSION);
    const int iu_ws = open_dx(ROOT, WS_EXTENSION);
    const int iu_ww = open_dx(ROOT, WW_EXTENSION);
    rt::write(iu_os,
              "(1X,'\"SIMULATED EQUIVALENT\" \"OBSERVED or PRIOR VALUE\"',' \"PLOT SYMBOL\" \"OBSERVATION or "
              "PRIOR NAME\"')");
    rt::write(iu_ww,
              "(1X,'\"WEIGHTED SIMULATED EQUIVALENT\"',' \"WEIGHTED OBSERVED or PRIOR VALUE\"',' \"PLOT "
              "SYMBOL\" \"OBSERVATION or PRIOR NAME\"')");
    rt::write(iu_ws,
              "(1X,'\"SIMULATED EQUIVALENT\"',' \"WEIGHTED RESIDUAL\" \"PLOT SYMBOL\" \"OBSERVATION or PRIOR "
              "NAME\"')");
    rt::write(iu_r, "(1X,'\"RESIDUAL\"      \"PLOT SYMBOL\"',' \"OBSERVATION or PRIOR NAME\"')");
    rt::write(iu_w, "(1X,'\"WEIGHTED RESIDUAL\" \"PLOT SYMBOL\"',' \"OBSERVATION or PRIOR NAME\"')");

    // One call writes the same plot symbol and name to each of the five files at fixed column
    // widths.
    const auto row = [&](double sim, double obs, double wsim, double wobs, double res, double wres, int plot,
                         std::string_view name) {
        rt::write(iu_os, "(3X,G15.7,3X,G15.7,11X,I5,9X,A)", sim, obs, plot, name);
        rt::write(iu_ww, "(2X,G15.7,12X,G15.7,23X,I5,7X,A)", wsim, wobs, plot, name);
        rt::write(iu_ws, "(2X,G15.7,4X,G15.7,7X,I5,7X,A)", sim, wres, plot, name);
        rt::write(iu_r, "(G15.7,6X,I5,7X,A)", res, plot, name);
        rt::write(iu_w, "(G15.7,10X,I5,7X,A)", wres, plot, name);
    };
    // Observation rows come first, and plot symbol i+1 is taken from the group of the i-th used
    // observation.
    for (std::size_t i = 0; i < static_cast<std::size_t>(nobs); ++i)
        row(SIMOBS[i], OBSOBS[i], wtdsimobs[i], wtdobsobs[i], RESOBS[i], WTDRESOBS[i],
            plot_symbol_of_used(static_cast<int>(i) + 1), NAMEOBS[i].view().substr(0, kNameLength));
    // Prior rows take their plot symbols from PLOTPRI rather than from groups.
    for (std::size_t j = 0; j < static_cast<std::size_t>(npri); ++j)
        row(SIMPRI[j], OBSPRI[j], wtdsimpri[j], wtdobspri[j], RESPRI[j], WTDRESPRI[j], PLOTPRI[j],
            NAMEPRI[j].view().substr(0, kNameLength));
    // The five files are closed before the join, which opens units of its own.
    for (const std::string_view ext :
         std::initializer_list<std::string_view>{"_os", "_r", W_EXTENSION, WS_EXTENSION, WW_EXTENSION})
        UTL_DX_CLOSE(ext);

    // The join covers observations only; prior-information equations never appear in _xyztwr.
    write_xyzt_join(IOUT, ROOT, NAMEOBS, RESOBS, WTDRESOBS);
}
