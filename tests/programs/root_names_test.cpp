// Both residual programs: a root name whose file names would be longer than a file name may be
// is refused at the start of the run, before any file is read or written; the longest root
// whose file names fit still runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"

namespace root_names_test {

using rt::testing::write_file;

// A root name of `length` characters in the current directory: folders of 200 characters
// (a folder name may have at most 255), then the file part.
std::string long_root(std::size_t length) {
    std::string root;
    while (length - root.size() > 201) {
        root += std::string(199, 'd');
        std::filesystem::create_directory(root);
        root += "/";
    }
    return root + std::string(length - root.size(), 'f');
}

struct RootCase {
    std::string name;
    std::string exe;
    std::size_t length;
    bool refused;
    std::string longest;  // the extension named in the message
};

class RootNames : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootNames, TooLongForItsFileNamesIsRefusedAtTheStart) {
    const RootCase& c = GetParam();
    rt::testing::WorkDir dir;
    const std::string root = long_root(c.length);
    ASSERT_EQ(root.size(), c.length);
    // The bundled example under the root, without its control files.
    std::set<std::string> inputs;
    for (const auto& [name, text] : program_testing::example_files(
             [](const std::string& n) { return n != "example.tv" && n != "example.tvadv" && n != "example.vobs"; })) {
        const std::string file = root + name.substr(std::string("example").size());
        write_file(file, text);
        inputs.insert(file);
    }
    const auto files = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator("."))
            if (e.is_regular_file()) found.insert(e.path().lexically_relative(".").string());
        return found;
    };

    const program_testing::RunResult result = program_testing::run(c.exe, {root});
    if (c.refused) {
        EXPECT_EQ(result.exit_status, rt::EXIT_ERROR);
        std::string screen = result.screen;
        std::replace(screen.begin(), screen.end(), '\n', ' ');
        for (std::size_t p; (p = screen.find("  ")) != std::string::npos;) screen.erase(p, 1);
        EXPECT_NE(
            screen.find("ERROR: The root name is too long for its file names: it has " + std::to_string(c.length) +
                        " characters, so the name of file fn" + c.longest + " would have " +
                        std::to_string(c.length + c.longest.size()) + ", more than the limit of 2000 characters"),
            std::string::npos)
            << result.screen;
        EXPECT_EQ(files(), inputs);  // no listing, no table, no error file
    } else {
        EXPECT_EQ(result.exit_status, rt::EXIT_NORMAL) << result.screen;
        EXPECT_NE(result.screen.find("Normal termination"), std::string::npos);
        EXPECT_GT(files().size(), inputs.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, RootNames,
                         ::testing::Values(
                             // TORVALE_ADV's longest file name is fn._init._supri (13 characters after the root).
                             RootCase{"torvale_adv_1987_fits", TORVALE_ADV_EXE, 1987, false, ""},
                             RootCase{"torvale_adv_1988", TORVALE_ADV_EXE, 1988, true, "._init._supri"},
                             RootCase{"torvale_adv_1990", TORVALE_ADV_EXE, 1990, true, "._init._supri"},
                             RootCase{"torvale_adv_1996", TORVALE_ADV_EXE, 1996, true, "._init._supri"},
                             // TORVALE's longest are fn.#torva, fn._wtpri, fn._supri and fn._paopt (7).
                             RootCase{"torvale_1990_fits", TORVALE_EXE, 1990, false, ""},
                             RootCase{"torvale_1993_fits", TORVALE_EXE, 1993, false, ""},
                             RootCase{"torvale_1994", TORVALE_EXE, 1994, true, ".#torva"},
                             RootCase{"torvale_1996", TORVALE_EXE, 1996, true, ".#torva"},
                             // Longer than the text that holds the root name: measured as given, not as cut.
                             RootCase{"torvale_2500", TORVALE_EXE, 2500, true, ".#torva"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace root_names_test
