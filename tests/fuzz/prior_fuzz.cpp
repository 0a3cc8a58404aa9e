// The prior-information input blocks through the PRI module's whole input chain, in the host
// code's order: the blocks are read, the covariance matrices of the groups that name one read
// from the block MATRIX_FILES after them, the items stored with their linear coefficients,
// their equations installed, the weights made, the tables printed and the residuals computed
// for the parameter values; then the items go through the prior-information file and back.
// The parameters are k1, k2 (log-transformed), rch, sy (tied) and fixed (fixed). The first
// line "# [2012] [pred] [copy]" picks the 2012 edition, the blocks for predictions too (with
// the editing of lone log-transformed parameters) and copies of the item lists
// (model_input.h has the layout of an input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "equations/equations.h"
#include "fuzz_input.h"
#include "model_input.h"
#include "modeldata/pri/prior.h"

namespace {

constexpr int kOffset = 2;  // equation numbers of the items start after it
constexpr double kLnCoef = 0.75;

struct Parameters {
    std::vector<rt::FixedText> names;
    std::vector<int> itrans = {0, 1, 0, -1, -10000};
    std::vector<double> values = {1.5, 10.0, 0.25, 0.1, 2.0};
    std::vector<int> ipar = {1, 2, 3};  // parameter number of each coefficient row
    std::vector<int> ln = {0, 1, 0, 0, 0};
    Parameters() {
        for (const char* n : {"k1", "k2", "rch", "sy", "fixed"}) names.emplace_back(12, n);
    }
    int npar() const { return static_cast<int>(names.size()); }
    int npe() const { return static_cast<int>(ipar.size()); }
};

void run_chain(const std::vector<std::string>& settings) {
    using fuzz_input::kInput;
    using fuzz_input::kListing;
    const Parameters par;
    const bool pred = model_input::has(settings, "pred");
    std::optional<bool> copies;
    if (model_input::has(settings, "copy")) copies = true;
    int ncovgrp = 0, npri = 0, nregpri = 0, ierr = 0;
    if (pred)
        PRI_INI_READ_PRED(kInput, kListing, true, par.npe(), ncovgrp, npri, true, nregpri, copies);
    else
        PRI_INI_READ(kInput, kListing, true, par.npe(), ncovgrp, npri, copies);
    model_input::read_matrix_files(ncovgrp);
    std::vector<bool> convflags;
    if (pred) {
        bool edit = true;
        PRI_INI_STORE_PRED(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr, edit, true,
                           nregpri, &convflags);
    } else {
        PRI_INI_STORE(kListing, npri, par.npe(), par.npar(), par.itrans, par.names, par.values, ierr);
    }
    PRI_INI_ALLOC_EVAL(npri);
    int ifail = 0;
    EQN_INI(ifail, kOffset + npri);
    if (ifail != 0) return;
    PRI_INI_INSTALL_EQNS(kListing, npri, kOffset);
    double lndet = 0.0;
    PRI_INI_PROCESS(kListing, npri, static_cast<int>(BAS.BAS_COVMATS.size()), BAS.BAS_COVMATS, lndet);
    std::vector<double> coef(static_cast<std::size_t>(fuzz_input::product(par.npe(), npri)));
    bool defined = false;
    std::vector<bool> notlog10(convflags.size());
    for (std::size_t k = 0; k < convflags.size(); ++k) notlog10[k] = !convflags[k];
    PRI_DEF(kListing, 1, npri, par.npe(), par.ipar, par.ln, par.names, kLnCoef, coef, defined,
            pred && notlog10.size() == fuzz_input::elements(npri) ? &notlog10 : nullptr);
    PRI_UEV_RESIDUALS(kListing, npri, kOffset, par.npar(), par.names, par.values);

    // The prior-information file, written and read back.
    const int nwrite = pred ? nregpri : npri;
    PRI_UEV_DX_WRITE_PR(nwrite, "fz");
    std::vector<int> plotsym(fuzz_input::elements(nwrite));
    std::vector<rt::FixedText> equation = fuzz_input::texts(nwrite, PRI_EQUATION_LENGTH),
                               name = fuzz_input::texts(nwrite, PRI_NAME_LENGTH);
    std::vector<double> value(fuzz_input::elements(nwrite));
    PRI_UEV_DX_READ_PR(nwrite, "fz", plotsym, equation, name, value);
    PRI_CLN();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    begin_input();
    const std::vector<std::string> settings = model_input::start(as_text(data, size));
    run_to_stop([&] { run_chain(settings); });
    return 0;
}
