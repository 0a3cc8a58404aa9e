// The dependents' input blocks through the DEP module's whole input chain, in the host
// code's order: the blocks of observations, predictions or both are read and counted, the
// covariance matrices of the groups that name one read from the block MATRIX_FILES after
// them, the items stored with their weights and their derived equations installed, the
// derived values evaluated from made-up simulated values, and the residuals computed and
// printed. The first line "# type T [2012] [copy]" picks IDEPTYPE (1 observations,
// 2 predictions, 3 both: the default), the 2012 edition and copies of the item lists
// (model_input.h has the layout of an input).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "equations/equations.h"
#include "fuzz_input.h"
#include "matrices/cdmatrix.h"
#include "model_input.h"
#include "modeldata/dep/dependents.h"

namespace {

constexpr int kOffset = 3;  // derived equations are numbered after it

void run_chain(const std::vector<std::string>& settings) {
    using fuzz_input::kInput;
    using fuzz_input::kListing;
    const int type = model_input::setting(settings, "type", 3);
    std::optional<bool> copies;
    if (model_input::has(settings, "copy")) copies = true;
    int ncovgrp = 0, nused = 0, nderived = 0, ndirect = 0, ndep = 0;
    DEP_INI_READ(type, kInput, kListing, ncovgrp, nused, nderived, ndirect, ndep, copies);
    model_input::read_matrix_files(ncovgrp);
    DEP_INI_ALLOC();
    int ifail = 0;
    EQN_INI(ifail, kOffset + DEP.DEP_NDERIVED);
    if (ifail != 0) return;
    std::vector<rt::FixedText> names(fuzz_input::elements(DEP.DEP_NUSED), rt::FixedText(DEP_NAME_LENGTH));
    double lndet = 0.0;
    CDMATRIX wt, sqrtwt;
    DEP_INI_STORE(type, kListing, static_cast<int>(BAS.BAS_COVMATS.size()), DEP.DEP_NUSED, BAS.BAS_COVMATS, kOffset,
                  names, lndet, wt, sqrtwt);

    // One model run: made-up simulated values of the direct dependents.
    std::vector<double> simdirect(fuzz_input::elements(DEP.DEP_NDIRECT)),
        simderived(fuzz_input::elements(DEP.DEP_NDERIVED));
    for (std::size_t k = 0; k < simdirect.size(); ++k) simdirect[k] = 1.0 + 0.5 * static_cast<double>(k);
    DEP_UEV_DERIVE(kListing, DEP.DEP_NDERIVED, DEP.DEP_NDIRECT, kOffset, simdirect, simderived);
    std::vector<double> sim(names.size(), 0.0), res(names.size()), wtdres(names.size());
    for (std::size_t k = 0; k < DEP.DEP_DIRECTUSED.size() && k < simdirect.size(); ++k)
        if (const int u = DEP.DEP_DIRECTUSED[k]; u >= 1 && static_cast<std::size_t>(u) <= sim.size())
            sim[u - 1] = simdirect[k];
    for (std::size_t k = 0; k < DEP.DEP_DERIVEDUSED.size() && k < simderived.size(); ++k)
        if (const int u = DEP.DEP_DERIVEDUSED[k]; u >= 1 && static_cast<std::size_t>(u) <= sim.size())
            sim[u - 1] = simderived[k];
    DEP_UEV_RESIDUALS(DEP.DEP_NUSED, sim, sqrtwt, res, wtdres);
    DEP_UEV_WRITE_RESIDUALS(kListing, DEP.DEP_NUSED, sim, names, res, wtdres);
    DEP_DEALLOCATE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    begin_input();
    const std::vector<std::string> settings = model_input::start(as_text(data, size));
    run_to_stop([&] { run_chain(settings); });
    return 0;
}
