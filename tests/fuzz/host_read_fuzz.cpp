// The readers of the host code's files and of the prior-information files. The first line of
// an input names a reader and its counts; the rest holds the files it reads, each starting
// with a line "@@ name" and put in the file "fz.name" (root name "fz"). Counts are held to
// 1..16 and the caller's arrays sized to them; in the unclamped variant they are taken as
// given (fuzz_input.h).
//
//   pr NPRI                 PRI_UEV_DX_READ_PR          b EXT NINT NPE     UTLQARMO_DX_READ_B
//   prp NPRI                PRI_UEV_DX_READ_PRP         bobs EXT NINT NPE  UTLQARMO_DX_READ_BOBS
//   spu NCOL NROW           UTLQARMO_DX_READ_SPU        p NPRED FLAG       UTLQARMO_DX_READ_P
//   cfsu NINT NROWS NPAR R  UTLQARMO_DX_READ_CFSU (R: the read flags of the rows, as digits)
//
// READ_B and READ_BOBS read the table from a unit that the target opens on fz.EXT.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "hostexchange/host_sensitivity_files.h"
#include "hostexchange/parameter_sets.h"
#include "hostexchange/prediction_files.h"
#include "modeldata/dep/residual_files.h"
#include "modeldata/pri/prior.h"
#include "modeldata/sen/sensitivity_files.h"

namespace {

using fuzz_input::caller_arrays_fit;
using fuzz_input::count_word;
using fuzz_input::elements;
using fuzz_input::product;
using fuzz_input::text_word;
using fuzz_input::texts;

constexpr std::string_view kRoot = "fz";
constexpr int kTableUnit = 30;

void read_prior(std::string_view reader, int npri) {
    // The equation texts are long: each counts as 256 elements.
    if (!caller_arrays_fit({npri, product(npri, 256), npri, npri})) return;
    std::vector<int> plotsym(elements(npri));
    std::vector<rt::FixedText> equation = texts(npri, PRI_EQUATION_LENGTH), name = texts(npri, PRI_NAME_LENGTH);
    std::vector<double> value(elements(npri));
    if (reader == "pr")
        PRI_UEV_DX_READ_PR(npri, kRoot, plotsym, equation, name, value);
    else
        PRI_UEV_DX_READ_PRP(npri, kRoot, plotsym, equation, name, value);
}

void read_sets(std::string_view reader, std::string_view ext, int nint, int npe) {
    if (!caller_arrays_fit({npe, product(nint, npe)})) return;
    const std::string file = std::string(kRoot) + "." + std::string(ext);
    if (!fuzz_input::safe_name(ext) ||
        rt::open(kTableUnit, rt::named_file(file, rt::OpenStatus::Old, rt::Action::Read)) != 0)
        return;
    std::vector<rt::FixedText> names = texts(npe, PARSET_NAME_LENGTH);
    std::vector<double> values(static_cast<std::size_t>(product(nint, npe)));
    if (reader == "b")
        UTLQARMO_DX_READ_B(nint, npe, kTableUnit, names, values);
    else
        UTLQARMO_DX_READ_BOBS(nint, npe, kTableUnit, names, values);
}

void run_reader(const std::vector<std::string_view>& args) {
    const std::string_view reader = text_word(args, 0);
    if (reader == "pr" || reader == "prp") {
        read_prior(reader, count_word(args, 1));
    } else if (reader == "b" || reader == "bobs") {
        read_sets(reader, text_word(args, 1), count_word(args, 2), count_word(args, 3));
    } else if (reader == "spu") {
        const int ncol = count_word(args, 1), nrow = count_word(args, 2);
        if (!caller_arrays_fit({nrow, ncol, nrow, product(nrow, ncol)})) return;
        std::vector<rt::FixedText> rows = texts(nrow, SEN_OBSNAME_LENGTH), cols = texts(ncol, SEN_PARNAM_LENGTH);
        std::vector<int> plot(elements(nrow));
        std::vector<double> values(static_cast<std::size_t>(product(nrow, ncol)));
        UTLQARMO_DX_READ_SPU(kRoot, ncol, nrow, rows, cols, plot, values);
    } else if (reader == "p") {
        const int npred = count_word(args, 1);
        if (!caller_arrays_fit({npred, npred, npred, npred, npred})) return;
        std::vector<rt::FixedText> group = texts(npred, DEP_GROUP_LENGTH), name = texts(npred, DEP_NAME_LENGTH);
        std::vector<double> value(elements(npred)), variance(elements(npred));
        std::vector<int> plot(elements(npred));
        UTLQARMO_DX_READ_P(fuzz_input::kListing, kRoot, npred, fuzz_input::int_word(args, 2, 1), group, name, value,
                           variance, plot);
    } else if (reader == "cfsu") {
        const int nint = count_word(args, 1), nrows = count_word(args, 2), npar = count_word(args, 3);
        if (!caller_arrays_fit({nrows, nrows, nrows, npar, product(nrows, npar)})) return;
        // The rows read: the digits of the fifth word, one per row (1 when it runs out).
        const std::string_view flags = text_word(args, 4);
        std::vector<int> readrow(elements(nrows), 1);
        for (std::size_t k = 0; k < readrow.size() && k < flags.size(); ++k) readrow[k] = flags[k] - '0';
        std::vector<rt::FixedText> rownames = texts(nrows, PARSET_ROWNAME_LENGTH),
                                   colnames = texts(npar, PARSET_NAME_LENGTH);
        std::vector<int> rowint(elements(nrows));
        std::vector<double> values(static_cast<std::size_t>(product(nrows, npar)));
        UTLQARMO_DX_READ_CFSU(nint, nrows, npar, readrow, kRoot, rownames, colnames, rowint, values);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    std::string_view text = as_text(data, size);
    const std::vector<std::string_view> args = words_of(take_line(text));
    begin_input();
    write_sections(text, std::string(kRoot) + ".");
    run_to_stop([&] { run_reader(args); });
    return 0;
}
