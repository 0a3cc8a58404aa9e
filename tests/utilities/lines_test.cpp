#include "utilities/lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/fifo_writer.h"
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
    void open_input(const std::string& text, rt::testing::InputSource source = rt::testing::InputSource::File) {
        rt::testing::make_input(source, "input.txt", text, pipe);
        ASSERT_EQ(rt::open(kInput, rt::named_file("input.txt", rt::OpenStatus::Old, rt::Action::Read)), 0);
    }
    std::string listing() { return library_testing::listing_text(kListing); }

    rt::testing::WorkDir dir;
    std::optional<rt::testing::FifoWriter> pipe;
};

const std::string x1999 = std::string(1999, 'x');

// The message of line `n` of input.txt read by ROUTINE.
std::string lost_text(int n) { return library_testing::long_line_message(n, "input.txt", "ROUTINE"); }

// The message of line `n` of input.txt, read by ROUTINE, longer than any record a unit reads.
std::string too_long(int n) { return library_testing::record_too_long_message(n, "input.txt", "ROUTINE"); }

const std::string longest_x = std::string(rt::MAX_RECORD_LENGTH, 'x');

struct LineCase {
    const char* name;
    std::string text;                    // input.txt
    std::string line;                    // the second line as read, without its blank padding
    bool stops;                          // the second line stops the read
    std::string message = lost_text(2);  // of the stop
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
    // Past the longest record a unit reads, the line stops the read all the same: it does not
    // read as the end of the file.
    {"the longest record", "a\n" + longest_x + "\nb\n", "", true},
    {"one past the longest record", "a\n" + longest_x + "x\nb\n", "", true, too_long(2)},
    {"blanks past the longest record", "a\n" + std::string(rt::MAX_RECORD_LENGTH + 1, ' ') + "\n", "", true,
     too_long(2)},
    {"a comment past the longest record", "a\n#" + longest_x + "\n", "", true, too_long(2)},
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
        EXPECT_EQ(listing(), c.message);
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

struct SignificantCase {
    const char* name;
    std::string text;     // input.txt: the lines before "value", or before the stop
    std::string line;     // the line read, without its blank padding; empty when it stops
    std::string message;  // of the stop
};

const SignificantCase kSignificantCases[] = {
    // A line of blanks and tabs is blank; a tab before a word is not.
    {"a tab", "\t\nvalue\n", "value", ""},
    {"tabs and blanks", " \t  \t\n\t\t\nvalue\n", "value", ""},
    {"a tab before a word", "\n\tword\nvalue\n", "\tword", ""},
    {"a blank before a tab and a word", " \t#word\nvalue\n", " \t#word", ""},
    // Comment lines are passed over however long, past the longest record a unit reads too;
    // the lines after them keep their numbers.
    {"a comment of the longest record", "#" + longest_x.substr(1) + "\nvalue\n" + x1999 + "y\n", "value", lost_text(3)},
    {"a comment past the longest record", "#" + longest_x + "\nvalue\n" + x1999 + "y\n", "value", lost_text(3)},
    {"a comment three times the longest record", "# " + longest_x + longest_x + longest_x + "\nvalue\n", "value", ""},
    // Any other line past it stops the read, naming it; one of that length or shorter is read,
    // and stops for the text past the columns of its line.
    {"a line past the longest record", "# c\n" + longest_x + "x\nvalue\n", "", too_long(2)},
    {"a line of the longest record", "# c\n" + longest_x + "\nvalue\n", "", lost_text(2)},
    {"a line one shorter than the longest record", "# c\n" + longest_x.substr(1) + "\nvalue\n", "", lost_text(2)},
    {"a line of blanks past the longest record", "\n" + std::string(rt::MAX_RECORD_LENGTH + 1, ' ') + "\nvalue\n", "",
     too_long(2)},
};

class SignificantLine : public Lines,
                        public ::testing::WithParamInterface<std::tuple<SignificantCase, rt::testing::InputSource>> {};

// The first line that is neither blank nor a comment is read; a stop that comes after it names
// the line that makes it. A pipe, whose records cannot be read again, gives the same lines and
// the same stops as a file.
TEST_P(SignificantLine, PassesOverBlankLinesAndComments) {
    const auto& [c, source] = GetParam();
    open_input(c.text, source);
    rt::FixedText line(utl::LINE_LENGTH);
    const auto read = [&] { return utl::read_significant_line(kInput, kListing, line, "ROUTINE"); };
    if (!c.line.empty()) {
        ASSERT_EQ(read(), 0);
        EXPECT_EQ(line.trimmed(), c.line);
    }
    EXPECT_EQ(stop_status([&] { (void)read(); }), c.message.empty() ? -1 : rt::EXIT_ERROR);
    EXPECT_EQ(listing(), c.message);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SignificantLine,
                         ::testing::Combine(::testing::ValuesIn(kSignificantCases),
                                            ::testing::Values(rt::testing::InputSource::File,
                                                              rt::testing::InputSource::Pipe)),
                         rt::testing::RowNamedBySource());

// A read that fails for another cause than the end of the file stops, naming the file, instead
// of passing for its end; reading on after the end is the end again.
TEST_F(Lines, AFailedReadIsNoEndOfFile) {
    rt::testing::write_file("input.txt", "a\n");
    ASSERT_EQ(rt::open(kInput, rt::named_file("input.txt", rt::OpenStatus::Old, rt::Action::Write)), 0);
    rt::FixedText line(utl::LINE_LENGTH);
    EXPECT_EQ(stop_status([&] { utl::read_significant_line(kInput, kListing, line, "ROUTINE"); }), rt::EXIT_ERROR);
    EXPECT_NE(listing().find("*** ERROR: File \"input.txt\" cannot be read after its line 0:"), std::string::npos)
        << listing();
    EXPECT_NE(listing().find("-- STOP EXECUTION (ROUTINE)"), std::string::npos) << listing();
}

TEST_F(Lines, ReadingOnAfterTheEndIsTheEndAgain) {
    open_input("a\n");
    rt::FixedText line(utl::LINE_LENGTH);
    ASSERT_EQ(utl::read_line(kInput, kListing, line, "ROUTINE"), 0);
    EXPECT_EQ(utl::read_line(kInput, kListing, line, "ROUTINE"), rt::IOSTAT_END);
    EXPECT_GT(utl::read_line(kInput, kListing, line, "ROUTINE"), 0);
    EXPECT_TRUE(line.is_blank());
    EXPECT_EQ(listing(), "");
}

// A reader that reads its records its own way asks whether a read failed for another cause
// than the end of the file or the items of its record; only such a read is told, by its cause.
struct FailedReadCase {
    const char* name;
    std::string text;  // input.txt, whose second line is read
    bool as_number;    // read free-form into a number, else as a record
    bool told;
    std::string message = {};
};

const FailedReadCase kFailedReadCases[] = {
    {"a line past the longest record", "a\n" + longest_x + "x\nb\n", false, true, too_long(2)},
    {"a line past the longest record read as a number", "1\n" + longest_x + "x\n2\n", true, true, too_long(2)},
    {"a comment past the longest record", "a\n#" + longest_x + "\nb\n", false, true, too_long(2)},
    {"the end of the file", "a\n", false, false},
    {"a word where a number stands", "1\nword\n", true, false},
    {"a word of the longest record where a number stands", "1\n" + longest_x + "\n2\n", true, false},
};

class TellFailedRead : public Lines, public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(TellFailedRead, OnlyAFailedReadIsToldByItsCause) {
    const FailedReadCase& c = GetParam();
    open_input(c.text);
    std::string record;
    ASSERT_EQ(rt::read_record(kInput, record), 0);
    double value = 0.0;
    const int status = c.as_number ? rt::try_read_list(kInput, value) : rt::read_record(kInput, record);
    EXPECT_NE(status, 0);
    EXPECT_EQ(utl::read_failed(kInput, status), c.told);
    EXPECT_EQ(utl::tell_failed_read(kInput, status, kListing, "ROUTINE"), c.told);
    EXPECT_EQ(listing(), c.message);
    EXPECT_EQ(screen, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TellFailedRead, ::testing::ValuesIn(kFailedReadCases),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// Without a listing the cause goes to the screen; reading on after the end of the file, or
// from a unit with no file, is no failed read to tell.
TEST_F(Lines, AFailedReadWithoutAListingIsToldOnTheScreen) {
    open_input("a\n" + longest_x + "x\n");
    std::string record;
    ASSERT_EQ(rt::read_record(kInput, record), 0);
    EXPECT_TRUE(utl::tell_failed_read(kInput, rt::read_record(kInput, record), 0, "ROUTINE"));
    EXPECT_EQ(screen, too_long(2));
    ASSERT_EQ(rt::read_record(kInput, record), rt::IOSTAT_END);
    EXPECT_FALSE(utl::tell_failed_read(kInput, rt::read_record(kInput, record), 0, "ROUTINE"));
    rt::close(kInput);
    EXPECT_FALSE(utl::tell_failed_read(kInput, rt::read_record(kInput, record), 0, "ROUTINE"));
    EXPECT_EQ(screen, too_long(2));
    EXPECT_EQ(listing(), "");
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
