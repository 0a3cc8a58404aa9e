// Shared pieces of the fuzz targets.
//
// The readers take their input from files through the unit table, which the targets keep in
// memory (rt::use_memory_files): every input is put in a file of the memory directory, and
// nothing is written to or read from the disk. Before each input the library's modules are
// brought back to their state at the start of a run (the unit table with an empty memory
// directory, the message buffer with the most talkative output level, so that the echo paths
// run too, the block reader, the registry, the equation store and the model-fit modules); no
// model command is ever run (the command runner is replaced by one that runs nothing). The
// screen is captured and thrown away; the listing goes to a file of the memory directory.
//
// A stop (rt::StopRequest) is the normal end of a reader on bad input; anything else that
// escapes a reader is a finding and is left to libFuzzer. With FUZZ_ECHO set in the
// environment, the screen, the listing and the outcome of each input are shown on standard
// error (to look at what one input does: FUZZ_ECHO=1 fuzz_<name> file).
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/memory_files_internal.h"
#include "runtime/services.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/module_resets.h"
#include "utilities/file_counts.h"
#include "utilities/file_counts_internal.h"
#include "utilities/messages.h"

namespace fuzz_input {

inline constexpr int kInput = 10;
inline constexpr int kListing = 20;

// The input of one run as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Removes and returns the first line of `text` (without its end of line).
inline std::string_view take_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// The words of `line`, separated by blanks, commas and tabs.
inline std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(" ,\t\r", pos)) != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" ,\t\r", pos);
        words.push_back(line.substr(pos, end - pos));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

// Word `k` of `words` as an integer; `otherwise` when absent or not a number.
inline int int_word(const std::vector<std::string_view>& words, std::size_t k, int otherwise) {
    int value = otherwise;
    if (k < words.size() &&
        std::from_chars(words[k].data(), words[k].data() + words[k].size(), value).ec != std::errc())
        value = otherwise;
    return value;
}

inline std::string_view text_word(const std::vector<std::string_view>& words, std::size_t k) {
    return k < words.size() ? words[k] : std::string_view();
}

// A count that sizes the caller's arrays. The clamped targets hold it to 1..16. The unclamped
// variants (built with FUZZ_UNCLAMPED) take it as the input gives it, 0 and negative counts
// included, and give the caller's arrays max(count, 0) elements; an input whose caller's
// arrays would be large (more than kCallerElements elements in all) is passed over, so that
// an allocation over the fuzzer's malloc limit is the reader's own.
#ifdef FUZZ_UNCLAMPED
inline constexpr bool kUnclamped = true;
#else
inline constexpr bool kUnclamped = false;
#endif
inline constexpr std::int64_t kCallerElements = std::int64_t{1} << 16;

inline int count_word(const std::vector<std::string_view>& words, std::size_t k) {
    const int value = int_word(words, k, 1);
    return kUnclamped ? value : std::clamp(value, 1, 16);
}

// Elements of a caller's array for `count` (0 for a negative count).
inline std::size_t elements(int count) { return static_cast<std::size_t>(std::max(count, 0)); }

// Whether arrays of the products of the given counts stay within the caller's budget.
inline bool caller_arrays_fit(std::initializer_list<std::int64_t> sizes) {
    std::int64_t total = 0;
    for (std::int64_t n : sizes) {
        if (n > kCallerElements) return false;
        total += std::max<std::int64_t>(n, 0);
    }
    return total <= kCallerElements;
}
inline std::int64_t product(int a, int b) {
    return static_cast<std::int64_t>(std::max(a, 0)) * static_cast<std::int64_t>(std::max(b, 0));
}

inline std::vector<rt::FixedText> texts(int n, std::size_t length) {
    return std::vector<rt::FixedText>(elements(n), rt::FixedText(length));
}

// The fuzzers' limit on one allocation (-malloc_limit_mb of tools/fuzz_common.sh): an
// allocation of that size ends the process as a finding. The readers take a byte less as
// their limit on one array for the values of a file (set_file_array_limit), so that an array
// that a file's dimensions alone ask for (a constant matrix) ends in their stop for a failed
// allocation instead, as it would where memory runs out.
inline constexpr std::uint64_t kMallocLimitBytes = std::uint64_t{kUnclamped ? 64 : 256} << 20;

// The most a file in memory may hold in the targets whose inputs reach the matrix text files
// (limit_memory_files): a write past it fails as on a full disk, so that a long listing that
// a small input asks for there (the print of a matrix of many elements and few entries, a
// constant matrix written back entry by entry) ends in the stop for a failed write, well
// within the fuzzers' time and memory limits. The other targets keep files without a limit:
// a listing that grows without end there is a loop that does not end, which the fuzzers'
// time limit is to find.
inline constexpr std::size_t kMemoryFileLimitBytes = std::size_t{4} << 20;

// What the library wrote to the screen during the current input.
inline std::string& screen_text() {
    static std::string screen;
    return screen;
}

// Starts one input: every module as at the start of a run, the files in memory, the limit of
// an array for a file's values above, no command run, the screen captured and the listing
// file open on kListing.
inline void begin_input() {
    std::string& screen = screen_text();
    library_testing::reset_all_modules();
    set_file_array_limit(kMallocLimitBytes - 1);
    rt::use_memory_files(true);
    rt::set_command_runner([](std::string_view) { return 0; });
    VERBOSE = 5;
    screen.clear();
    rt::set_screen_capture(&screen);
    rt::OpenSpec listing;
    listing.file = "listing.txt";
    listing.status = rt::OpenStatus::Replace;
    rt::open(kListing, listing);
}

// After begin_input, in the targets whose inputs reach the matrix text files: the files in
// memory hold at most kMemoryFileLimitBytes.
inline void limit_memory_files() { rt::set_memory_file_limit(kMemoryFileLimitBytes); }

// Puts `content` in the file `name`.
inline void write_input(const std::string& name, std::string_view content) { rt::set_memory_file(name, content); }

// Writes `content` to `name` and opens it for formatted reading on `unit`; false when the
// open fails.
inline bool open_input(std::string_view content, int unit = kInput, const std::string& name = "input.txt") {
    write_input(name, content);
    return rt::open(unit, rt::named_file(name, rt::OpenStatus::Old, rt::Action::Read)) == 0;
}

// Whether `name` may name a file of an input: letters, digits, '_' and '.'.
inline bool safe_name(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// Puts the sections of `text` in files: a section starts with a line "@@ name" and holds the
// lines up to the next such line; its file is `prefix` followed by the name. What comes
// before the first section is returned.
inline std::string write_sections(std::string_view text, std::string_view prefix = "") {
    std::string head, name, content;
    bool in_section = false;
    auto flush = [&] {
        if (in_section && safe_name(name)) write_input(std::string(prefix) + name, content);
    };
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        if (line.substr(0, 3) == "@@ ") {
            flush();
            name = line.substr(3);
            while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
            content.clear();
            in_section = true;
        } else {
            (in_section ? content : head).append(line).push_back('\n');
        }
    }
    flush();
    return head;
}

// Runs `f`; a stop ends it as a normal outcome. Then every module is brought back to its
// start.
template <class F>
void run_to_stop(F&& f) {
    static const bool echo = std::getenv("FUZZ_ECHO") != nullptr;
    std::string outcome = "returned";
    try {
        f();
    } catch (const rt::StopRequest& s) {
        outcome = "stop " + std::to_string(s.status);
    }
    if (echo) {
        rt::flush(kListing);
        std::fprintf(stderr, "screen:\n%slisting:\n%s[%s]\n", screen_text().c_str(),
                     rt::memory_file("listing.txt").value_or("").c_str(), outcome.c_str());
    }
    // What the input left in the modules is released now, not at the start of the next one:
    // libFuzzer looks for leaks whenever an input ends with more blocks allocated than freed.
    library_testing::reset_all_modules();
}

}  // namespace fuzz_input
