/*
 * Checks how text held in the shared MSGBUFFER is written, wrapped and repeated by
 * UTL_PRINTMESSAGE, UTL_STOP and UTL_PROGERROR. Results are read from the fixture's captured
 * screen or, in one test, from a file opened on unit 20. A print leaves its text in MSGBUFFER, so
 * a later UTL_STOP writes it again. Stops are caught with stop_status, and every stop here exits
 * with rt::EXIT_ERROR. As the outputs show, the three flags ask in turn for the error prefix, a
 * blank line before the text and a blank line after it.
 */
#include "utilities/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/library_test.h"
#include "support/row_names.h"

namespace messages_test {

using library_testing::row_name;

using Messages = library_testing::LibraryTest;

// Builds a run of n copies of c, so the wrap cases can be laid out by column counts.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// MSGBUFFER is not set here, so it is blank; a blank buffer writes nothing, even when all three
// flags ask for a prefix and blank lines.
TEST_F(Messages, BlankBufferWritesNothingEvenWithFrames) {
    UTL_PRINTMESSAGE(std::nullopt, "yes", "yes", "yes");
    EXPECT_EQ(screen, "");
}

// Unit 0 writes to the screen here. The prefix is written into MSGBUFFER itself, so the stop with
// a blank text prints the prefixed line a second time.
TEST_F(Messages, ErrorPrefixStaysInBufferAndStopRepeatsIt) {
    MSGBUFFER = "bad value";
    UTL_PRINTMESSAGE(0, "yes");
    EXPECT_EQ(screen, " Error:  bad value\n");
    EXPECT_EQ(std::string(MSGBUFFER.trimmed()), " Error:  bad value");
    EXPECT_EQ(stop_status([] { UTL_STOP(" "); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " Error:  bad value\n Error:  bad value\n");
}

struct WrapCase {
    const char* name;
    std::string message;
    std::vector<std::string> lines;
};

const std::string w77 = repeat('a', 77);
const std::string w76 = repeat('b', 76);
const std::string w90 = repeat('c', 90);

// A message without a leading blank gets one, and each continuation line is indented two columns
// past the leading blanks: 1 gives 3, 5 gives 7 and 20 gives 22. A break keeps the blank at column
// 78 on the first line. In the extra-blanks case, " " plus 75 h is 76 columns and two of the four
// blanks fill it to 78. The other two blanks follow the three-column indent, giving 5. In the
// longest run of blanks, the remaining blanks are dropped rather than written as lines.
const WrapCase kMessageWrapping[] = {
    {"exactly 78 columns after the leading blank is one line", w77, {" " + w77}},
    {"79 columns break at the last blank at or before 78", w76 + " x", {" " + w76 + " ", "   x"}},
    {"no blank in columns 2-78 breaks hard after 78", w90, {" " + w90.substr(0, 77), "   " + w90.substr(77)}},
    {"five leading blanks give a continuation indent of 7",
     repeat(' ', 5) + repeat('d', 70) + " " + repeat('e', 10),
     {repeat(' ', 5) + repeat('d', 70) + " ", repeat(' ', 7) + repeat('e', 10)}},
    {"twenty leading blanks give an indent of 22",
     repeat(' ', 20) + repeat('f', 50) + " " + repeat('g', 30),
     {repeat(' ', 20) + repeat('f', 50) + " ", repeat(' ', 22) + repeat('g', 30)}},
    {"extra blanks at a break start the next line",
     repeat('h', 75) + "    " + repeat('i', 10),
     {" " + repeat('h', 75) + "  ", repeat(' ', 5) + repeat('i', 10)}},
    // However the blanks fall, no line of blanks alone is written.
    {"leading blanks before a word longer than the room",
     repeat(' ', 5) + repeat('j', 100),
     {repeat(' ', 5) + repeat('j', 73), repeat(' ', 7) + repeat('j', 27)}},
    {"a run of blanks after a break before a word longer than the room",
     "x" + repeat(' ', 80) + repeat('k', 100),
     {" x" + repeat(' ', 76), repeat(' ', 7) + repeat('k', 71), repeat(' ', 3) + repeat('k', 29)}},
    {"a run of blanks longer than a line", "y" + repeat(' ', 200) + "z", {" y" + repeat(' ', 76), "   z"}},
};

class MessageWrapping : public Messages, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(MessageWrapping, WrapsAtBlanksWithContinuationIndent) {
    const WrapCase& c = GetParam();
    SCOPED_TRACE(c.name);
    screen.clear();
    MSGBUFFER = c.message;
    // With no unit and no flags, the message goes to the screen with neither prefix nor blank
    // lines.
    UTL_PRINTMESSAGE();
    std::string expected;
    for (const auto& l : c.lines) {
        // Holds the table itself to the width, so an expected line wider than 78 columns fails
        // here.
        EXPECT_LE(l.size(), 78u);
        expected += l + "\n";
    }
    EXPECT_EQ(screen, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageWrapping, ::testing::ValuesIn(kMessageWrapping),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

// Only YES, in any case and with trailing blanks allowed, turns a flag on; "Y" and "TRUE" do not.
// With all three flags on, the text gets the prefix and a blank line on each side. Otherwise it is
// written plainly, with its leading blank.
TEST_F(Messages, FlagsCompareWithoutCaseAndTrailingBlanks) {
    const std::vector<std::pair<const char*, bool>> flags = {
        {"YES", true}, {"Yes", true}, {"yes ", true}, {"Y", false}, {"TRUE", false}, {"no", false}, {" ", false}};
    for (const auto& [flag, prefixed] : flags) {
        SCOPED_TRACE(flag);
        screen.clear();
        MSGBUFFER = "text";
        UTL_PRINTMESSAGE(-3, flag, flag, flag);
        if (prefixed)
            EXPECT_EQ(screen, "\n Error:  text\n\n");
        else
            EXPECT_EQ(screen, " text\n");
    }
}

TEST_F(Messages, WritesToTheGivenUnit) {
    const std::string path = testing::TempDir() + "messages_unit.txt";
    rt::OpenSpec spec;
    spec.file = path;
    spec.status = rt::OpenStatus::Replace;
    // Unit 20 is opened on a file in the gtest temporary directory, replacing any old one, so the
    // written bytes can be read back exactly.
    ASSERT_EQ(rt::open(20, spec), 0);
    MSGBUFFER = "to the listing";
    UTL_PRINTMESSAGE(20, "no", "yes");
    // The stop repeats the pending text, then writes a blank line and then the closing text, all
    // on unit 20 and none on the screen.
    EXPECT_EQ(stop_status([] { UTL_STOP("closing text", 20); }), rt::EXIT_ERROR);
    rt::close(20);
    EXPECT_EQ(screen, "");
    std::string content;
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(content, "\n to the listing\n to the listing\n\n closing text\n");
}

// With a blank buffer, both a blank text and no text stop silently.
TEST_F(Messages, StopWithNothingPendingPrintsNothing) {
    EXPECT_EQ(stop_status([] { UTL_STOP(" "); }), rt::EXIT_ERROR);
    EXPECT_EQ(stop_status([] { UTL_STOP(); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "");
}

TEST_F(Messages, ProgrammingErrorLineComesBeforeThePendingMessage) {
    MSGBUFFER = "details";
    // The routine name loses its trailing blanks in the framed line, which follows a blank line
    // and comes before the pending buffer.
    EXPECT_EQ(stop_status([] { UTL_PROGERROR("UTL_D2A  "); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, "\n *** PROGRAMMING ERROR CALLING SUBROUTINE UTL_D2A ***\n details\n");
}

TEST_F(Messages, FailedWriteRepeatsTheMessageOnTheScreenAndStops) {
    MSGBUFFER = "lost line";
    // Unit 77 is not opened in this test, so the write fails; the message goes to the screen
    // instead and the run stops.
    EXPECT_EQ(stop_status([] { UTL_PRINTMESSAGE(77); }), rt::EXIT_ERROR);
    EXPECT_EQ(screen, " lost line\n");
}

}  // namespace messages_test
