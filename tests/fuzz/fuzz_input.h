// Shared pieces of the fuzz targets.
//
// The readers take their input from files through the unit table, so every input is written
// to a file of one working directory, made once for the whole run (and TMPDIR, where scratch
// files go). Before each input the directory is emptied and the library's module state is
// brought back to its start: the unit table, the message buffer (with the most talkative
// output level, so that the echo paths run too), the line buffer of the block reader and the
// data-exchange registry. The screen is captured and thrown away; the listing goes to a file
// of the directory.
//
// A stop (rt::StopRequest) is the normal end of a reader on bad input; anything else that
// escapes a reader is a finding and is left to libFuzzer. With FUZZ_ECHO set in the
// environment, the screen, the listing and the outcome of each input are shown on standard
// error (to look at what one input does: FUZZ_ECHO=1 fuzz_<name> file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "matrices/dx_registry.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"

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

// What the library wrote to the screen during the current input.
inline std::string& screen_text() {
    static std::string screen;
    return screen;
}

// Starts one input: an empty working directory, the module state of a fresh run, the screen
// captured and the listing file open on kListing.
inline void begin_input() {
    static rt::testing::WorkDir dir;
    std::string& screen = screen_text();
    rt::reset_units();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ec))
        std::filesystem::remove_all(entry.path(), ec);
    reset_messages_module();
    reset_readblock_module();
    reset_filters_module();
    reset_dx_registry();
    VERBOSE = 5;
    screen.clear();
    rt::set_screen_capture(&screen);
    rt::OpenSpec listing;
    listing.file = "listing.txt";
    listing.status = rt::OpenStatus::Replace;
    rt::open(kListing, listing);
}

// Writes `content` to the file `name` of the working directory.
inline void write_input(const std::string& name, std::string_view content) {
    rt::testing::write_file(name, std::string(content));
}

// Writes `content` to `name` and opens it for formatted reading on `unit`; false when the
// open fails.
inline bool open_input(std::string_view content, int unit = kInput, const std::string& name = "input.txt") {
    write_input(name, content);
    return rt::open(unit, rt::named_file(name, rt::OpenStatus::Old, rt::Action::Read)) == 0;
}

// Runs `f`; a stop ends it as a normal outcome.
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
                     rt::testing::read_file("listing.txt").c_str(), outcome.c_str());
    }
}

}  // namespace fuzz_input
