// The options, matrix-files and model-command blocks of the BAS module, in the host code's
// order: the command lines (with the OPTIONS block before them), the NCOVMAT matrices of the
// block MATRIX_FILES, then the selection of the forward and the forward-and-sensitivities
// command lines and a run of each; no command is ever run (fuzz_input.h replaces the command
// runner). The first line "# ncovmat N [2012]" gives NCOVMAT (1 by default) and picks the
// 2012 edition (model_input.h has the layout of an input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "model_input.h"
#include "modeldata/bas/model_commands.h"
#include "modeldata/bas/options.h"

namespace {

void run_chain(const std::vector<std::string>& settings) {
    using fuzz_input::kInput;
    using fuzz_input::kListing;
    const int ncovmat = model_input::setting(settings, "ncovmat", 1);
    if (model_input::has(settings, "options")) BAS_INI_GETOPTIONS(kInput, kListing);
    BAS_INI_MODELEXEC(kInput, kListing);
    BAS_INI_MATRIXFILES(kInput, kListing, fuzz_input::kUnclamped ? ncovmat : std::min(ncovmat, 16));
    for (const char* request : {"FORWARD", "FORWARD&SENS"}) {
        int icmd = 0;
        rt::FixedText cmd(BAS_COMMAND_LENGTH);
        BAS_EXE_SELECT(kListing, request, icmd, &cmd);
        BAS_EXE_RUN(icmd, kListing, 1, 2);
        BAS_EXE_RUN(icmd, -kListing);
    }
    BAS_DEALLOCATE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    begin_input();
    limit_memory_files();
    const std::vector<std::string> settings = model_input::start(as_text(data, size));
    run_to_stop([&] { run_chain(settings); });
    return 0;
}
