// Free-form (list-directed) input. The first line of an input names the items of each
// statement (item_reads.h); the rest is the file, read statement after statement while the
// reads succeed. What was read is written back free-form to the listing.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "item_reads.h"
#include "runtime/list_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    std::string_view text = as_text(data, size);
    const std::string_view letters = take_line(text);
    begin_input();
    if (!open_input(text)) return 0;
    run_to_stop([&] {
        for (int statement = 0; statement < 4; ++statement) {
            rt::UnitSource source(kInput);
            rt::ListInput in(source);
            rt::UnitSink sink(kListing);
            rt::ListOutput out(sink);
            const int status = read_items(letters, in, &out);
            out.finish();
            if (status != 0) break;
        }
    });
    return 0;
}
