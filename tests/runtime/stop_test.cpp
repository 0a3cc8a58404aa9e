/*
 * Tests how rt::run_program ends a run: a normal return, an rt::stop request with a status, or an
 * escaping exception each become the exit status, and only exceptions are also reported on the
 * screen. The same runs show that run_program records the arguments, closes every unit at the end,
 * runs the body with denormals flushed to zero, and opens any closed standard descriptor on the
 * null device before the body starts. The Stop fixture points the screen capture at a string only
 * for the length of each run, so the tests can compare the exact lines written.
 */
#include "runtime/stop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "runtime/bounded_child.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace stop_test {

using library_testing::row_name;

using rt::testing::read_file;
using rt::testing::WorkDir;

class Stop : public ::testing::Test {
protected:
    // Always runs with argv "prog root", and clears the screen capture afterwards so the runtime
    // keeps no pointer into this fixture's string once the run is over.
    int run(const std::function<void()>& body) {
        char a0[] = "prog", a1[] = "root";
        char* argv[] = {a0, a1, nullptr};
        rt::set_screen_capture(&screen);
        int status = rt::run_program(2, argv, body);
        rt::set_screen_capture(nullptr);
        return status;
    }
    WorkDir dir;
    std::string screen;
};

TEST_F(Stop, StopThrowsAStopRequest) {
    try {
        // stop neither returns nor exits the process: it throws StopRequest carrying the status,
        // which run_program turns into the exit status.
        rt::stop(4);
        FAIL() << "stop returned";
    } catch (const rt::StopRequest& s) {
        EXPECT_EQ(s.status, 4);
    }
}

struct EndRow {
    const char* name;
    std::function<void()> body;
    int status;
    std::string screen;
};

// Each row gives a body, the exit status and the exact screen text. A stop with any status prints
// nothing, an error status included; a thrown exception prints one line naming what(), or "unknown
// exception" for an object that is not a standard exception, such as an int.
const EndRow kStopEnds[] = {
    {"normal end", [] {}, rt::EXIT_NORMAL, ""},
    {"stop 0", [] { rt::stop(rt::EXIT_NORMAL); }, rt::EXIT_NORMAL, ""},
    {"error stop", [] { rt::stop(rt::EXIT_ERROR); }, rt::EXIT_ERROR, ""},
    {"other status", [] { rt::stop(7); }, 7, ""},
    {"std exception", [] { throw std::runtime_error("disk on fire"); }, rt::EXIT_ERROR,
     " *** ERROR: the run failed: disk on fire\n"},
    {"out of memory", [] { throw std::bad_alloc(); }, rt::EXIT_ERROR, " *** ERROR: the run failed: std::bad_alloc\n"},
    {"anything else", [] { throw 42; }, rt::EXIT_ERROR, " *** ERROR: the run failed: unknown exception\n"},
};

class StopEnds : public Stop, public ::testing::WithParamInterface<EndRow> {};

TEST_P(StopEnds, RunProgramTurnsTheEndIntoTheExitStatus) {
    const EndRow& c = GetParam();
    SCOPED_TRACE(c.name);
    screen.clear();
    EXPECT_EQ(run(c.body), c.status);
    EXPECT_EQ(screen, c.screen);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopEnds, ::testing::ValuesIn(kStopEnds),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

TEST_F(Stop, RunProgramRecordsTheArguments) {
    std::string seen;
    // The argument is read inside the body, and argument_count checked after the run shows the
    // recorded arguments stay in place once it is over.
    EXPECT_EQ(run([&] { seen = rt::get_argument(1); }), 0);
    EXPECT_EQ(seen, "root");
    EXPECT_EQ(rt::argument_count(), 1);
}

TEST_F(Stop, EveryUnitIsClosedAtTheEnd) {
    // The same body runs once ending normally and once through stop, because both ends must close
    // the units; the checks after the run are the same for both passes.
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        const int status = run([&] {
            ASSERT_EQ(rt::open(10, rt::OpenSpec{"listing.txt", rt::OpenStatus::Replace}), 0);
            rt::OpenSpec scratch;
            scratch.status = rt::OpenStatus::Scratch;
            scratch.form = rt::Form::Unformatted;
            ASSERT_EQ(rt::open(11, scratch), 0);
            // This record is only buffered when written; finding it in listing.txt after the run
            // shows that the end of the run flushed unit 10 before closing it.
            ASSERT_EQ(rt::write_record(10, " buffered, not flushed"), 0);
            ASSERT_EQ(rt::write_record(rt::SCREEN, " on the screen"), 0);
            ASSERT_EQ(rt::file_exists("listing.txt"), true);
            // The scratch file's name is removed as soon as it is made: the listing alone.
            ASSERT_EQ(dir.entries(), std::vector<std::string>{"listing.txt"});
            if (stopped) rt::stop(rt::EXIT_ERROR);
        });
        EXPECT_EQ(status, stopped ? rt::EXIT_ERROR : rt::EXIT_NORMAL);
        EXPECT_FALSE(rt::unit_is_open(10));
        EXPECT_FALSE(rt::unit_is_open(11));
        // The screen unit stays connected after the run; only the units the body opened are
        // closed.
        EXPECT_TRUE(rt::unit_is_open(rt::SCREEN));
        EXPECT_EQ(read_file("listing.txt"), " buffered, not flushed\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"listing.txt"});
        screen.clear();
    }
}

TEST_F(Stop, IoFailureEndsTheRunWithTheErrorStatus) {
    const int status = run([] {
        ASSERT_EQ(rt::open(10, rt::OpenSpec{"empty.txt", rt::OpenStatus::Replace}), 0);
        ASSERT_EQ(rt::rewind(10), 0);
        std::string record;
        // Reading the rewound empty file gives the end-of-file status; io_failure reports it with
        // the unit and file name and stops the run with the error status.
        rt::io_failure(10, rt::read_record(10, record));
    });
    EXPECT_EQ(status, rt::EXIT_ERROR);
    EXPECT_EQ(screen, " *** I/O ERROR (unit 10, file \"empty.txt\"): end of file\n");
}

// A run started without standard input, output or error (`2>&-`, a daemon): the closed ones are
// opened on the null device before the body runs, so a file of the run never takes their
// numbers and what is sent to standard error cannot land in it.
struct ClosedStandardRow {
    const char* name;
    std::vector<int> closed;
    const char* null_device;
    int status;
    bool body_runs;
};

// The last row points the null device at a path that does not exist while standard error is
// closed: run_program then ends with the error status before the body runs, so no file is made.
// With nothing closed the missing device is never opened, and the run succeeds.
const ClosedStandardRow kClosedStandard[] = {
    {"error stream", {STDERR_FILENO}, "/dev/null", rt::EXIT_NORMAL, true},
    {"input and error", {STDIN_FILENO, STDERR_FILENO}, "/dev/null", rt::EXIT_NORMAL, true},
    {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "/dev/null", rt::EXIT_NORMAL, true},
    // Nothing to open: the null device is not needed.
    {"none closed", {}, "/no/such/null", rt::EXIT_NORMAL, true},
    {"no null device", {STDERR_FILENO}, "/no/such/null", rt::EXIT_ERROR, false},
};

// Lets the test framework print a row by its name instead of its bytes.
void PrintTo(const ClosedStandardRow& c, std::ostream* os) { *os << c.name; }

class ClosedStandardDescriptors : public ::testing::TestWithParam<ClosedStandardRow> {};

TEST_P(ClosedStandardDescriptors, AreOpenedBeforeAnyFileOfTheRun) {
    const ClosedStandardRow& c = GetParam();
    WorkDir dir;
    // Runs in a child process because it closes the process's own standard descriptors; the
    // child's output is printed if the status check fails.
    const bounded_child::Outcome outcome = bounded_child::run_function(
        [&] {
            // Once these are closed the lowest free numbers are among 0 to 2; had run_program not
            // filled them, the files opened below would take them, and the text sent to standard
            // error would land in one of those files.
            for (int fd : c.closed) ::close(fd);
            rt::stop_internal::set_null_device(c.null_device);
            char a0[] = "prog";
            char* argv[] = {a0, nullptr};
            return rt::run_program(1, argv, [] {
                // Three files: enough to take every number that was free.
                for (int unit : {10, 11, 12}) {
                    const std::string name = "file" + std::to_string(unit) + ".txt";
                    // The open and write failures stop with their own statuses, 3 and 4, so the
                    // failing step can be read from the exit status.
                    if (rt::open(unit, rt::OpenSpec{name, rt::OpenStatus::Replace}) != 0) rt::stop(3);
                    if (rt::write_record(unit, " " + name) != 0) rt::stop(4);
                }
                (void)rt::write_record(rt::SCREEN, " meant for the screen");
                std::fputs(" meant for standard error\n", stderr);
                std::fflush(stderr);
            });
        },
        30);
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.output;
    if (c.body_runs) {
        // Each file must hold exactly its own record; any text meant for the screen or for
        // standard error landing in it would break the equality.
        for (const char* name : {"file10.txt", "file11.txt", "file12.txt"})
            EXPECT_EQ(read_file(name), std::string(" ") + name + "\n");
    } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStandardDescriptors, ::testing::ValuesIn(kClosedStandard),
                         [](const auto& info) { return row_name(info.index, info.param.name); });

#if defined(__x86_64__) || defined(__i386__)
TEST_F(Stop, TheBodyRunsWithDenormalsFlushedToZero) {
    // The test saves MXCSR before the run and restores it afterwards itself, so the flush mode set
    // for the body cannot outlast this test.
    const unsigned saved = _mm_getcsr();
    double result = -1;
    run([&] {
        volatile double smallest = DBL_MIN;
        // DBL_MIN/4 is computed at run time from a volatile and is a denormal, so a result of 0
        // shows that the body ran with flush-to-zero on.
        result = smallest / 4;
    });
    _mm_setcsr(saved);
    EXPECT_EQ(result, 0.0);
}
#endif

}  // namespace stop_test
