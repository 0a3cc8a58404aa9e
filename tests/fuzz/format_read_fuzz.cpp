// Formats and formatted input. The first line of an input is a format, the second names the
// items of each statement (item_reads.h), the rest is the file. The format is parsed; when it
// is sound the file is read through it statement after statement while the reads succeed,
// and what was read is written back through the same format into an internal text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "item_reads.h"
#include "runtime/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    std::string_view text = as_text(data, size);
    const std::string_view format_text = take_line(text);
    const std::string_view letters = take_line(text);
    begin_input();
    std::string error;
    const std::shared_ptr<const rt::Format> format = rt::Format::parse(format_text, error);
    if (!format) return 0;
    if (!open_input(text)) return 0;
    run_to_stop([&] {
        for (int statement = 0; statement < 4; ++statement) {
            rt::UnitSource source(kInput);
            rt::FormattedInput in(source, *format);
            std::string internal(256, ' ');
            rt::TextSink sink(internal.data(), internal.size());
            rt::FormattedOutput out(sink, *format);
            const int status = read_items(letters, in, &out);
            out.finish();
            sink.close();
            if (status != 0) break;
        }
    });
    return 0;
}
