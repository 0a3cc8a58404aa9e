// Failures to write out a unit's records (a full disk): closing reports them, a unit
// remembers a failed flush until it is reported, nothing is lost when a caller drops the
// status of a close, and the end of a run turns every unreported failure into an error stop
// naming the file. "full.txt" is a link to /dev/full, where every write fails for lack of
// space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/work_dir.h"

namespace output_failures_test {

using rt::testing::read_file;

const std::string kNoSpace = std::strerror(ENOSPC);

// The screen line that reports the full disk on `unit`, file "full.txt".
std::string full_disk_line(int unit, const std::string& file = "full.txt") {
    return " *** I/O ERROR (unit " + std::to_string(unit) + ", file \"" + file + "\"): write failed: " + kNoSpace;
}

class OutputFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::symlink("/dev/full", "full.txt"), 0);
        rt::set_screen_capture(&screen);
    }
    void TearDown() override { rt::set_screen_capture(nullptr); }

    static void open_full(int unit) {
        ASSERT_EQ(rt::open(unit, rt::named_file("full.txt", rt::OpenStatus::Unknown)), 0);
    }

    int run(const std::function<void()>& body) {
        char a0[] = "prog";
        char* argv[] = {a0, nullptr};
        return rt::run_program(1, argv, body);
    }

    rt::testing::WorkDir dir;
    std::string screen;
};

TEST_F(OutputFailures, CloseReportsTheRecordsThatCouldNotBeWritten) {
    open_full(10);
    ASSERT_EQ(rt::write_record(10, "a record the disk has no room for"), 0);  // still buffered
    EXPECT_EQ(rt::close(10), rt::IOERR_GENERAL);
    EXPECT_EQ(rt::last_io_message(), "unit 10, file \"full.txt\": write failed: " + kNoSpace);
    EXPECT_FALSE(rt::unit_is_open(10));
}

TEST_F(OutputFailures, CloseOfAWellWrittenFileSucceeds) {
    ASSERT_EQ(rt::open(10, rt::named_file("good.txt", rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record(10, "fine"), 0);
    EXPECT_EQ(rt::close(10), 0);
    EXPECT_EQ(read_file("good.txt"), "fine\n");
    EXPECT_EQ(rt::close(10), 0);  // not open: nothing to do
    EXPECT_TRUE(rt::close_all().empty());
}

// A failed flush empties the buffer, so the close has nothing left to write: the unit still
// remembers the failure, also after later records were written and read back elsewhere.
TEST_F(OutputFailures, AFailedFlushIsRememberedUntilTheClose) {
    open_full(10);
    ASSERT_EQ(rt::write_record(10, "lost"), 0);
    EXPECT_EQ(rt::flush(10), rt::IOERR_GENERAL);
    ASSERT_EQ(rt::open(11, rt::named_file("good.txt", rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record(11, "fine"), 0);
    EXPECT_EQ(rt::close(11), 0);
    EXPECT_EQ(rt::close(10), rt::IOERR_GENERAL);
    EXPECT_EQ(rt::last_io_message(), "unit 10, file \"full.txt\": write failed: " + kNoSpace);
}

// A record too long for the buffer goes out at once; a failure of that write is remembered too.
TEST_F(OutputFailures, AFailedDirectWriteIsRememberedUntilTheClose) {
    open_full(10);
    EXPECT_NE(rt::write_record(10, std::string(1 << 20, 'x')), 0);
    EXPECT_EQ(rt::close(10), rt::IOERR_GENERAL);
}

TEST_F(OutputFailures, CloseOrStopNamesTheFileAndStops) {
    open_full(10);
    ASSERT_EQ(rt::write_record(10, "lost"), 0);
    try {
        rt::close_or_stop(10);
        FAIL() << "close_or_stop returned";
    } catch (const rt::StopRequest& s) {
        EXPECT_EQ(s.status, rt::EXIT_ERROR);
    }
    EXPECT_EQ(screen, full_disk_line(10) + "\n");
    EXPECT_TRUE(rt::close_all().empty());  // reported once
}

// A caller that drops the status of a close does not drop the failure: the end-of-run check
// flushes every open unit and reports the failures of open and closed units alike, once.
TEST_F(OutputFailures, TheEndOfRunCheckReportsEveryUnreportedFailureOnce) {
    open_full(10);
    ASSERT_EQ(rt::write_record(10, "lost on a closed unit"), 0);
    (void)rt::close(10);
    ASSERT_EQ(rt::open(10, rt::named_file("good.txt", rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record(10, "fine"), 0);
    open_full(11);
    ASSERT_EQ(rt::write_record(11, "lost on an open unit"), 0);
    try {
        rt::check_output_or_stop();
        FAIL() << "the check returned";
    } catch (const rt::StopRequest& s) {
        EXPECT_EQ(s.status, rt::EXIT_ERROR);
    }
    EXPECT_EQ(screen, full_disk_line(10) + "\n" + full_disk_line(11) + "\n");
    EXPECT_TRUE(rt::close_all().empty());
    EXPECT_EQ(read_file("good.txt"), "fine\n");
}

TEST_F(OutputFailures, TheEndOfRunCheckPassesWhenEveryWriteSucceeded) {
    ASSERT_EQ(rt::open(10, rt::named_file("good.txt", rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record(10, "fine"), 0);
    rt::check_output_or_stop();
    EXPECT_EQ(read_file("good.txt"), "fine\n");  // flushed by the check
    EXPECT_EQ(screen, "");
}

// A run whose body ends normally but leaves a failed unit to the final close ends with the
// error status and the file named, whether the unit is still open or was closed unchecked.
TEST_F(OutputFailures, TheRunEndsWithTheErrorStatusWhenAnOutputFailed) {
    struct Case {
        const char* name;
        bool closed_by_the_body;
        bool stops;
    };
    const Case cases[] = {{"left open", false, false}, {"closed unchecked", true, false}, {"error stop", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        const int status = run([&] {
            open_full(12);
            ASSERT_EQ(rt::write_record(12, "lost"), 0);
            if (c.closed_by_the_body) (void)rt::close(12);
            if (c.stops) rt::stop(rt::EXIT_ERROR);
        });
        EXPECT_EQ(status, rt::EXIT_ERROR);
        EXPECT_EQ(screen, full_disk_line(12) + "\n");
    }
}

TEST_F(OutputFailures, AFailureReportedByIoFailureIsNotReportedAgain) {
    const int status = run([] {
        open_full(10);
        ASSERT_EQ(rt::write_record(10, "lost"), 0);
        rt::io_failure(10, rt::flush(10));
    });
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_EQ(screen, full_disk_line(10) + "\n");
}

}  // namespace output_failures_test
