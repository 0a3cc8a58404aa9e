// Groups without data edit descriptors: their passes are carried out at a cost that does not
// grow with their repeat counts, the records they make are those of the passes one by one,
// and a move past the longest record is an error. Each case runs in a child process with a
// time limit, so that a walk that steps through every repetition fails instead of hanging.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bounded_child.h"
#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/items.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"

namespace format_repeats_test {

// Time limit, in seconds, for each child; a walk that stepped through every repetition of the huge
// counts below would take longer and show up as a timeout.
constexpr double kSeconds = 10.0;

class Records final : public rt::RecordSink {
public:
    // Keeps every record the formatted output sends, in order, and returns 0 for each one.
    int put_record(std::string_view record) override {
        records.emplace_back(record);
        return 0;
    }
    std::vector<std::string> records;
};

// Goes straight to the unbuffered write call on standard output, so nothing is left in a stream
// buffer when the child returns; a short write is ignored.
void put(std::string_view text) { (void)::write(STDOUT_FILENO, text.data(), text.size()); }

struct WriteCase {
    const char* name;
    const char* format;
    std::vector<std::string> texts;
    int status;                        // of the statement
    std::vector<std::string> records;  // written, when it succeeds
};

// The child writes the status, then each record on a line of its own.
std::string written(const WriteCase& c) {
    // The '|' after each record marks where it ends, so trailing blanks count in the comparison.
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [&] {
            Records sink;
            rt::FormattedOutput out(sink, c.format);
            for (const std::string& t : c.texts) out.put_text(t);
            const int status = out.finish();
            put(std::to_string(status) + "\n");
            for (const std::string& r : sink.records) put(r + "|\n");
            return 0;
        },
        kSeconds);
    // The output is returned even after a timeout or a bad exit, so the comparison in the test
    // fails as well.
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
    return outcome.output;
}

class GroupWithoutData : public ::testing::TestWithParam<WriteCase> {};

TEST_P(GroupWithoutData, WritesWhatItsPassesWriteOrStopsAtTheLongestRecord) {
    const WriteCase& c = GetParam();
    std::string expected = std::to_string(c.status) + "\n";
    // For a failing statement only the status line is expected, so those cases also check that no
    // record was sent before the failure.
    if (c.status == 0)
        for (const std::string& r : c.records) expected += r + "|\n";
    EXPECT_EQ(written(c), expected);
}

// In "tab_left_stops_at_the_start", A leaves the position at 6; pass 1 goes TL5 to 1, then 2X to
// 3; passes 2 and 3 each clamp TL5 at 0, then 2X to 2; Z lands at 2, giving "abZdef". In "moves",
// each pass nets +2, so b starts after four blanks.
INSTANTIATE_TEST_SUITE_P(
    Formats, GroupWithoutData,
    ::testing::Values(
        WriteCase{"moves", "(A,2(3X,TL1),A)", {"a", "b"}, 0, {"a    b"}},
        WriteCase{"tab_left_stops_at_the_start", "(A,3(TL5,2X),A)", {"abcdef", "Z"}, 0, {"abZdef"}},
        WriteCase{"tab_inside", "(A,2(T3,1X),A)", {"abcdef", "Z"}, 0, {"abcZef"}},
        WriteCase{"nested", "(A,2(2(1X),TL1),A)", {"a", "Z"}, 0, {"a  Z"}},
        WriteCase{"literal_moving_left", "(A,3('xy',TL1),A)", {"a", "Z"}, 0, {"axxxZ"}},
        WriteCase{"literal_in_place_huge_count", "(A,2147483647('xy',TL2),A)", {"a", "Z"}, 0, {"aZy"}},
        WriteCase{"moves_back_and_forth_huge_counts", "(A,2147483647(2147483647(5X,TL5)),A)", {"a", "b"}, 0, {"ab"}},
        WriteCase{"records_of_a_slash_group", "(A,2(/,'-'),A)", {"a", "b"}, 0, {"a", "-", "-b"}},
        WriteCase{"colon_ends_the_first_pass", "(A,2147483647(1X,:,1X))", {"a"}, 0, {"a"}},
        WriteCase{"moves_past_the_longest_record", "(A,99999(99999(1X)),A)", {"a", "b"}, rt::IOERR_RECORD_TOO_LONG, {}},
        WriteCase{"trailing_moves_past_the_longest_record",
                  "(A,2147483647(2147483647(1X)))",
                  {"a"},
                  rt::IOERR_RECORD_TOO_LONG,
                  {}},
        WriteCase{"literal_moving_right_past_the_longest_record",
                  "(A,2147483647('x'))",
                  {"a"},
                  rt::IOERR_RECORD_TOO_LONG,
                  {}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(GroupWithoutDataRead, MovesAreCarriedOutAtOnce) {
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [] {
            int a = 0, b = 0, c = 0, d = 0;
            // The group's passes move right 2 and back 2, so they end where they began; the second
            // I2 then reads " 2" right after the first field.
            if (rt::try_read_internal(" 1 2", "(I2,2147483647(2147483647(2X,TL2)),I2)", a, b) != 0) return 1;
            if (rt::try_read_internal(" 1   2", "(I2,3(1X),I2)", c, d) != 0) return 2;
            // Each failure returns its own exit code, which tells which read went wrong.
            return a == 1 && b == 2 && c == 1 && d == 2 ? 0 : 3;
        },
        kSeconds);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
}

TEST(GroupWithoutDataRead, AMovePastTheLongestRecordIsAnErrorNamingTheFile) {
    rt::testing::WorkDir dir;
    rt::testing::write_file("row.txt", "     1.5\n");
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [] {
            // A failed open exits with 2, which cannot be mistaken for the error status expected
            // below.
            if (rt::open(10, rt::named_file("row.txt", rt::OpenStatus::Old, rt::Action::Read)) != 0) return 2;
            double x = 0;
            // F8.0 takes the whole eight-character row; the group then asks for 99999 times 99999
            // blanks, far past that record.
            const int status = rt::try_read(10, "(F8.0,99999(99999(1X)))", x);
            try {
                // The status goes to io_failure for unit 10, which throws a StopRequest. The
                // child's exit code is that request's status, and the message naming the file
                // appears in the child's output.
                rt::io_failure(10, status);
            } catch (const rt::StopRequest& stop) {
                return stop.status;
            }
        },
        kSeconds);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, rt::EXIT_ERROR);
    EXPECT_NE(outcome.output.find("moves past the longest record"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("file \"row.txt\""), std::string::npos) << outcome.output;
}

TEST(GroupWithoutDataRead, EachPassOfASlashGroupReadsARecordUntilTheEnd) {
    rt::testing::WorkDir dir;
    rt::testing::write_file("rows.txt", "1\n2\n3\n");
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [] {
            if (rt::open(10, rt::named_file("rows.txt", rt::OpenStatus::Old, rt::Action::Read)) != 0) return 2;
            int a = 0, b = 0;
            // I1 reads 1; each pass of the slash group moves on one record, and the file's three
            // records run out long before the count does, so the read ends with IOSTAT_END and b
            // is never read.
            return rt::try_read(10, "(I1,2147483647(/),I1)", a, b) == rt::IOSTAT_END && a == 1 ? 0 : 1;
        },
        kSeconds);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
}

}  // namespace format_repeats_test
