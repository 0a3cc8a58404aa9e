// The data-exchange readers. The first line of an input names a reader and its arguments;
// the rest holds the files it reads, each starting with a line "@@ name" and written as
// "fz.name" (names of letters, digits, '_' and '.' only; root name "fz"). Counts are held to
// 1..16 and the caller's arrays sized to them; in the unclamped variant they are taken as
// given (fuzz_input.h).
//
//   mcmv EXT NPE        UTL_DX_READ_MCMV            su EXT N NPE     SEN_UEV_DX_READ_SU
//   wt EXT COUNT        UTL_DX_READ_WT (1 or 2)     os|ws|ww|p N     the dependents' readers
//   dm                  UTLQARMO_DX_READ_DM, all    countp           DEP_UEV_DX_COUNT_P
//   dm23                STA_UEV_DX_READ_DM          paopt N NREAD    UTLQARMO_DX_READ_PAOPT
//   init NPE FLAG       UTLQARMO_DX_READ_INIT       papri MPR NPAR   UTLQARMO_DX_READ_PAPRI
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "hostexchange/dm_file.h"
#include "hostexchange/parameter_tables.h"
#include "matrices/cdmatrix.h"
#include "matrices/dx_matrices.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/sen/sensitivity_files.h"
#include "runtime/fixed_text.h"

namespace {

using fuzz_input::caller_arrays_fit;
using fuzz_input::elements;
using fuzz_input::product;
using fuzz_input::texts;

// write_sections stores each section as "fz." followed by its name, so the readers find the
// input's files through this root.
constexpr std::string_view kRoot = "fz";

// With the word absent or not a number, the count is 1; it is clamped to 1..16 unless the build is
// unclamped.
int count_arg(const std::vector<std::string_view>& args, std::size_t k) { return fuzz_input::count_word(args, k); }

std::string_view text_arg(const std::vector<std::string_view>& args, std::size_t k) {
    return fuzz_input::text_word(args, k);
}

// The dm readers' outputs, zeroed before each call. stderr_ has a trailing underscore because
// stderr is a macro from <cstdio>.
struct DmValues {
    int idum = 0, iterp = 0, mpr = 0, ndinc = 0, npe = 0, nperd = 0, nps = 0, nobs = 0;
    double aicc = 0, bic = 0, lndetfim = 0, hq = 0, kashyap = 0, mlofd = 0, mlofdp = 0, rn2dep = 0, rn2deppri = 0,
           stderr_ = 0, cev = 0, lndetfimpri = 0, kashyappri = 0, xtwx_obs = 0, xtwx_pri = 0;
    rt::FixedText converge{DM_FLAG_LENGTH}, length{DM_TEXT_LENGTH}, mass{DM_TEXT_LENGTH}, name{DM_TEXT_LENGTH},
        time{DM_TEXT_LENGTH}, fdtext{DM_FLAG_LENGTH};
};

// Each reader fills five arrays of n entries, which must together fit the caller budget, for
// example 5 * 16 = 80 elements. Only "p" also takes group names.
void read_dependents(std::string_view reader, int n) {
    if (!caller_arrays_fit({n, n, n, n, n})) return;
    std::vector<double> a(elements(n)), b(elements(n));
    std::vector<int> plotsym(elements(n));
    std::vector<rt::FixedText> names = texts(n, DEP_NAME_LENGTH);
    if (reader == "os") DEP_UEV_DX_READ_OS(n, kRoot, a, b, plotsym, names);
    if (reader == "ws") DEP_UEV_DX_READ_WS(n, kRoot, a, b, plotsym, names);
    if (reader == "ww") UTLQARMO_DX_READ_WW(n, kRoot, a, b, plotsym, names);
    if (reader == "p") {
        std::vector<rt::FixedText> groups = texts(n, DEP_GROUP_LENGTH);
        DEP_UEV_DX_READ_P(kRoot, n, groups, names, a, b, plotsym);
    }
}

void run_reader(const std::vector<std::string_view>& args) {
    const std::string_view reader = text_arg(args, 0);
    if (reader == "mcmv") {
        const int npe = count_arg(args, 2);
        // Both the names and the npe by npe matrix must fit the budget before anything is
        // allocated.
        if (!caller_arrays_fit({npe, product(npe, npe)})) return;
        std::vector<rt::FixedText> names = texts(npe, SEN_PARNAM_LENGTH);
        std::vector<double> v(static_cast<std::size_t>(product(npe, npe)));
        UTL_DX_READ_MCMV(text_arg(args, 1), npe, kRoot, names, v);
    } else if (reader == "wt") {
        CDMATRIX wt1, wt2;
        // A COUNT of 2 selects the form that reads two weight matrices; any other count reads one.
        if (count_arg(args, 2) == 2)
            UTL_DX_READ_WT(fuzz_input::kListing, kRoot, text_arg(args, 1), wt1, wt2);
        else
            UTL_DX_READ_WT(fuzz_input::kListing, kRoot, text_arg(args, 1), wt1);
    } else if (reader == "dm" || reader == "dm23") {
        DmValues d;
        // Only the "dm" reader takes the five trailing optional outputs by address; "dm23" uses
        // the shorter argument list.
        if (reader == "dm")
            UTLQARMO_DX_READ_DM(d.idum, kRoot, d.aicc, d.bic, d.lndetfim, d.hq, d.converge, d.iterp, d.kashyap, d.mlofd,
                                d.mlofdp, d.length, d.mass, d.name, d.time, d.mpr, d.ndinc, d.npe, d.nperd, d.nps,
                                d.nobs, d.rn2dep, d.rn2deppri, d.stderr_, d.cev, fuzz_input::kListing, &d.lndetfimpri,
                                &d.kashyappri, &d.fdtext, &d.xtwx_obs, &d.xtwx_pri);
        else
            STA_UEV_DX_READ_DM(d.idum, kRoot, d.aicc, d.bic, d.lndetfim, d.hq, d.converge, d.iterp, d.kashyap, d.mlofd,
                               d.mlofdp, d.length, d.mass, d.name, d.time, d.mpr, d.ndinc, d.npe, d.nperd, d.nps,
                               d.nobs, d.rn2dep, d.rn2deppri, d.stderr_, d.cev);
    } else if (reader == "su") {
        const int n = count_arg(args, 2), npe = count_arg(args, 3);
        // The sensitivities fill an n by npe array, and the extension word is passed last.
        if (!caller_arrays_fit({n, npe, n, product(n, npe)})) return;
        std::vector<rt::FixedText> obsnames = texts(n, SEN_OBSNAME_LENGTH), parnames = texts(npe, SEN_PARNAM_LENGTH);
        std::vector<int> plotsym(elements(n));
        std::vector<double> sens(static_cast<std::size_t>(product(n, npe)));
        SEN_UEV_DX_READ_SU(n, npe, obsnames, kRoot, parnames, plotsym, sens, text_arg(args, 1));
    } else if (reader == "os" || reader == "ws" || reader == "ww" || reader == "p") {
        read_dependents(reader, count_arg(args, 1));
    } else if (reader == "countp") {
        int ifail = 0, n = 0;
        // This reader needs no caller arrays, so no budget check is made.
        DEP_UEV_DX_COUNT_P(ifail, kRoot, n);
    } else if (reader == "paopt" || reader == "init") {
        const int n = count_arg(args, 1);
        if (!caller_arrays_fit({n, n, n, n})) return;
        PARTABLE t(elements(n));
        if (reader == "paopt") {
            // The number of rows to read is capped at n, so it never exceeds the table's size.
            UTLQARMO_DX_READ_PAOPT(n, kRoot, t.LN, t.PARNAM, t.PINC, t.PVAL, std::min(n, count_arg(args, 2)));
        } else {
            double cev = 0;
            // A FLAG word of "1" passes 1; any other word, or none, passes 0.
            UTLQARMO_DX_READ_INIT(n, text_arg(args, 2) == "1" ? 1 : 0, kRoot, cev, t.LN, t.PARNAM, t.PINC, t.PVAL);
        }
    } else if (reader == "papri") {
        const int mpr = count_arg(args, 1), npar = count_arg(args, 2);
        if (!caller_arrays_fit({npar, npar, product(npar, mpr), mpr})) return;
        PARTABLE t(elements(npar));
        // present has one entry for each parameter in each prior equation, npar * mpr, matching
        // the product checked above.
        std::vector<int> present(static_cast<std::size_t>(product(npar, mpr))), noadj(elements(mpr));
        int nnoadj = 0;
        UTLQARMO_DX_READ_PAPRI(mpr, npar, kRoot, t.PARNAM, t.PINC, present, noadj, nnoadj);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    // The first line is taken before begin_input. args views the fuzzer's data, which stays valid
    // for the whole call.
    std::string_view text = as_text(data, size);
    const std::vector<std::string_view> args = words_of(take_line(text));
    begin_input();
    // This must follow begin_input, which resets the module state, including the memory directory.
    limit_memory_files();
    // Text before the first "@@" section is returned and not used; only named sections become
    // files.
    write_sections(text, std::string(kRoot) + ".");
    // A stop is the normal end of a reader on bad input; modules are reset afterwards, so no state
    // leaks to the next input.
    run_to_stop([&] { run_reader(args); });
    return 0;
}
