#include "utilities/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"

namespace file_names_test {

struct NameCase {
    const char* name;
    std::string root;
    std::string suffix;
    utl::RootTrim trim;
    std::string expected;  // the name; empty: the error stop for a name that is too long
};

class FileNames : public library_testing::LibraryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNames, TrimTheRootByTheirRuleAndStopPastTheLimit) {
    const NameCase& c = GetParam();
    std::string name;
    const int status = stop_status([&] { name = utl::file_name_of(c.root, c.suffix, c.trim, "TESTING"); });
    if (!c.expected.empty()) {
        EXPECT_EQ(status, -1) << screen;
        EXPECT_EQ(name, c.expected);
        return;
    }
    EXPECT_EQ(status, rt::EXIT_ERROR);
    const std::string built =
        std::string(c.trim == utl::RootTrim::Both ? rt::trim(c.root) : rt::trim_right(c.root)) + c.suffix;
    EXPECT_NE(screen.find("ERROR: The file name \"" + built +
                          "\" has 2001 characters, more than the 2000 a file name "
                          "may have (TESTING)"),
              std::string::npos)
        << screen.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FileNames,
    ::testing::Values(NameCase{"both_plain", "fn", "._dm", utl::RootTrim::Both, "fn._dm"},
                      NameCase{"both_blanks_around", "  fn   ", "._dm", utl::RootTrim::Both, "fn._dm"},
                      NameCase{"right_plain", "fn", ".tv", utl::RootTrim::Right, "fn.tv"},
                      NameCase{"right_keeps_leading_blank", " fn   ", ".tv", utl::RootTrim::Right, " fn.tv"},
                      NameCase{"both_at_limit", std::string(1996, 'a') + "  ", "._dm", utl::RootTrim::Both,
                               std::string(1996, 'a') + "._dm"},
                      NameCase{"both_past_limit", std::string(1997, 'a'), "._dm", utl::RootTrim::Both, ""},
                      // The leading blank counts under the rule that keeps it.
                      NameCase{"right_at_limit", " " + std::string(1995, 'a'), "._dm", utl::RootTrim::Right,
                               " " + std::string(1995, 'a') + "._dm"},
                      NameCase{"right_past_limit", " " + std::string(1996, 'a'), "._dm", utl::RootTrim::Right, ""},
                      NameCase{"both_leading_blank_within_limit", " " + std::string(1996, 'a'), "._dm",
                               utl::RootTrim::Both, std::string(1996, 'a') + "._dm"}),
    [](const auto& info) { return std::string(info.param.name); });

using DxFileNames = library_testing::LibraryTest;

// A data-exchange name: the root without blanks around it, a point, the extension without its
// trailing blanks.
TEST_F(DxFileNames, JoinRootPointAndExtension) {
    EXPECT_EQ(utl::dx_file_name(" fn._init ", "_mv   ", "TESTING"), "fn._init._mv");
    EXPECT_EQ(utl::dx_file_name("fn", "_ws", "TESTING"), "fn._ws");
}

}  // namespace file_names_test
