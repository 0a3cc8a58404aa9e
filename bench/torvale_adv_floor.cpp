// The floor of a TORVALE_ADV run at its benchmark size: what the run costs without its
// analysis. The input files of the benchmark run are read with the library's readers (fn._dm,
// fn._init, fn._paopt, fn._ws, fn._ww, fn._wt, fn._wtpri, fn._init._su, fn._init._supri,
// fn._init._mv, the blocks of fn.tvadv and the covariance matrix file it names), the normal
// deviates of every set are drawn in the run's order, each set goes through the scratch file
// and is read back, and the listing's tables and the plot table are written with the records
// of the run, formatted the same way, their values taken from the inputs.
//
//   torvale_adv_floor fn [sets]          (sets: 1000 when not given)
//
// The files are fn.floor.#torvaadv and fn.floor._rdadv.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "matrices/matrix_files.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "torvale_adv/torvale_adv.h"
#include "utilities/filters.h"
#include "utilities/keylists.h"
#include "utilities/readblock.h"

namespace {

constexpr std::size_t kNameLength = 20;
constexpr std::size_t kParameterNameLength = 12;
// Deviates are drawn 64 sets at a time into buffers that are reused, so memory grows with 64 *
// ntot values rather than with sets * ntot.
constexpr std::size_t kSetsPerChunk = 64;
// Each file gets its own unit number. The control and matrix files are closed before the scratch,
// listing and plot files are opened.
constexpr int kControlUnit = 20;
constexpr int kListingUnit = 21;
constexpr int kPlotUnit = 22;
constexpr int kScratchUnit = 23;
constexpr int kMatrixUnit = 24;

// Returns n blank fixed texts, each of the given length.
std::vector<rt::FixedText> texts(std::size_t n, std::size_t length) {
    return std::vector<rt::FixedText>(n, rt::FixedText(length));
}

// The three phases run in order: read every input, pass the deviates of each set through the
// scratch file, then write the listing and the plot table.
void floor_run(const std::string& root, int sets) {
    // ---- Reading ----
    int idum = 0, mpr = 0, ndinc = 0, npe = 0, nperd = 0, nps = 0, nobs = 0, iterp = 0;
    double aicc = 0, bic = 0, lndetfim = 0, hq = 0, kashyap = 0, mlofd = 0, mlofdp = 0, rn2dep = 0, rn2deppri = 0,
           stderr_value = 0, cev = 0, lndetfimpri = 0, kashyappri = 0;
    rt::FixedText converge(DM_FLAG_LENGTH), length(DM_TEXT_LENGTH), mass(DM_TEXT_LENGTH), name(DM_TEXT_LENGTH),
        time(DM_TEXT_LENGTH), forward(torvale_adv::FLAG_TEXT_LENGTH);
    // The counts read here (nobs, mpr, nps, npe) size every array that follows. The other values
    // are read only to match the cost of the run.
    UTLQARMO_DX_READ_DM(idum, root, aicc, bic, lndetfim, hq, converge, iterp, kashyap, mlofd, mlofdp, length, mass,
                        name, time, mpr, ndinc, npe, nperd, nps, nobs, rn2dep, rn2deppri, stderr_value, cev, rt::SCREEN,
                        &lndetfimpri, &kashyappri, &forward);
    // Arrays hold observations first and then prior items. For example, nobs = 11980 and mpr = 20
    // give ntot = 12000.
    const std::size_t ntot = static_cast<std::size_t>(nobs + mpr);
    PARTABLE initial(static_cast<std::size_t>(nps)), optimal(static_cast<std::size_t>(nps));
    UTLQARMO_DX_READ_INIT(nps, 0, root, cev, initial.LN, initial.PARNAM, initial.PINC, initial.PVAL);
    UTLQARMO_DX_READ_PAOPT(nps, root, optimal.LN, optimal.PARNAM, optimal.PINC, optimal.PVAL);

    std::vector<double> simulated(ntot), residuals(ntot), observed(ntot);
    std::vector<int> symbols(ntot);
    std::vector<rt::FixedText> names = texts(ntot, kNameLength);
    // The _ws file supplies residuals along with simulated values, symbols and names. The _ww call
    // then supplies observed values and refills the same simulated, symbols and names arrays.
    DEP_UEV_DX_READ_WS(static_cast<int>(ntot), root, simulated, residuals, symbols, names);
    UTLQARMO_DX_READ_WW(static_cast<int>(ntot), root, simulated, observed, symbols, names);

    CDMATRIX w, sqrt_w, w_pri, sqrt_w_pri;
    // Every matrix is initialised before any reader fills it.
    for (CDMATRIX* m : {&w, &sqrt_w, &w_pri, &sqrt_w_pri}) TYP_INIT_CDMATRIX(*m);
    UTL_DX_READ_WT(rt::SCREEN, root, "_wt", w, sqrt_w);
    // The prior weight file is read only when there are prior items.
    if (mpr > 0) UTL_DX_READ_WT(rt::SCREEN, root, "_wtpri", w_pri, sqrt_w_pri);

    const std::string init = root + "._init";
    std::vector<rt::FixedText> parameter_names = texts(static_cast<std::size_t>(npe), kParameterNameLength);
    std::vector<rt::FixedText> row_names = texts(ntot, kNameLength);
    std::vector<int> row_symbols(ntot);
    std::vector<double> sensitivities(static_cast<std::size_t>(npe) * ntot);
    // The observation sensitivities fill the first npe * nobs values and the first nobs row names
    // and symbols. The _supri call writes the prior rows directly after them in the same arrays.
    SEN_UEV_DX_READ_SU(nobs, npe, std::span(row_names).first(static_cast<std::size_t>(nobs)), init, parameter_names,
                       std::span(row_symbols).first(static_cast<std::size_t>(nobs)), sensitivities);
    if (mpr > 0)
        SEN_UEV_DX_READ_SU(
            mpr, npe, std::span(row_names).subspan(static_cast<std::size_t>(nobs)), init, parameter_names,
            std::span(row_symbols).subspan(static_cast<std::size_t>(nobs)),
            std::span(sensitivities).subspan(static_cast<std::size_t>(npe) * static_cast<std::size_t>(nobs)), "_supri");
    std::vector<double> covariance(static_cast<std::size_t>(npe) * static_cast<std::size_t>(npe));
    // Reads the npe x npe parameter covariance from the _mv file under the fn._init root.
    UTL_DX_READ_MCMV("_mv", npe, init, parameter_names, covariance);

    // The control file: its control data, the mean true errors and the covariance matrix file.
    rt::open_or_stop(kControlUnit, rt::named_file(root + ".tvadv", rt::OpenStatus::Old, rt::Action::Read));
    KeyListRef control, errors, files, tail;
    int entries = 0;
    // The control block is read with no columns. tail and entries are reused by the next block
    // reads.
    UTL_READBLOCK(0, "TORVALE_ADV_CONTROL_DATA", std::span<const rt::FixedText>(), kControlUnit, rt::SCREEN, "*", false,
                  control, tail, entries);
    const std::array<rt::FixedText, 2> columns = {rt::FixedText(KEYWORD_LENGTH, "MTENAME"),
                                                  rt::FixedText(KEYWORD_LENGTH, "MTEVALUE")};
    // The mean true error table is read with two columns, MTENAME and MTEVALUE.
    UTL_READBLOCK(2, "MEAN_TRUE_ERROR", columns, kControlUnit, rt::SCREEN, "*", true, errors, tail, entries);
    std::vector<rt::FixedText> error_names = texts(ntot, kNameLength);
    std::vector<double> error_values(ntot);
    int nerr = 0, nleft = 0;
    // Names and then values are filtered into arrays of ntot entries. nerr receives the number of
    // entries found.
    UTL_FILTERLIST_C(errors, rt::SCREEN, "MTENAME", static_cast<int>(ntot), nerr, error_names, nleft);
    UTL_FILTERLIST_D(errors, rt::SCREEN, "MTEVALUE", static_cast<int>(ntot), nerr, error_values, nleft);
    UTL_READBLOCK(0, "MATRIX_FILES", std::span<const rt::FixedText>(), kControlUnit, rt::SCREEN, "MATRIXFILE", true,
                  files, tail, entries);
    rt::FixedText matrix_file(rt::FILE_NAME_LENGTH);
    int ierr = 0;
    // The MATRIXFILE key gives the name of the observation-error covariance file, which is opened
    // next.
    UTL_FILTER_C(ierr, files, rt::SCREEN, "MATRIXFILE", matrix_file);
    rt::close(kControlUnit);
    CDMATRIX vobs;
    TYP_INIT_CDMATRIX(vobs);
    rt::open_or_stop(kMatrixUnit, rt::named_file(matrix_file.view(), rt::OpenStatus::Old, rt::Action::Read));
    UTL_READMATRIX_CDM(kMatrixUnit, rt::SCREEN, vobs);
    rt::close(kMatrixUnit);

    // ---- The deviates of every set, drawn in order, through the scratch file ----
    rt::OpenSpec scratch;
    // The scratch file is unformatted, and each set is one record of ntot doubles.
    scratch.status = rt::OpenStatus::Scratch;
    scratch.form = rt::Form::Unformatted;
    rt::open_or_stop(kScratchUnit, scratch);
    torvale_adv::DeviateState state;
    // The run's default seed makes the draws follow the same sequence as the run. state and
    // waiting persist across chunks, so drawing in chunks continues one sequence.
    state.SEED = torvale_adv::DEFAULT_SEED;
    torvale_adv::DeviateParts waiting;
    const double sd = 1.0;
    std::vector<double> parts(kSetsPerChunk * ntot), radii(kSetsPerChunk * ntot);
    for (int first = 1; first <= sets; first += static_cast<int>(kSetsPerChunk)) {
        // The last chunk may be shorter. With 1000 sets, chunks start at 1, 65, ..., 961; the
        // first 15 hold 64 sets each and the last holds 1000 - 961 + 1 = 40.
        const std::size_t count = std::min<std::size_t>(kSetsPerChunk, static_cast<std::size_t>(sets - first + 1));
        const std::span<double> v(parts.data(), count * ntot), rsq(radii.data(), count * ntot);
        torvale_adv::draw_deviate_parts(state, waiting, v, rsq);
        // Each part is turned into a deviate by multiplying it by the polar factor of its squared
        // radius and by sd.
        for (std::size_t k = 0; k < v.size(); ++k) v[k] = v[k] * torvale_adv::polar_factor(rsq[k]) * sd;
        // Writes one record per set, so reading back with rewind and one read per set returns them
        // in the order they were drawn.
        for (std::size_t b = 0; b < count; ++b)
            (void)rt::write_unformatted(kScratchUnit, std::as_bytes(v.subspan(b * ntot, ntot)));
    }
    (void)rt::rewind(kScratchUnit);
    std::vector<double> set(ntot);
    double total = 0.0;
    for (int s = 0; s < sets; ++s) {
        (void)rt::read_unformatted(kScratchUnit, std::as_writable_bytes(std::span<double>(set)));
        // Summing the first value of each set uses every read, and the total fills one column of
        // the plot table.
        total = total + set[0];
    }
    rt::close(kScratchUnit);

    // ---- The listing's tables and the plot table ----
    rt::open_or_stop(kListingUnit, rt::named_file(root + ".floor.#torvaadv", rt::OpenStatus::Replace));
    const int n = static_cast<int>(ntot);
    // Writes three numbered lists, each over all ntot items, with the arrays taken in different
    // orders.
    torvale_adv::WRITE_NUMBERED_LIST(n, names, kListingUnit, residuals, simulated);
    torvale_adv::WRITE_NUMBERED_LIST(n, names, kListingUnit, simulated, residuals);
    torvale_adv::WRITE_NUMBERED_LIST(n, names, kListingUnit, observed, residuals);
    rt::close(kListingUnit);
    rt::open_or_stop(kPlotUnit, rt::named_file(root + ".floor._rdadv", rt::OpenStatus::Replace));
    // Header record of the plot table, with one quoted column title for each field of the rows
    // below.
    rt::write(kPlotUnit,
              "(2X,'\"ORDERED WEIGHTED RESIDUALS\"',2X,'\"ORDERED SIMULATED WEIGHTED RESIDUALS (OSWR)\"',2X,'\"STD DEV "
              "OF OSRW\"',2X,'\"2*(STD DEV)\"',2X,'\"CUMULATIVE PROBABILITY\"',2X,'\"PROBABILITY PLOTTING "
              "POSITION\"',2X,'\"OBSERVATION or PRIOR NAME\"',3X,'\"PLOT-SYMBOL\"')");
    for (std::size_t i = 0; i < ntot; ++i)
        rt::write(kPlotUnit, "(6(4X,G15.5),2X,A12,2X,I6)", residuals[i], simulated[i], observed[i], total, residuals[i],
                  simulated[i], names[i], symbols[i]);
    rt::close(kPlotUnit);
}

}  // namespace

int main(int argc, char** argv) {
    // Without a root name the program returns 1. A sets argument that is not a number is read by
    // atoi as 0, which draws and reads no sets.
    if (argc < 2) return 1;
    const std::string root = argv[1];
    const int sets = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The floor run is executed inside run_program, which receives argc and argv along with it.
    return rt::run_program(argc, argv, [&] { floor_run(root, sets); });
}
