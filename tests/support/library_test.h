// Shared pieces of the library's tests: a fixture that starts and ends every test with every
// module of the layers the test links reset (support/module_resets.h) and captures the
// screen, the observation of a stop, and reading whole files and sectioned fixtures.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/module_resets.h"

namespace library_testing {

// Runs f; returns the status of the stop it ends the run with, or -1 when it returns.
template <class F>
int stop_status(F&& f) {
    try {
        f();
    } catch (const rt::StopRequest& s) {
        return s.status;
    }
    return -1;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_modules();
        rt::set_screen_capture(&screen);
    }
    void TearDown() override {
        rt::set_screen_capture(nullptr);
        reset_all_modules();
    }

    // Within a test: every module reset and the screen captured afresh, as at its start.
    void restart() {
        reset_all_modules();
        screen.clear();
        rt::set_screen_capture(&screen);
    }

    template <class F>
    int stop_status(F&& f) {
        return library_testing::stop_status(std::forward<F>(f));
    }

    std::string screen;  // what the code wrote to the screen
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing file of the tests: "listing.txt", created or replaced on `unit`. Returns the
// status of the open.
inline int open_listing(int unit) {
    rt::OpenSpec spec;
    spec.file = "listing.txt";
    spec.status = rt::OpenStatus::Replace;
    return rt::open(unit, spec);
}

// What has been written to the listing file on `unit` so far.
inline std::string listing_text(int unit) {
    rt::flush(unit);
    return read_file("listing.txt");
}

// Sections of a fixture: a line "@@ name" starts a section, the lines up to the next such
// line are its text.
inline std::map<std::string, std::string> read_sections(const std::string& path) {
    std::map<std::string, std::string> sections;
    std::istringstream in(read_file(path));
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("@@ ", 0) == 0) {
            name = line.substr(3);
            sections[name];
        } else {
            sections[name] += line + "\n";
        }
    }
    return sections;
}

// The stop message of the line reader for line LINE of FILE, read by ROUTINE, that holds more
// than blanks past its COLUMNS characters of data (1999 in a line the word parser cuts where
// it is read, 2000 in an array control record).
inline std::string long_line_message(int line, const std::string& file, const std::string& routine,
                                     int columns = 1999) {
    const std::string n = std::to_string(columns);
    return "\n *** ERROR: Line " + std::to_string(line) + " of file \"" + file + "\" is longer than " + n +
           " characters\n and holds more than blanks past column " + n + " -- STOP EXECUTION (" + routine + ")\n";
}

// The stop message of the line reader for line LINE of FILE, read by ROUTINE, that is longer
// than any record a unit reads.
inline std::string record_too_long_message(int line, const std::string& file, const std::string& routine) {
    return "\n *** ERROR: Line " + std::to_string(line) + " of file \"" + file + "\" is longer than " +
           std::to_string(rt::MAX_RECORD_LENGTH) + " characters, the most a line\n may hold -- STOP EXECUTION (" +
           routine + ")\n";
}

// TEXT with its line LINE (1-based; it must have one) made longer than any record a unit
// reads: 9,000,000 characters.
inline std::string with_line_past_the_longest_record(const std::string& text, int line) {
    std::size_t begin = 0;
    for (int k = 1; k < line; ++k) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find('\n', begin);
    return text.substr(0, begin) + std::string(9'000'000, 'x') + (end == std::string::npos ? "" : text.substr(end));
}

}  // namespace library_testing
