// The input-block reader. An input is a control file; UTL_READBLOCK is asked for the blocks
// its BEGIN lines name, in order (at most eight; required and optional in turn), with two
// default column labels for TABLE blocks. The key item is the second word of the first line
// when that line is a comment ("# MATRIXFILE"), else "*" (each block one entry).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "runtime/fixed_text.h"
#include "utilities/keylists.h"
#include "utilities/readblock.h"

namespace {

bool is_begin(std::string_view word) {
    if (word.size() != 5) return false;
    for (std::size_t k = 0; k < 5; ++k)
        if ((word[k] & ~0x20) != "BEGIN"[k]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    const std::string_view text = as_text(data, size);
    std::string key_item = "*";
    std::vector<std::string> labels;
    std::string_view rest = text;
    for (bool first = true; !rest.empty(); first = false) {
        const std::vector<std::string_view> words = words_of(take_line(rest));
        if (first && !words.empty() && words[0] == "#" && words.size() > 1) key_item = words[1];
        if (words.size() > 1 && is_begin(words[0]) && labels.size() < 8) labels.emplace_back(words[1]);
    }
    begin_input();
    if (!open_input(text)) return 0;
    const std::vector<rt::FixedText> defcols = {rt::FixedText(KEYWORD_LENGTH, "NAME"),
                                                rt::FixedText(KEYWORD_LENGTH, "VALUE")};
    KeyListRef head, tail;
    int nentries = 0;
    run_to_stop([&] {
        for (std::size_t k = 0; k < labels.size(); ++k)
            UTL_READBLOCK(static_cast<int>(defcols.size()), labels[k], defcols, kInput, kListing, key_item, k % 2 == 0,
                          head, tail, nentries);
    });
    TYP_FREE_KEYLISTS(head);
    return 0;
}
