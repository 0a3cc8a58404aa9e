// A temporary working directory for one test: created, made the current directory (and
// TMPDIR, where scratch files go), then removed with everything in it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/units.h"

namespace rt::testing {

class WorkDir {
public:
    WorkDir() {
        old_cwd_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "rt_test_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, hence the mutable string; it throws before
        // anything is changed, so nothing needs undoing.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::current_path(path_);
        // Saved only when set, so the destructor can tell restoring from unsetting.
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
        ::setenv("TMPDIR", path_.c_str(), 1);
        // Closes any unit opened before, so every open in the test resolves against the new
        // directory.
        rt::reset_units();
    }
    ~WorkDir() {
        // Units are closed before leaving the directory, so their files are written into it before
        // it is removed.
        rt::reset_units();
        if (old_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // Leaves the directory before removing it; the error_code form means a failed removal is
        // ignored instead of throwing from a destructor.
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would restore and remove the same directory a second time.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Names of the entries of the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Top-level names only, sorted so that a comparison does not depend on directory order.
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path old_cwd_;
    std::filesystem::path path_;
    std::optional<std::string> old_tmpdir_;
};

// A relative name resolves against the current directory, the work directory while a WorkDir
// lives.
inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace rt::testing
