// Helpers of the program tests: running a built executable in the current directory (as an
// ordinary user too), masking the time lines of its output, and the golden runs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/stop.h"
#include "runtime/units.h"
#include "support/fit_case.h"
#include "support/library_test.h"
#include "support/module_resets.h"
#include "support/row_names.h"
#include "support/work_dir.h"

namespace program_testing {

struct RunResult {
    int exit_status = -1;  // -1: the program did not exit normally
    std::string screen;    // everything written to standard output
};

// Runs `exe` with `args` in the current directory; standard error is left alone. `in_child`,
// when given, runs in the child before the program is started (async-signal-safe calls only:
// what it needs is made before the fork); when it returns false the child ends with status 126.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args,
                     const std::function<bool()>& in_child = {}) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (in_child && !in_child()) ::_exit(126);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.screen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

// The user and group of a run that permissions must stop: "nobody".
inline constexpr uid_t ORDINARY_USER = 65534;

// For run's `in_child`, in a root child: the child becomes ORDINARY_USER, with no other group.
inline bool become_ordinary_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(ORDINARY_USER) == 0 && ::setuid(ORDINARY_USER) == 0;
}

// For run's `in_child`: the run as an ordinary user. The tests run as root, whom permissions
// do not stop; so a root child hands the current folder and every file in it to ORDINARY_USER
// (a file's mode stays: one of mode 444 stays read-only) and becomes that user. A child of any
// other user runs as it is. (RestoredFolder gives them back.)
inline std::function<bool()> as_ordinary_user() {
    std::vector<std::string> handed = {"."};
    for (const auto& entry : std::filesystem::directory_iterator(".")) handed.push_back(entry.path().string());
    return [handed = std::move(handed)] {
        if (::geteuid() != 0) return true;
        for (const std::string& path : handed)
            if (::lchown(path.c_str(), ORDINARY_USER, ORDINARY_USER) != 0) return false;
        return become_ordinary_user();
    };
}

// For run's `in_child`: the run as an ordinary user (in a root child), the folder and its files
// left as they are.
inline std::function<bool()> as_ordinary_user_only() {
    return [] { return ::geteuid() != 0 || become_ordinary_user(); };
}

// Why a run of an ordinary user in a shared folder with the sticky bit (its owner, and the owner
// of its earlier outputs, two other users) cannot be tried here; empty when it can.
inline std::string shared_folder_unavailable() {
    if (::geteuid() != 0) return "a shared folder of other users needs the suite to run as root";
    return {};
}

// Makes the current folder such a shared one (mode 1777, another user's) and each of
// `earlier_outputs`, already there, a file of a third user that every user may write; false
// when the system refuses a change.
inline bool make_shared_sticky_folder(const std::vector<std::string>& earlier_outputs) {
    constexpr uid_t folder_owner = ORDINARY_USER - 1;
    constexpr uid_t outputs_owner = ORDINARY_USER - 2;
    for (const std::string& file : earlier_outputs)
        if (::chown(file.c_str(), outputs_owner, outputs_owner) != 0 || ::chmod(file.c_str(), 0666) != 0) return false;
    return ::chown(".", folder_owner, folder_owner) == 0 && ::chmod(".", 01777) == 0;
}

// The number of times `part` stands in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The current folder and its entries as they are when it is made (mode and owner), put back so
// when it goes: a test that closes the folder (mode 555) or hands it to another user leaves
// nothing that its work folder's removal cannot remove, whoever runs the suite.
class RestoredFolder {
public:
    RestoredFolder() {
        save(".");
        for (const auto& entry : std::filesystem::directory_iterator(".")) save(entry.path().string());
    }
    ~RestoredFolder() {
        for (const Saved& s : saved_) {
            if (::geteuid() == 0) (void)::lchown(s.path.c_str(), s.owner, s.group);
            if (!s.link) (void)::chmod(s.path.c_str(), s.mode);
        }
    }
    RestoredFolder(const RestoredFolder&) = delete;
    RestoredFolder& operator=(const RestoredFolder&) = delete;

private:
    struct Saved {
        std::string path;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool link;
    };
    void save(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            saved_.push_back({path, st.st_mode & 07777, st.st_uid, st.st_gid, S_ISLNK(st.st_mode)});
    }
    std::vector<Saved> saved_;
};

// `text` with its line ends made blanks and each run of blanks made one: a message wrapped
// over lines reads as one line.
inline std::string unwrapped(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The end-of-run lines carry the clock: a line in the exact layout of the end date or of the
// elapsed time is replaced by its label and "<time>"; any other line is left as it is.
inline std::string mask_times(const std::string& text) {
    static const std::regex end_date(
        R"(^ Run end date and time \(yyyy/mm/dd hh:mm:ss\): \d{4}/\d\d/\d\d [ \d]\d:\d\d:\d\d$)");
    static const std::regex elapsed(
        R"(^ Elapsed run time: ( {0,2}\d+ Days, )?([ \d]\d Hours, )?([ \d]\d Minutes, )?[ \d]\d(\.\d{3})? Seconds$)");
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        if (std::regex_match(line, end_date))
            out += " Run end date and time (yyyy/mm/dd hh:mm:ss): <time>";
        else if (std::regex_match(line, elapsed))
            out += " Elapsed run time: <time>";
        else
            out += line;
        if (!in.eof()) out += "\n";
    }
    return out;
}

// One run: the files placed in the directory first (a name mapped to "/" is made a
// directory), the arguments and the exit status. The golden file holds the screen under
// "<name> screen" and every file the run leaves under "<name> <file>".
struct RunCase {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> inputs;
    int exit_status;
};

// Runs `exe` on one case in a fresh directory, and compares the exit status, the screen and
// every file the golden file names for that case (time lines masked); the directory must then
// hold exactly the inputs and those files.
inline void check_run(const std::string& exe, const RunCase& c, const std::map<std::string, std::string>& golden) {
    SCOPED_TRACE(c.name);
    rt::testing::WorkDir dir;
    std::set<std::string> expected_entries;
    for (const auto& [file, content] : c.inputs) {
        if (content == "/")
            std::filesystem::create_directory(file);
        else
            rt::testing::write_file(file, content);
        expected_entries.insert(file);
    }

    const RunResult result = run(exe, c.args);

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(mask_times(result.screen), golden.at(c.name + " screen"));
    const std::string prefix = c.name + " ";
    for (const auto& [section, text] : golden) {
        if (section.rfind(prefix, 0) != 0 || section == prefix + "screen") continue;
        const std::string file = section.substr(prefix.size());
        expected_entries.insert(file);
        EXPECT_EQ(mask_times(rt::testing::read_file(file)), text) << file;
    }
    const std::vector<std::string> entries = dir.entries();
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected_entries);
}

// For INSTANTIATE_TEST_SUITE_P over run cases: rows named by their case.
struct RunCaseName {
    std::string operator()(const ::testing::TestParamInfo<RunCase>& info) const {
        return library_testing::row_name(info.index, info.param.name);
    }
};

// ---- A program's control file, read in the test's own process ----

// The unit of the listing while the control file is read.
inline constexpr int CONTROL_LISTING_UNIT = 20;

// Reads a program's control file in a fresh directory, with the modules of the layers the
// test links reset at every read.
template <class Data>
class ControlFileTest : public library_testing::LibraryTest {
protected:
    // Writes `control` to fn<control_extension> (no file when it is empty), creates the
    // listing fn<listing_extension> on CONTROL_LISTING_UNIT and calls `read` on a run of root
    // name "fn".
    Data read_control(std::string_view control_extension, std::string_view listing_extension,
                      const std::string& control, void (*read)(Data&)) {
        restart();
        if (!control.empty()) rt::testing::write_file("fn" + std::string(control_extension), control);
        rt::OpenSpec spec;
        spec.file = "fn" + std::string(listing_extension);
        spec.status = rt::OpenStatus::Replace;
        EXPECT_EQ(rt::open(CONTROL_LISTING_UNIT, spec), 0);
        Data run;
        run.root_name = "fn";
        run.listing_unit = CONTROL_LISTING_UNIT;
        read(run);
        return run;
    }

    rt::testing::WorkDir dir;
};

// The files of one run, by name.
using Files = std::map<std::string, std::string>;

// Every data-exchange file of the fit of `spec` under `root`, as texts, after `edit` (when
// given) has changed the fit. The library's modules are reset before and after (so the screen
// is no longer captured).
inline Files fit_files(const fit_case::Spec& spec, const std::string& root = "fn",
                       const std::function<void(fit_case::Fit&)>& edit = {}) {
    rt::testing::WorkDir dir;
    library_testing::reset_all_modules();
    fit_case::Fit fit = fit_case::make_fit(spec);
    if (edit) edit(fit);
    fit_case::write_files(fit, spec, root);
    Files files;
    for (const std::string& name : dir.entries()) files[name] = rt::testing::read_file(name);
    library_testing::reset_all_modules();
    return files;
}

// A fit that every program runs in a moment, under `root`: five observations and one prior
// item, two estimated parameters.
inline Files small_fit(const std::string& root = "fn") {
    fit_case::Spec spec;
    spec.nobs = 5;
    spec.mpr = 1;
    spec.pinc = {1, 1};
    spec.correlated_block = 2;
    spec.seed = 5;
    return fit_files(spec, root);
}

// `files` with `more` added (a name given again takes the content of `more`).
inline Files with(Files files, const Files& more) {
    for (const auto& [name, content] : more) files[name] = content;
    return files;
}

// A control file of TORVALE_ADV that asks for a few sets only, and a zone-budget listing of
// one section of two lines.
inline const std::string FEW_SETS = "BEGIN TORVALE_ADV_CONTROL_DATA\n  NSETS=5\nEND TORVALE_ADV_CONTROL_DATA\n";
inline const std::string GHOST_NODES = "GHOST-NODE\n z 1 z 2 q 1.5\n z 3 z 4 q 2.5\nTotal 0 0 0 0 0\n";

// Every file of the current folder, by name.
inline Files folder_files() {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        files[entry.path().filename().string()] = rt::testing::read_file(entry.path().string());
    return files;
}

// Writes each of `files` to the current directory.
inline void place(const Files& files) {
    for (const auto& [name, content] : files) rt::testing::write_file(name, content);
}

// The files of the bundled example (examples/example.*) whose names pass `keep`.
inline Files example_files(const std::function<bool(const std::string&)>& keep) {
    const std::filesystem::path examples = std::filesystem::path(SUITE_TEST_DATA) / ".." / ".." / "examples";
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("example.", 0) == 0 && keep(name)) files[name] = rt::testing::read_file(entry.path().string());
    }
    return files;
}

// Variables of the environment set for the runs of one test, put back as they were after it;
// the failures of a run's files that the preloaded shim (support/fail_io_shim.cpp) makes.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The runs fail on `file` ("stdout": the screen) from the write of `from` on; with `close`,
    // its close fails instead.
    void fail_io(const std::string& file, const std::string& from, bool close = false) {
        std::vector<std::pair<std::string, std::string>> settings = {{"FAIL_IO_FILE", file}, {"FAIL_IO_FROM", from}};
        if (close) settings.emplace_back("FAIL_IO_CLOSE", "1");
        shim(settings);
    }

    // The runs with the failures that `settings` (FAIL_IO_... variables) ask of the shim.
    void shim(const std::vector<std::pair<std::string, std::string>>& settings) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        set("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        set("LD_PRELOAD", FAIL_IO_SHIM);
        for (const auto& [name, value] : settings) set(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using library_testing::read_sections;
using library_testing::stop_status;

}  // namespace program_testing
