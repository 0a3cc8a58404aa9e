/*
 * Writes the dependents' column files to units the caller has opened, plus the sum-of-squares
 * file, which this code opens and closes itself. Each column writer first calls begin with its
 * ColumnFile entry, which holds the routine name, the unit word, the extension and the heading
 * format. begin warns about a bad unit, checks the array lengths against the row count and writes
 * the optional heading. The writer then prints one row per dependent. When no plot symbols are
 * passed, a row's symbol comes from the group of a used dependent through DEP_GET_GROUP; _gm
 * always takes its symbols that way.
 */
#include "modeldata/dep/residual_writers.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "matrices/dx_registry.h"
#include "modeldata/dep/dependents.h"
#include "modeldata/dep/residual_files.h"
#include "runtime/io.h"
#include "utilities/file_names.h"
#include "utilities/messages.h"

namespace {

using Symbols = std::optional<std::span<const int>>;

// A negative count is clamped to 0. The loops then run zero times and the size checks compare
// against 0, so no negative value is ever cast to size_t.
std::size_t extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// One column file: its routine, the unit word of its warning, its extension and heading.
struct ColumnFile {
    std::string_view routine;
    // Only the unit-not-valid warning uses it, as in "IUOS<0 in …".
    std::string_view unit_word;
    std::string_view ext;
    std::string_view heading;
};

// Each heading is a format string of quoted titles, written as one record. The leading 1X differs
// from file to file, which matches the column widths each row format uses.
constexpr ColumnFile kOs = {
    "DEP_UEV_DX_WRITE_OS", "IUOS", "_os",
    R"fmt(('"SIMULATED EQUIVALENT"',3X,'"OBSERVED or PRIOR VALUE"',1X,'"PLOT SYMBOL"',5X,'"OBSERVATION or PRIOR NAME"'))fmt"};
constexpr ColumnFile kWs = {
    "DEP_UEV_DX_WRITE_WS", "IUWS", WS_EXTENSION,
    R"fmt((1X,'"SIMULATED EQUIVALENT"',4X,'"WEIGHTED RESIDUAL"',3X,'"PLOT SYMBOL"',2X,'"OBSERVATION or PRIOR NAME"'))fmt"};
constexpr ColumnFile kWw = {
    "DEP_UEV_DX_WRITE_WW", "IUWW", WW_EXTENSION,
    R"fmt((1X,'"WEIGHTED SIMULATED EQUIVALENT"',' "WEIGHTED OBSERVED or PRIOR VALUE"',' "PLOT SYMBOL" "OBSERVATION or PRIOR NAME"'))fmt"};
constexpr ColumnFile kR = {"DEP_UEV_DX_WRITE_R", "IUR", "_r",
                           R"fmt(('"RESIDUAL"',16X,'"PLOT SYMBOL"',5X,'"OBSERVATION or PRIOR NAME"'))fmt"};
constexpr ColumnFile kW = {"DEP_UEV_DX_WRITE_W", "IUW", W_EXTENSION,
                           R"fmt((1X,'"WEIGHTED RESIDUAL"',3X,'"PLOT SYMBOL"',' "OBSERVATION or PRIOR NAME"'))fmt"};
constexpr ColumnFile kP = {"DEP_UEV_DX_WRITE_P", "IUP", "_p",
                           R"fmt((1X,'"PREDICTED VALUE"',4X,'"PLOT SYMBOL"',2X,'"PREDICTION NAME"'))fmt"};
constexpr ColumnFile kGm = {"DEP_DX_WRITE_GM", "IUGM", "_gm",
                            R"fmt(('"GROUP NAME"',3X,'"MEMBER NAME"',8X,'"PLOT SYMBOL"'))fmt"};

// Steps 1 to 3 of every column writer: false when no row is to be written (a unit below 1,
// after the warning, or no rows). SIZES are the lengths of the row arrays.
bool begin(const ColumnFile& file, int iu, int n, int flag, const Symbols& plotsym,
           std::initializer_list<std::size_t> sizes) {
    if (iu < 1) {
        MSGBUFFER = "Warning: " + std::string(file.unit_word) + "<0 in " + std::string(file.routine) + "; " +
                    std::string(file.ext) + " file not written\"";
        UTL_PRINTMESSAGE();
        return false;
    }
    // rows is the clamped count that every array must cover.
    const std::size_t rows = extent(n);
    // The plot symbols are checked only when they are given. Without them, the symbols come from
    // the dependent groups and no array length applies.
    bool enough = !plotsym || plotsym->size() >= rows;
    for (std::size_t size : sizes) enough = enough && size >= rows;
    if (!enough) {
        MSGBUFFER = "An array holds fewer than the " + std::to_string(rows) + " rows asked for";
        UTL_PROGERROR(file.routine);
    }
    // The heading is written before the row count is tested. With bit 0 of FLAG set and N = 0, the
    // file gets a heading and no rows. FLAG 3 writes the heading; FLAG 2 does not.
    if (flag & 1) rt::write(iu, file.heading);
    // A false return here means the unit is valid but the row count is below 1.
    return n >= 1;
}

// The group of used dependent `used` (1-based): its name and plot symbol.
int group_of(int used, rt::FixedText& group) {
    // iplot starts at -1 before DEP_GET_GROUP fills it.
    int iplot = -1;
    DEP_GET_GROUP(used, group, iplot, "USED");
    return iplot;
}

// The plot symbol of row i (0-based): given, or that of the group of used dependent `used`.
int symbol_of(const Symbols& plotsym, std::size_t i, int used) {
    if (plotsym) return (*plotsym)[i];
    // Only the symbol is needed here, so the group name goes into a scratch buffer and is
    // discarded.
    rt::FixedText group(DEP_GROUP_LENGTH);
    return group_of(used, group);
}

// Row i (0-based) is used dependent i + 1, which is the numbering DEP_GET_GROUP takes.
int row_number(std::size_t i) { return static_cast<int>(i + 1); }

// A name as a field of exactly 20 characters.
rt::FixedText name20(const rt::FixedText& name) {
    // A name already 20 characters long is returned as it is. Any other name is rebuilt as a
    // 20-character text from its view, so the A field is always the same width.
    return name.size() == DEP_NAME_LENGTH ? name : rt::FixedText(DEP_NAME_LENGTH, name.view());
}

}  // namespace

void DEP_UEV_DX_WRITE_OS(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                         std::span<const double> OBS, int FLAG, Symbols PLOTSYM) {
    if (!begin(kOs, IU, N, FLAG, PLOTSYM, {SIM.size(), NAME.size(), OBS.size()})) return;
    // _os and _r write names trimmed, while the other files write 20-character names. The
    // free-form readers accept either.
    for (std::size_t i = 0; i < extent(N); ++i)
        rt::write(IU, "(G22.15,3X,G22.15,11X,I5,9X,A)", SIM[i], OBS[i], symbol_of(PLOTSYM, i, row_number(i)),
                  NAME[i].trimmed());
}

void DEP_UEV_DX_WRITE_WS(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                         std::span<const double> WTDRES, int FLAG, Symbols PLOTSYM) {
    if (!begin(kWs, IU, N, FLAG, PLOTSYM, {SIM.size(), NAME.size(), WTDRES.size()})) return;
    for (std::size_t i = 0; i < extent(N); ++i)
        rt::write(IU, "(2X,G22.15,2X,G22.15,3X,I10,4X,A)", SIM[i], WTDRES[i], symbol_of(PLOTSYM, i, row_number(i)),
                  name20(NAME[i]));
}

void DEP_UEV_DX_WRITE_WW(int IU, int N, std::span<const rt::FixedText> NAME, std::span<const double> WTDOBS,
                         std::span<const double> WTDSIM, int FLAG, Symbols PLOTSYM) {
    if (!begin(kWw, IU, N, FLAG, PLOTSYM, {NAME.size(), WTDOBS.size(), WTDSIM.size()})) return;
    for (std::size_t i = 0; i < extent(N); ++i)
        rt::write(IU, "(2X,G22.15,9X,G22.15,14X,I10,4X,A)", WTDSIM[i], WTDOBS[i], symbol_of(PLOTSYM, i, row_number(i)),
                  name20(NAME[i]));
}

void DEP_UEV_DX_WRITE_R(int IU, int N, std::span<const double> SIM, std::span<const rt::FixedText> NAME,
                        std::span<const double> OBS, int FLAG, Symbols PLOTSYM) {
    if (!begin(kR, IU, N, FLAG, PLOTSYM, {SIM.size(), NAME.size(), OBS.size()})) return;
    // The residual is computed here rather than passed in. For example, SIM 2.5 and OBS 3.0 give
    // 0.5.
    for (std::size_t i = 0; i < extent(N); ++i)
        rt::write(IU, "(G22.15,11X,I5,9X,A)", OBS[i] - SIM[i], symbol_of(PLOTSYM, i, row_number(i)), NAME[i].trimmed());
}

void DEP_UEV_DX_WRITE_W(int IU, int N, std::span<const double> WTDRES, std::span<const rt::FixedText> NAME, int FLAG,
                        Symbols PLOTSYM) {
    if (!begin(kW, IU, N, FLAG, PLOTSYM, {WTDRES.size(), NAME.size()})) return;
    for (std::size_t i = 0; i < extent(N); ++i)
        rt::write(IU, "(G22.15,3X,I10,3X,A)", WTDRES[i], symbol_of(PLOTSYM, i, row_number(i)), name20(NAME[i]));
}

void DEP_UEV_DX_WRITE_P(int IU, int NPRED, std::span<const double> PRED, std::span<const rt::FixedText> NAME, int FLAG,
                        Symbols PLOTSYM) {
    if (!begin(kP, IU, NPRED, FLAG, PLOTSYM, {PRED.size(), NAME.size()})) return;
    // The predictions are the last NPRED used dependents, so prediction i maps to dependent offset
    // + i. With DEP_NDEP 10 and DEP_NPRED 3, prediction 1 takes the symbol of dependent 8.
    const int offset = DEP.DEP_NDEP - DEP.DEP_NPRED;
    for (std::size_t i = 0; i < extent(NPRED); ++i)
        rt::write(IU, "(1X,G22.15,1X,I10,4X,A20,1X,G22.15,1X,A12)", PRED[i],
                  symbol_of(PLOTSYM, i, offset + row_number(i)), NAME[i]);
}

void DEP_DX_WRITE_GM(int IU, int N, std::span<const rt::FixedText> NAME, int FLAG) {
    if (!begin(kGm, IU, N, FLAG, std::nullopt, {NAME.size()})) return;
    // One buffer serves all rows. group_of overwrites it on each row before the write.
    rt::FixedText group(DEP_GROUP_LENGTH);
    for (std::size_t i = 0; i < extent(N); ++i) {
        const int iplot = group_of(row_number(i), group);
        rt::write(IU, "(A,3X,A,2X,I10)", group, name20(NAME[i]), iplot);
    }
}

void DEP_UEV_DX_WRITE_SS(int IDUM, std::span<const int> NOBSINCL, int NITER, std::string_view ROOT,
                         std::span<const double> SSWROBS, std::span<const double> SSWRTOT) {
    (void)IDUM;
    constexpr std::string_view routine = "DEP_UEV_DX_WRITE_SS";
    constexpr std::string_view ext = "_ss";
    // The sizes are checked before the file is opened, so a length error leaves the existing file
    // in place.
    const std::size_t niter = extent(NITER);
    if (NOBSINCL.size() < niter || SSWROBS.size() < niter || SSWRTOT.size() < niter) {
        MSGBUFFER = "An array holds fewer than the " + std::to_string(niter) + " iterations asked for";
        UTL_PROGERROR(routine);
    }
    // REPLACE discards any earlier _ss file, so the file holds only this run's iterations.
    const int iu = UTL_DX_OPEN(ROOT, ext, "REPLACE");
    if (iu < 1) {
        MSGBUFFER = "Error encountered in " + std::string(routine) + ": Unable to open file " +
                    utl::dx_file_name(ROOT, ext, routine);
        UTL_STOP();
    }
    rt::write(
        iu,
        R"fmt((1X,'"ITERATION" "SSWR-(OBSERVATIONS ONLY)"',' "SSWR-(PRIOR INFORMATION ONLY)"',' "SSWR-(TOTAL)"',' "# OBSERVATIONS INCLUDED"'))fmt");
    // Iteration numbers start at 0, and the prior-only column is the total minus the observations.
    // A total of 12.0 with 9.5 from the observations gives 2.5.
    for (std::size_t i = 0; i < niter; ++i)
        rt::write(iu, "(1X,I10,3(20X,1P,E15.7),1X,I8)", static_cast<int>(i), SSWROBS[i], SSWRTOT[i] - SSWROBS[i],
                  SSWRTOT[i], NOBSINCL[i]);
    // This writer opened the unit, so it also closes it by extension, unlike the column writers.
    UTL_DX_CLOSE(ext);
}
