// The derivatives-interface file and the derivatives file of the SEN module: the module is
// started with the interface named by the options ("di.txt"), a cycle of model-calculated
// derivatives defined, the derivatives file that the interface names read into the
// sensitivities, and the table printed. The first line of an input is
// "NDEP m1 m2 ...": the number of dependents (names obs_1, obs_2, ...) and the method code of
// each parameter (k1, k2, rch, sy, p5, p6, ...: 0 model-calculated, 1 forward, 2 central
// differences), all of them estimated; the rest holds the files as "@@ name" sections. NDEP
// and the number of parameters are held to 1..16; in the unclamped variant NDEP is taken as
// given and the second word gives the number of parameters, all of method 0 (fuzz_input.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "modeldata/bas/options.h"
#include "modeldata/sen/sensitivity_method.h"

namespace {

constexpr const char* kParameterNames[] = {"k1", "k2", "rch", "sy"};

void run_cycle(const std::vector<std::string_view>& args) {
    using fuzz_input::kListing;
    const int ndep = fuzz_input::count_word(args, 0);
    std::vector<int> methods;
    if (fuzz_input::kUnclamped) {
        const int npar = fuzz_input::int_word(args, 1, 1);
        if (!fuzz_input::caller_arrays_fit({npar})) return;
        methods.assign(fuzz_input::elements(npar), 0);
    } else {
        for (std::size_t k = 1; k < args.size() && methods.size() < 16; ++k)
            methods.push_back(fuzz_input::int_word(args, k, 0));
        if (methods.empty()) methods.push_back(0);
    }
    const int nps = static_cast<int>(methods.size());
    if (!fuzz_input::caller_arrays_fit({nps, nps, nps, ndep, fuzz_input::product(nps, ndep)})) return;
    std::vector<rt::FixedText> parnam, depnam;
    std::vector<int> iptr;
    for (int k = 1; k <= nps; ++k) {
        parnam.emplace_back(12, k <= 4 ? std::string(kParameterNames[k - 1]) : "p" + std::to_string(k));
        iptr.push_back(k);
    }
    for (int k = 1; k <= ndep; ++k) depnam.emplace_back(20, "obs_" + std::to_string(k));
    BAS_DIFILE = "di.txt";
    int kzero = 0;
    SEN_INI(BAS_DIFILE, kListing, ndep, nps, nps, iptr, methods, parnam, depnam, kzero);
    const std::unique_ptr<bool[]> lcount_values(new bool[methods.size()]);
    std::fill_n(lcount_values.get(), methods.size(), true);
    const std::span<const bool> lcount(lcount_values.get(), methods.size());
    std::vector<double> sens(static_cast<std::size_t>(fuzz_input::product(nps, ndep)));
    bool lreset = true, ldone = false;
    int imethod = 0, nruns = 0;
    SEN_DEF("FORWARD&SENS", kListing, ndep, nps, nps, iptr, methods, lcount, parnam, lreset, sens, imethod, nruns);
    if (imethod == 0) SEN_UEV_POPX_MODEL(kListing, nps, nps, 0, iptr, methods, ldone, sens);
    SEN_UEV_WRITESENTABLE(ndep, nps, 0, depnam, "SENSITIVITIES", kListing, iptr, 5, parnam, sens);
    SEN_CLN();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    std::string_view text = as_text(data, size);
    const std::vector<std::string_view> args = words_of(take_line(text));
    begin_input();
    write_sections(text);
    run_to_stop([&] { run_cycle(args); });
    return 0;
}
