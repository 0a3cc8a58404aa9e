// The matrix text files. An input is a matrix text file; UTL_READMATRIX_CDM reads the
// matrices in it one after the other (at most four), and each is written back to the listing
// entry by entry in the file form that the reader takes.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "matrices/cdmatrix.h"
#include "matrices/matrix_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    begin_input();
    limit_memory_files();
    if (!open_input(as_text(data, size))) return 0;
    run_to_stop([&] {
        for (int k = 0; k < 4; ++k) {
            CDMATRIX a;
            UTL_READMATRIX_CDM(kInput, kListing, a);
            UTL_WRITE_CDM(a, 0, kListing, true);
        }
    });
    return 0;
}
