// Runs killed by SIGKILL at the start of their long step keep in their listing all they had
// written before it: the listing is written out before the random sets of TORVALE (its tables
// written) and before the simulated sets of TORVALE_ADV. The run is killed once its listing
// has grown to what a normal run of the same inputs writes before that step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "runtime/stop.h"
#include "support/work_dir.h"

namespace killed_runs_test {

using program_testing::Files;
using rt::testing::read_file;
using rt::testing::write_file;

using program_testing::place;

const Files& fit() {
    static const Files files = program_testing::small_fit();
    return files;
}

struct KilledCase {
    std::string name;
    std::string exe;
    std::string listing;
    // The control file, by the number of sets: the killed run has far more than it could make
    // in the test's time.
    std::string control_file;
    std::function<std::string(int)> control;
    // A table that is a pipe nobody reads, so that the killed run comes to a stop writing it
    // ("" for none).
    std::string pipe;
    // The listing of a normal run ends with this text after what it writes before the step.
    std::string after_step;
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

// The listing without its line of the number of sets, which is all that the two runs'
// listings differ in before the step.
std::string without_sets_line(const std::string& listing) {
    const std::string label = "\n NUMBER OF SETS OF RANDOM NUMBERS";
    const std::size_t at = listing.find(label);
    if (at == std::string::npos) return listing;
    const std::size_t end = listing.find('\n', at + 1);
    return listing.substr(0, at) + (end == std::string::npos ? "" : listing.substr(end));
}

class ListingsOfKilledRuns : public ::testing::TestWithParam<KilledCase> {};

TEST_P(ListingsOfKilledRuns, KeepInTheListingAllWrittenBeforeTheLongStep) {
    const KilledCase& c = GetParam();
    std::string before_step;
    {
        rt::testing::WorkDir dir;
        place(fit());
        write_file(c.control_file, c.control(3));
        ASSERT_EQ(program_testing::run(c.exe, {"fn"}).exit_status, rt::EXIT_NORMAL);
        const std::string listing = without_sets_line(read_file(c.listing));
        const std::size_t at = listing.find(c.after_step);
        ASSERT_NE(at, std::string::npos) << listing;
        before_step = listing.substr(0, at + 1);  // its last line whole
    }

    rt::testing::WorkDir dir;
    place(fit());
    write_file(c.control_file, c.control(20000000));
    if (!c.pipe.empty()) {
        ASSERT_EQ(::mkfifo(c.pipe.c_str(), 0600), 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int screen = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(screen, STDOUT_FILENO);
        ::execl(c.exe.c_str(), c.exe.c_str(), "fn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Killed once its listing has grown to what comes before the step (a minute at most).
    const auto grown = [&] { return without_sets_line(read_file(c.listing)).size() >= before_step.size(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool ready = false, ended = false;
    while (!ready && !ended && std::chrono::steady_clock::now() < deadline) {
        ready = grown();
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ready && !ended) ::usleep(2000);
    }
    int status = 0;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ready) << "the listing did not grow to what comes before the step: " << read_file(c.listing).size()
                       << " of " << before_step.size() << " bytes";
    ASSERT_FALSE(ended) << "the run ended before it was killed";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(without_sets_line(read_file(c.listing)), before_step);
}

std::string torvale_control(int sets) {
    return "BEGIN TORVALE_CONTROL_DATA KEYWORDS\n  NSETS=" + std::to_string(sets) +
           "\n  PRINT_RD=yes  PRINT_RG=yes\nEND TORVALE_CONTROL_DATA\n";
}

std::string torvale_adv_control(int sets) {
    return "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=" + std::to_string(sets) + "\nEND TORVALE_ADV_CONTROL_DATA\n";
}

// TORVALE's listing goes on after its random sets with the note on the covariances of the
// residuals; TORVALE_ADV's with the means of the simulated sets.
const std::string kAfterRandomSets =
    "\n\n  Default, or .tv File indicated NOT to print\n           COVARIANCE MATRIX FOR RESIDUALS";
const std::string kAfterSimulatedSets = "\n\n         MEAN ORDERED, SIMULATED WEIGHTED RESIDUALS";

INSTANTIATE_TEST_SUITE_P(Programs, ListingsOfKilledRuns,
                         ::testing::Values(KilledCase{"torvale", TORVALE_EXE, "fn.#torva", "fn.tv", torvale_control,
                                                      "fn._rg", kAfterRandomSets},
                                           KilledCase{"torvale_2012", TORVALE_2012_EXE, "fn.#torva", "fn.tv",
                                                      torvale_control, "fn._rg", kAfterRandomSets},
                                           KilledCase{"torvale_adv", TORVALE_ADV_EXE, "fn.#torvaadv", "fn.tvadv",
                                                      torvale_adv_control, "", kAfterSimulatedSets}),
                         [](const ::testing::TestParamInfo<KilledCase>& info) { return info.param.name; });

}  // namespace killed_runs_test
