// The screen of the programs sent to a file (`torvale_adv fn > run.log`, a batch queue): each
// line is in the file as soon as the run has written it, so a run that is cut short leaves
// there everything it had shown.
//
// The run is cut short without a race: every file it writes is limited in size (RLIMIT_FSIZE),
// and the first write past the limit fails (the run ignores SIGXFSZ, which would otherwise end
// it): an output failure, which stops the run with status 1 and a message naming the file, and
// puts no table in place. A file that the run fills long before its end is the listing (of
// TORVALE_ADV, with every simulated set printed), one of the tables of TORVALE or the lines
// file of zonetally; the screen file stays far below the limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/program_testing.h"
#include "support/fit_case.h"
#include "support/work_dir.h"

namespace screen_test {

using program_testing::Files;
using rt::testing::read_file;
using rt::testing::write_file;

// Every file the run writes may hold at most this many bytes.
constexpr rlim_t kFileLimit = 64 * 1024;

// Runs `exe` with `args` in the current directory, its screen sent to the file `screen` and
// every file it writes limited to kFileLimit bytes; returns the wait status.
int run_with_file_limit(const std::string& exe, const std::vector<std::string>& args, const std::string& screen) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
        const rlimit size{kFileLimit, kFileLimit};
        const rlimit no_core{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) ::_exit(126);
        // Whatever the test was started with, a write past the limit would end a process that
        // does not ignore SIGXFSZ.
        struct sigaction by_default {};
        by_default.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &by_default, nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

struct CutShortCase {
    std::string name;
    std::string exe;
    Files inputs;
    std::string line;  // shown on the screen before the run is cut short (none when empty)
    std::string file;  // the file past the limit, which the message names
};

void PrintTo(const CutShortCase& c, std::ostream* os) { *os << c.name; }

Files fit_of(int nobs) {
    fit_case::Spec spec;
    spec.nobs = nobs;
    spec.mpr = 1;
    spec.pinc = {1, 1};
    spec.correlated_block = 0;
    spec.seed = 11;
    return program_testing::fit_files(spec);
}

Files with(Files files, const std::string& name, const std::string& content) {
    files[name] = content;
    return files;
}

class RunCutShort : public ::testing::TestWithParam<CutShortCase> {};

TEST_P(RunCutShort, LeavesOnTheScreenFileWhatItHadShown) {
    const CutShortCase& c = GetParam();
    rt::testing::WorkDir dir;
    for (const auto& [name, content] : c.inputs) write_file(name, content);

    const int status = run_with_file_limit(c.exe, {"fn"}, "run.log");

    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << "\n" << read_file("run.log");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string screen = read_file("run.log");
    if (!c.line.empty()) {
        EXPECT_NE(screen.find(c.line + "\n"), std::string::npos) << screen;
    }
    EXPECT_NE(screen.find("\"" + c.file + "\""), std::string::npos) << screen;
    EXPECT_NE(screen.find(std::strerror(EFBIG)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Normal termination"), std::string::npos) << screen;
    // No table is left holding records.
    for (const char* table : {"fn._rc", "fn._rb", "fn._rd", "fn._rg", "fn._rdadv", "QV518RKchildHA._os"}) {
        if (std::filesystem::is_regular_file(table)) {
            EXPECT_EQ(read_file(table).size(), 0u) << table;
        }
    }
}

// A zone-budget listing of `lines` flow lines in one section.
std::string ghost_nodes(int lines) {
    std::string listing = "GHOST-NODE\n";
    for (int i = 0; i < lines; ++i) listing += " z " + std::to_string(i) + " z 2 q 1.5\n";
    return listing + "Total 0 0 0 0 0\n";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunCutShort,
    ::testing::Values(
        // The status line of set 50 comes before the first set is simulated; the listing, which
        // prints every set, passes the limit a few hundred sets later.
        CutShortCase{"torvale_adv_status_line", TORVALE_ADV_EXE,
                     with(fit_of(4), "fn.tvadv",
                          "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=1000 PRINT_SIMWGTRESIDUALS=yes\n"
                          "END TORVALE_ADV_CONTROL_DATA\n"),
                     " COMPUTING SET:         50 OF:       1000", "fn.#torvaadv"},
        // The banner comes first; the tables of a fit of 3000 observations pass the limit.
        CutShortCase{"torvale_banner", TORVALE_EXE, fit_of(3000), "                               TORVALE", "fn._rc"},
        CutShortCase{"torvale_2012_banner", TORVALE_2012_EXE, fit_of(3000), "                               TORVALE",
                     "fn._rc"},
        // The lines file passes the limit before the observation table is written.
        CutShortCase{"zonetally_lines_file",
                     ZONETALLY_CHILD_EXE,
                     {{"QV518RKchildHA.zblst", ghost_nodes(6000)}},
                     "",
                     "QV518RKchild.lines"}),
    [](const ::testing::TestParamInfo<CutShortCase>& info) { return info.param.name; });

}  // namespace screen_test
