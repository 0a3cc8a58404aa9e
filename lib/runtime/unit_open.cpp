// Opening a unit: a named file (created only when it does not exist), a scratch file, a file
// in memory, or a table of the run (run_outputs.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "runtime/fixed_text.h"
#include "runtime/run_outputs.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

// `name` from the root, for deleting it whatever the working folder becomes.
std::string absolute_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::string dir(PATH_MAX, '\0');
    if (!::getcwd(dir.data(), dir.size())) return name;
    dir.resize(std::strlen(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir + name;
}

// Whether `name` is a symbolic link.
bool is_link(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

const char* status_word(OpenStatus s) {
    switch (s) {
    case OpenStatus::Old: return "OLD";
    case OpenStatus::New: return "NEW";
    case OpenStatus::Replace: return "REPLACE";
    case OpenStatus::Unknown: return "UNKNOWN";
    case OpenStatus::Scratch: return "SCRATCH";
    }
    return "?";
}

// Opens the named file with the access modes to try in turn; the descriptor or -1 with errno.
//
// An existing file is opened without O_CREAT: a host that protects regular files in shared
// sticky folders (fs.protected_regular) refuses an open with O_CREAT of another user's file
// there, though the user may write it. A missing one is made by this open alone (O_EXCL); one
// that another makes meanwhile is opened as existing. A name that is a link to no file (whose
// O_EXCL open finds the link) has its target made, as an open with O_CREAT does.
int open_named(const std::string& name, const OpenSpec& request, bool& can_read, bool& can_write) {
    int modes[3] = {O_RDWR, -1, -1};
    switch (request.action) {
    case Action::Read: modes[0] = O_RDONLY; break;
    case Action::Write: modes[0] = O_WRONLY; break;
    case Action::ReadWrite: break;
    case Action::Default:
        // A file made by this open must be writable; an existing one may be read only.
        if (request.status == OpenStatus::New || request.status == OpenStatus::Replace) {
            modes[1] = O_WRONLY;
        } else {
            modes[1] = O_RDONLY;
            modes[2] = O_WRONLY;
        }
        break;
    }
    const auto open_with = [&](int flags) {
        int fd = -1;
        for (int mode : modes) {
            if (mode < 0) break;
            fd = ::open(name.c_str(), mode | flags | O_CLOEXEC, 0666);
            if (fd >= 0) {
                can_read = mode != O_WRONLY;
                can_write = mode != O_RDONLY;
                return fd;
            }
            if (errno != EACCES && errno != EROFS && errno != EPERM) break;
        }
        return -1;
    };
    if (request.status == OpenStatus::Old) return open_with(0);
    if (request.status == OpenStatus::New) return open_with(O_CREAT | O_EXCL);
    const int truncate = request.status == OpenStatus::Replace ? O_TRUNC : 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = open_with(truncate);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open_with(O_CREAT | O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return open_with(O_CREAT | truncate);
}

// The folder of scratch files: the one TMPDIR names, else /tmp.
std::string scratch_folder(bool& named_by_tmpdir) {
    const char* dir = std::getenv("TMPDIR");
    named_by_tmpdir = dir && *dir;
    return named_by_tmpdir ? dir : "/tmp";
}

int open_scratch(const std::string& folder, std::string& path) {
    path = folder;
    if (path.back() != '/') path.push_back('/');
    path += "scratch_XXXXXX";
    return ::mkostemp(path.data(), O_CLOEXEC);
}

// Connects `unit` as open() does, the table (spec.table) not yet marked.
int open_connection(int unit, const OpenSpec& request) {
    if (unit < 0)
        return open_fail(unit, IOERR_BAD_UNIT, std::string(trim_right(request.file)), "not a valid unit number");
    const std::string name(trim_right(request.file));
    const bool scratch = request.status == OpenStatus::Scratch;
    if (scratch && !name.empty()) return open_fail(unit, IOERR_STATUS, name, "a scratch file cannot have a name");
    if (!scratch && name.empty()) return open_fail(unit, IOERR_STATUS, name, "no file name given");
    if (request.recl < 0) return open_fail(unit, IOERR_GENERAL, name, "negative record length");
    if (table().memory_files) return open_in_memory(unit, request, name, scratch);

    // A file held by a unit is refused, or is a no-op on its own unit; the unit stays as it was.
    struct stat st {};
    bool exists = false;
    int stat_error = 0;
    if (!scratch) {
        exists = ::stat(name.c_str(), &st) == 0;
        if (!exists) stat_error = errno;
        if (exists) {
            if (Connection* other = find_by_identity(st.st_dev, st.st_ino)) {
                if (other->unit == unit) return 0;
                return open_fail(unit, IOERR_ALREADY_OPEN, name,
                                 "the file is already connected to unit " + std::to_string(other->unit));
            }
        }
    }

    // Otherwise whatever the unit was connected to is closed first.
    close(unit, CloseStatus::Keep);

    if (!scratch) {
        if (exists && S_ISDIR(st.st_mode)) return open_fail(unit, IOERR_OPEN_FAILED, name, "is a directory");
        if (exists && request.status == OpenStatus::New)
            return open_fail(unit, IOERR_STATUS, name, "the file exists already (status NEW)");
        if (!exists && request.status == OpenStatus::Old && stat_error == ENOENT)
            return open_fail(unit, IOERR_STATUS, name, "no such file (status OLD)");
    }

    auto c = std::make_unique<Connection>();
    c->unit = unit;
    c->form = request.form;
    c->scratch = scratch;
    c->recl = static_cast<std::size_t>(request.recl);
    if (scratch) {
        bool named_by_tmpdir = false;
        const std::string folder = scratch_folder(named_by_tmpdir);
        c->fd = open_scratch(folder, c->path);
        if (c->fd < 0) {
            const int err = errno;
            return fail_errno(unit, IOERR_OPEN_FAILED,
                              "cannot create a scratch file in the folder \"" + folder + "\"" +
                                  (named_by_tmpdir ? ", which TMPDIR names" : " (TMPDIR is not set)"),
                              err);
        }
        // Its name is removed at once: the file lives on through the descriptor alone, so no
        // end of the run, however it comes, leaves it behind.
        c->scratch_linked = ::unlink(c->path.c_str()) != 0;
        c->name = c->path;
        c->can_read = c->can_write = true;
    } else if (request.table && !exists && stat_error == ENOENT && !is_link(name)) {
        // A table of no file yet: mark_table gives it its temporary file.
        c->name = name;
        c->path = absolute_path(name);
        c->can_read = c->can_write = c->seekable = true;
        slot(unit) = std::move(c);
        return 0;
    } else {
        c->fd = open_named(name, request, c->can_read, c->can_write);
        if (c->fd < 0) {
            const int err = errno;
            return open_fail(
                unit, IOERR_OPEN_FAILED, name,
                std::string("cannot open (status ") + status_word(request.status) + "): " + std::strerror(err));
        }
        c->name = name;
        c->path = absolute_path(name);
    }
    struct stat opened {};
    if (::fstat(c->fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
        ::close(c->fd);
        return open_fail(unit, IOERR_OPEN_FAILED, c->name, "not a file");
    }
    c->dev = opened.st_dev;
    c->ino = opened.st_ino;
    c->seekable = S_ISREG(opened.st_mode);
    if (request.position == Position::Append && c->seekable) c->base = opened.st_size;
    slot(unit) = std::move(c);
    return 0;
}

}  // namespace

int open(int unit, const OpenSpec& request) {
    const int status = open_connection(unit, request);
    if (status != 0 || !request.table) return status;
    if (const int marked = mark_table(unit); marked != 0) {
        // The unit goes without its file: the message stays the mark's.
        if (std::unique_ptr<Connection>& c = slot(unit); c && c->fd >= 0) ::close(std::exchange(c->fd, -1));
        slot(unit).reset();
        return marked;
    }
    return 0;
}

}  // namespace rt
