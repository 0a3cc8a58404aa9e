// The longest record a unit reads, and the sizes that readers compare the counts of a file with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "runtime/bounded_child.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "support/fifo_writer.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace record_limits_test {

constexpr int kUnit = 10;

void open_for_reading(const std::string& name) {
    ASSERT_EQ(rt::open(kUnit, rt::named_file(name, rt::OpenStatus::Old, rt::Action::Read)), 0);
}

TEST(RecordLimits, ARecordOfTheLongestLengthIsReadAndALongerOneIsAnError) {
    rt::testing::WorkDir dir;
    const std::string longest(rt::MAX_RECORD_LENGTH, 'x');
    rt::testing::write_file("records.txt", "a\n" + longest + "\n" + longest + "y\n");
    open_for_reading("records.txt");
    std::string record;
    ASSERT_EQ(rt::read_record(kUnit, record), 0);
    EXPECT_EQ(record, "a");
    ASSERT_EQ(rt::read_record(kUnit, record), 0);
    EXPECT_EQ(record.size(), rt::MAX_RECORD_LENGTH);
    EXPECT_EQ(rt::read_record(kUnit, record), rt::IOERR_RECORD_TOO_LONG);
    EXPECT_NE(rt::last_io_message().find("records.txt"), std::string::npos) << rt::last_io_message();
}

// A record over the limit gives its first characters and the error; the next read passes over
// its rest without holding it and reads the next record (or meets the end), from a file and
// from a pipe alike.
struct PassOverRow {
    const char* name;
    std::size_t length;  // of the long record, all 'x'
    std::string after;   // what follows its characters in the file
    int next_status;     // of the read after it
    std::string next;    // the record then read
};

const PassOverRow kPassOver[] = {
    {"one past the limit, then a record", rt::MAX_RECORD_LENGTH + 1, "\nb\n", 0, "b"},
    {"one past the limit, CR and LF", rt::MAX_RECORD_LENGTH + 1, "\r\nb\n", 0, "b"},
    {"one past the limit, no end of line", rt::MAX_RECORD_LENGTH + 1, "", rt::IOSTAT_END, ""},
    {"one past the limit, then the end", rt::MAX_RECORD_LENGTH + 1, "\n", rt::IOSTAT_END, ""},
    {"three times the limit, then a record", 3 * rt::MAX_RECORD_LENGTH, "\nb\n", 0, "b"},
};

class RecordsPastTheLimit : public ::testing::TestWithParam<std::tuple<PassOverRow, rt::testing::InputSource>> {};

TEST_P(RecordsPastTheLimit, ArePassedOverWhole) {
    const auto& [c, source] = GetParam();
    rt::testing::WorkDir dir;
    std::optional<rt::testing::FifoWriter> pipe;
    rt::testing::make_input(source, "records.txt", "a\n" + std::string(c.length, 'x') + c.after, pipe);
    open_for_reading("records.txt");
    std::string record;
    ASSERT_EQ(rt::read_record(kUnit, record), 0);
    EXPECT_EQ(rt::read_record(kUnit, record), rt::IOERR_RECORD_TOO_LONG);
    EXPECT_TRUE(record == std::string(rt::MAX_RECORD_LENGTH, 'x')) << record.size() << " characters";
    EXPECT_EQ(rt::last_record_number(kUnit), 2);
    record = "left";
    EXPECT_EQ(rt::read_record(kUnit, record), c.next_status);
    if (c.next_status == 0) {
        EXPECT_EQ(record.substr(0, 40), c.next);  // a record left inside the long one is shown in part
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordsPastTheLimit,
                         ::testing::Combine(::testing::ValuesIn(kPassOver),
                                            ::testing::Values(rt::testing::InputSource::File,
                                                              rt::testing::InputSource::Pipe)),
                         rt::testing::RowNamedBySource());

// A device that never ends a record: the read ends with the error instead of filling memory.
TEST(RecordLimits, AFileWithoutEndOfLineStopsAtTheLimit) {
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [] {
            if (rt::open(kUnit, rt::named_file("/dev/zero", rt::OpenStatus::Old, rt::Action::Read)) != 0) return 2;
            std::string record;
            return rt::read_record(kUnit, record) == rt::IOERR_RECORD_TOO_LONG ? 0 : 1;
        },
        20.0);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
}

TEST(RecordLimits, BytesLeftFollowTheReadingAndSizesOnlyFiles) {
    rt::testing::WorkDir dir;
    rt::testing::write_file("three.txt", "12\n345\n");
    EXPECT_EQ(rt::file_size("three.txt"), 7);
    EXPECT_EQ(rt::file_size("missing.txt"), -1);
    EXPECT_EQ(rt::file_size("/dev/zero"), -1);
    EXPECT_EQ(rt::unit_bytes_left(kUnit), -1);
    open_for_reading("three.txt");
    EXPECT_EQ(rt::unit_bytes_left(kUnit), 7);
    std::string record;
    ASSERT_EQ(rt::read_record(kUnit, record), 0);
    EXPECT_EQ(rt::unit_bytes_left(kUnit), 4);
    EXPECT_EQ(rt::unit_bytes_left(rt::SCREEN), -1);
}

TEST(RecordLimits, TheLongestRecordWrittenIsTheRecordLengthOrTheLimit) {
    rt::testing::WorkDir dir;
    rt::OpenSpec spec = rt::named_file("out.txt", rt::OpenStatus::Replace);
    spec.recl = 20;
    ASSERT_EQ(rt::open(kUnit, spec), 0);
    EXPECT_EQ(rt::longest_record(kUnit), 20u);
    EXPECT_EQ(rt::longest_record(rt::SCREEN), rt::MAX_RECORD_LENGTH);
    EXPECT_EQ(rt::try_write(kUnit, "(A,T21)", "a"), 0);
    EXPECT_EQ(rt::try_write(kUnit, "(A,T22)", "a"), rt::IOERR_RECORD_TOO_LONG);
}

}  // namespace record_limits_test
