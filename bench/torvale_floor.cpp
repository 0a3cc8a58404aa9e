// The floor of a TORVALE run at its benchmark size: what the run costs without its analysis.
// The input files of the default run are read with the library's readers (fn._dm, fn._w,
// fn._mv, fn._wt, fn._paopt, fn._su), and the output files are written with the records
// of the run, formatted the same way, their values taken from the inputs: the Cook's D
// table, the DFBETAS table, four sets each of independent and correlated numbers, and the
// listing's rows of influential observations (their counts given, as the run found them).
//
//   torvale_floor fn [cooks-d-rows [dfbetas-rows]]
//
// The files are fn.floor.#torva, fn.floor._rc, fn.floor._rb, fn.floor._rd and fn.floor._rg.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hostexchange/dm_file.h"
#include "hostexchange/labelled_tables.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"

namespace {

// Width of each observation name, for the names read from fn._w and handed to the sensitivity
// reader.
constexpr std::size_t kNameLength = 20;
constexpr std::size_t kParameterNameLength = 12;
// Number of random-number sets written to each of fn.floor._rd and fn.floor._rg, each set with its
// own header and closing separator.
constexpr int kSets = 4;
// Every file is opened on this one unit in turn and closed before the next is opened, so the unit
// is never held twice.
constexpr int kUnit = 20;

// Opens the file for replacement on the given unit and returns that unit, so the caller can keep
// it under the file's own name.
int open_output(const std::string& file, int unit) {
    rt::open_or_stop(unit, rt::named_file(file, rt::OpenStatus::Replace));
    return unit;
}

// Reads every input first and only then writes the five outputs; the sizes n and p read from
// fn._dm bound all later arrays and loops.
void floor_run(const std::string& root, int cooks_rows, int dfbetas_rows) {
    // ---- Reading ----
    int idum = 0, mpr = 0, ndinc = 0, npe_original = 0, npe = 0, nps = 0, nobs = 0, iterp = 0;
    double aicc = 0, bic = 0, lndetfim = 0, hq = 0, kashyap = 0, mlofd = 0, mlofdp = 0, rn2dep = 0, rn2deppri = 0,
           stderr_value = 0, cev = 0, lndetfimpri = 0, kashyappri = 0;
    rt::FixedText converge(DM_FLAG_LENGTH), length(DM_TEXT_LENGTH), mass(DM_TEXT_LENGTH), name(DM_TEXT_LENGTH),
        time(DM_TEXT_LENGTH);
    // Besides the summary values, this call gives nobs, npe and nps, which size every array below.
    UTLQARMO_DX_READ_DM(idum, root, aicc, bic, lndetfim, hq, converge, iterp, kashyap, mlofd, mlofdp, length, mass,
                        name, time, mpr, ndinc, npe_original, npe, nps, nobs, rn2dep, rn2deppri, stderr_value, cev,
                        rt::SCREEN, &lndetfimpri, &kashyappri);
    const std::size_t n = static_cast<std::size_t>(nobs), p = static_cast<std::size_t>(npe);

    std::vector<double> residuals(n);
    std::vector<int> symbols(n);
    std::vector<rt::FixedText> names(n, rt::FixedText(kNameLength));
    rt::open_or_stop(kUnit, rt::named_file(root + "._w", rt::OpenStatus::Old, rt::Action::Read));
    std::string record;
    (void)rt::read_record(kUnit, record);
    // i advances only on a non-blank record, so blank lines take no row; at end of file the loop
    // stops early and the remaining rows keep their initial values. A row the list read cannot
    // parse still takes its place.
    for (std::size_t i = 0; i < n;) {
        if (rt::read_record(kUnit, record) != 0) break;
        if (rt::is_blank(record)) continue;
        (void)rt::try_read_list_row(std::string_view(record), residuals[i], symbols[i], names[i]);
        ++i;
    }
    rt::close(kUnit);

    std::vector<rt::FixedText> parameter_names(p, rt::FixedText(kParameterNameLength));
    std::vector<double> covariance(p * p);
    UTL_DX_READ_MCMV("_mv", npe, root, parameter_names, covariance);
    CDMATRIX w, sqrt_w;
    TYP_INIT_CDMATRIX(w);
    TYP_INIT_CDMATRIX(sqrt_w);
    UTL_DX_READ_WT(rt::SCREEN, root, "_wt", w, sqrt_w);
    // Sized by nps, the count of all parameters, not by npe, the estimated ones.
    PARTABLE table(static_cast<std::size_t>(nps));
    UTLQARMO_DX_READ_PAOPT(nps, root, table.LN, table.PARNAM, table.PINC, table.PVAL);
    // One row of p values per observation: the value for observation row and parameter j sits at
    // row * p + j.
    std::vector<double> sensitivities(n * p);
    std::vector<rt::FixedText> su_parameters(p, rt::FixedText(kParameterNameLength));
    SEN_UEV_DX_READ_SU(nobs, npe, names, root, su_parameters, symbols, sensitivities);

    // ---- Writing ----
    const std::string out = root + ".floor";
    const int listing = open_output(out + ".#torva", kUnit);
    rt::write(listing, "(1X,/,80('*'))");
    for (int i = 0; i < cooks_rows; ++i) {
        // Spreads the rows evenly over the observations: with n = 12000 and 710 rows, i = 1 gives
        // row 16 and i = 709 gives row 11983; row stays below n whenever cooks_rows is positive.
        const std::size_t row = static_cast<std::size_t>(i) * n / static_cast<std::size_t>(cooks_rows);
        rt::write(listing, "(I5,1X,A,4X,I4,4X,E18.8)", static_cast<int>(row + 1), names[row], symbols[row],
                  residuals[row]);
    }
    rt::write(listing, "(/,' NUMBER OF INFLUENTIAL OBSERVATIONS IDENTIFIED:',I5,/)", cooks_rows);
    // Parameters go ten to a block, each block with its own header of column numbers: p = 50 gives
    // five blocks, 1..10 up to 41..50.
    for (std::size_t first = 0; first < p; first += 10) {
        std::vector<int> numbers;
        for (std::size_t j = first; j < std::min(first + 10, p); ++j) numbers.push_back(static_cast<int>(j + 1));
        rt::write(listing, "(/,' OBS# ID               PLOT-SYMBOL',2X,10I4)", numbers);
        for (int i = 0; i < dfbetas_rows; ++i) {
            const std::size_t row = static_cast<std::size_t>(i) * n / static_cast<std::size_t>(dfbetas_rows);
            rt::FixedText marks(40);
            for (std::size_t j = first; j < std::min(first + 10, p); ++j)
                marks.col(4 * (j - first + 1)) = sensitivities[row * p + j] > 0.0 ? '#' : '-';
            rt::write(listing, "(I5,1X,A,4X,I4,2X,A)", static_cast<int>(row + 1), names[row], symbols[row], marks);
        }
    }
    rt::close(listing);

    const int rc = open_output(out + "._rc", kUnit);
    rt::write(rc, "(3X,'\"COOK''S D\"',4X,'\"OBSERVATION or PRIOR NAME\"  \"PLOT SYMBOL\"')");
    // One row per observation, in input order, its value taken from the residual column.
    for (std::size_t i = 0; i < n; ++i) rt::write(rc, "(G15.8,2X,A,2X,I9)", residuals[i], names[i], symbols[i]);
    rt::close(rc);

    const int rb = open_output(out + "._rb", kUnit);
    std::vector<int> index(p);
    // Identity index 1..p, so the table lists the parameter columns in their stored order.
    for (std::size_t j = 0; j < p; ++j) index[j] = static_cast<int>(j + 1);
    const rt::FixedText labels[] = {rt::FixedText(25, "OBSERVATION or PRIOR NAME"), rt::FixedText(25, "PLOT SYMBOL")};
    UTLQARMO_DX_WRITE_LPS_TABLE(rb, nobs, npe, npe, index, parameter_names, sensitivities, names, symbols,
                                std::span<const rt::FixedText>(labels));
    rt::close(rb);

    const rt::FixedText separator(4);
    // Both files get the same content.
    for (const char* extension : {"._rd", "._rg"}) {
        const int unit = open_output(out + extension, kUnit);
        for (int set = 1; set <= kSets; ++set) {
            rt::write(unit,
                      "(1X,'\"ORDERED INDEPENDENT RANDOM NUMBER\"',2X,'\"STANDARD NORMAL STATISTIC\"',2X,"
                      "'\"PLOT SYMBOL\"',2X,'\"OBSERVATION or PRIOR NAME\"',2X,'\"RANDOM NUMBER SET NO. \"',I3)",
                      set);
            for (std::size_t i = 0; i < n; ++i) {
                // The row is spread over the observations by a fixed stride: with n = 12000, set 1
                // and i = 1 it is (7919 + 1) mod 12000 = 7920.
                const std::size_t row = (i * 7919 + static_cast<std::size_t>(set)) % n;  // scattered rows, as sorted
                rt::write(unit, "(5X,G15.3,15X,G15.3,15X,I6,6X,A)", residuals[i], residuals[row], symbols[row],
                          names[row]);
            }
            // Each set ends with a four-character separator record.
            rt::write(unit, "(A4)", separator);
        }
        rt::close(unit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Without a root the program ends with status 1 and writes nothing.
    if (argc < 2) return 1;
    const std::string root = argv[1];
    // The default row counts are the influential-observation counts the listing reports, 710 for
    // Cook's D and 3988 for DFBETAS.
    const int cooks_rows = argc > 2 ? std::atoi(argv[2]) : 710;
    const int dfbetas_rows = argc > 3 ? std::atoi(argv[3]) : 3988;
    return rt::run_program(argc, argv, [&] { floor_run(root, cooks_rows, dfbetas_rows); });
}
