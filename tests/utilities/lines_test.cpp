#include "utilities/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"
#include "support/work_dir.h"
#include "utilities/messages.h"

namespace lines_test {

using library_testing::row_name;

constexpr int kInput = 10;
constexpr int kListing = 20;

class Lines : public library_testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(library_testing::open_listing(kListing), 0);
    }
    void open_input(const std::string& text) {
        rt::testing::write_file("input.txt", text);
        ASSERT_EQ(rt::open(kInput, rt::named_file("input.txt", rt::OpenStatus::Old, rt::Action::Read)), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    rt::testing::WorkDir dir;
};

const std::string x1999 = std::string(1999, 'x');

// The message of line `n` of input.txt read by ROUTINE.
std::string lost_text(int n) { return library_testing::long_line_message(n, "input.txt", "ROUTINE"); }

struct LineCase {
    const char* name;
    std::string text;  // input.txt
    std::string line;  // the second line as read, without its blank padding
    bool stops;        // the second line stops the read
};

const LineCase kLineCases[] = {
    {"1999 characters", "a\n" + x1999 + "\n", x1999, false},
    {"1999 characters and a CR", "a\n" + x1999 + "\r\n", x1999, false},
    {"1999 characters and a tab", "a\n" + x1999 + "\t\n", x1999 + "\t", false},  // the word parser's column
    {"1999 characters and blanks", "a\n" + x1999 + "  \t \n", x1999, false},
    {"1999 characters, no end of line", "a\n" + x1999, x1999, false},
    {"a tab in column 1999", "a\n" + std::string(1998, 'x') + "\t\n", std::string(1998, 'x') + "\t", false},
    {"data in column 2000", "a\n" + x1999 + "y\n", "", true},
    {"a CR in column 2000", "a\n" + x1999 + "\r\r\n", "", true},
    {"data past blanks", "a\n" + std::string(2500, ' ') + "y\n", "", true},
    {"a comment of 2000 characters", "a\n#" + x1999 + "\n", "", true},
};

class ReadLine : public Lines, public ::testing::WithParamInterface<LineCase> {};

// A line carries at most 1999 characters: what reaches column 2000 stops the read, naming the
// file, the line and the reader, on the listing; the line keeps its length all the same.
TEST_P(ReadLine, CarriesAtMost1999Characters) {
    const LineCase& c = GetParam();
    open_input(c.text);
    rt::FixedText line(utl::LINE_LENGTH);
    ASSERT_EQ(utl::read_line(kInput, kListing, line, "ROUTINE"), 0);
    EXPECT_EQ(line.trimmed(), "a");
    const int status = stop_status([&] { EXPECT_EQ(utl::read_line(kInput, kListing, line, "ROUTINE"), 0); });
    EXPECT_EQ(line.size(), utl::LINE_LENGTH);
    if (c.stops) {
        EXPECT_EQ(status, rt::EXIT_ERROR);
        EXPECT_EQ(listing(), lost_text(2));
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(line.trimmed(), c.line);
        EXPECT_EQ(listing(), "");
        EXPECT_EQ(utl::read_line(kInput, kListing, line, "ROUTINE"), rt::IOSTAT_END);
        EXPECT_TRUE(line.is_blank());
        EXPECT_EQ(line.size(), utl::LINE_LENGTH);
    }
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// Without a listing the message goes to the screen.
TEST_F(Lines, WithoutAListingTheMessageGoesToTheScreen) {
    open_input(x1999 + "y\n");
    rt::FixedText line(utl::LINE_LENGTH);
    EXPECT_EQ(stop_status([&] { utl::read_line(kInput, 0, line, "ROUTINE"); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, lost_text(1));
    EXPECT_EQ(listing(), "");
}

// Blank and comment lines are passed over, comments whole however long, and echoed as far as
// the line holds them; the first other line is read, with the same check.
TEST_F(Lines, SignificantLinesPassOverBlanksAndComments) {
    const std::string long_comment = "#" + std::string(2100, 'c');
    open_input("\n   \n" + long_comment + "\n# short \nvalue 1\n\n" + x1999 + "y\n");
    rt::FixedText line(utl::LINE_LENGTH);
    ASSERT_EQ(utl::read_significant_line(kInput, kListing, line, "ROUTINE", kListing), 0);
    EXPECT_EQ(line.trimmed(), "value 1");
    EXPECT_EQ(listing(), long_comment.substr(0, utl::LINE_LENGTH) + "\n# short\n");
    EXPECT_EQ(stop_status([&] { utl::read_significant_line(kInput, kListing, line, "ROUTINE"); }), rt::EXIT_ERROR);
    EXPECT_EQ(listing(), long_comment.substr(0, utl::LINE_LENGTH) + "\n# short\n" + lost_text(7));
}

TEST_F(Lines, SignificantLineAtTheEndOfTheFileIsBlank) {
    open_input("# only a comment\n\n");
    rt::FixedText line(utl::LINE_LENGTH, "left from before");
    EXPECT_EQ(utl::read_significant_line(kInput, kListing, line, "ROUTINE"), rt::IOSTAT_END);
    EXPECT_TRUE(line.is_blank());
    EXPECT_EQ(line.size(), utl::LINE_LENGTH);
    EXPECT_EQ(listing(), "");
}

}  // namespace lines_test
