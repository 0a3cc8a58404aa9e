// A library that the program tests preload into a run (LD_PRELOAD) to make one of its files
// fail as a full disk or a failing file system would, from a chosen point of the run on:
//
//   FAIL_IO_FILE      the file: the last part of its name, "stdout" for the screen, or
//                     "writer" for the descriptor that writes the text of FAIL_IO_FROM (a
//                     table's unnamed temporary file, which has no name to be told by)
//   FAIL_IO_FROM      the text whose write begins the failure (empty: the first write)
//   FAIL_IO_CLOSE     "1": the writes pass, and each close of the file once the text was
//                     written fails (EIO) after closing it
//   FAIL_IO_TRUNCATE  "1": the writes pass, and each ftruncate of the file fails (EIO)
//   FAIL_IO_RENAME    "1": the writes pass, and each rename to the file fails (EIO); "kill":
//                     the process is killed (SIGKILL) at its first rename, whatever the file
//   FAIL_IO_RAISE     a text: once a write of it to any descriptor is done, SIGTERM is raised
//   FAIL_IO_RENAME_PAUSE  milliseconds: the first rename, once done, waits that long before it
//                     returns, having made the file FAIL_IO_RENAME_MARK (when set), so that a
//                     test knows it is waiting
//   FAIL_IO_PROTECTED "1": an open with O_CREAT (without O_EXCL) of an existing regular file is
//                     refused (EACCES) in a sticky folder that others or the group may write,
//                     when the file belongs neither to the caller nor to the folder's owner, as
//                     a host with fs.protected_regular = 2 refuses it
//   FAIL_IO_FLOCK     "1": every flock fails with ENOLCK, as on a file system without locks
//
// Without FAIL_IO_CLOSE, FAIL_IO_TRUNCATE or FAIL_IO_RENAME, the write that carries the text and
// every later write of the file fail with ENOSPC (a descriptor of the screen is made /dev/full,
// so that its stream fails too). Without FAIL_IO_FILE and FAIL_IO_RAISE the library changes
// nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_set(const char* name) { return std::getenv(name) != nullptr && std::strcmp(std::getenv(name), "1") == 0; }

struct Settings {
    const char* file = std::getenv("FAIL_IO_FILE");
    const char* from = std::getenv("FAIL_IO_FROM");
    const char* raise_after = std::getenv("FAIL_IO_RAISE");
    bool close = is_set("FAIL_IO_CLOSE");
    bool truncate = is_set("FAIL_IO_TRUNCATE");
    bool rename = is_set("FAIL_IO_RENAME");
    bool kill_at_rename = std::getenv("FAIL_IO_RENAME") && std::strcmp(std::getenv("FAIL_IO_RENAME"), "kill") == 0;
    bool writes_pass = close || truncate || rename;
    const char* rename_pause = std::getenv("FAIL_IO_RENAME_PAUSE");
    const char* rename_mark = std::getenv("FAIL_IO_RENAME_MARK");
    bool protected_regular = is_set("FAIL_IO_PROTECTED");
    bool flock_fails = is_set("FAIL_IO_FLOCK");
};

const Settings& settings() {
    static const Settings s;
    return s;
}

bool armed = false;  // the text was written
int writer = -1;     // with FAIL_IO_FILE=writer: the descriptor that wrote it

bool screen_is_target() { return settings().file && std::strcmp(settings().file, "stdout") == 0; }
bool writer_is_target() { return settings().file && std::strcmp(settings().file, "writer") == 0; }

// Whether `path` names the file (by the last part of its name).
bool names_target(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, settings().file) == 0;
}

bool is_target(int fd) {
    const char* file = settings().file;
    if (!file) return false;
    if (screen_is_target()) return fd == STDOUT_FILENO;
    if (writer_is_target()) return !armed || fd == writer;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return names_target(path);
}

// Whether the write of `data` to `fd` begins or continues the failure (arming it).
bool meets_failure(int fd, const void* data, std::size_t n) {
    if (!is_target(fd)) return false;
    const char* from = settings().from ? settings().from : "";
    if (!armed && std::strlen(from) > 0 && !::memmem(data, n, from, std::strlen(from))) return false;
    if (!armed) writer = fd;
    armed = true;
    return !settings().writes_pass;
}

// After a write of `data` to any descriptor: SIGTERM when it carries the text of FAIL_IO_RAISE.
void raise_after(const void* data, std::size_t n) {
    const char* text = settings().raise_after;
    if (text && *text && ::memmem(data, n, text, std::strlen(text))) ::raise(SIGTERM);
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void make_screen_full() {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return;
    ::dup2(full, STDOUT_FILENO);
    ::close(full);
}

// Whether the kernel's rule for regular files in shared sticky folders (fs.protected_regular
// = 2) refuses opening `path` (relative to `dir`) with `flags`.
bool protected_refuses(int dir, const char* path, int flags) {
    if (!settings().protected_regular || (flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) return false;
    struct stat file {};
    if (::fstatat(dir, path, &file, 0) != 0 || !S_ISREG(file.st_mode)) return false;
    const char* slash = std::strrchr(path, '/');
    char folder_name[4096];
    if (!slash) {
        std::snprintf(folder_name, sizeof folder_name, ".");
    } else {
        std::snprintf(folder_name, sizeof folder_name, "%.*s", static_cast<int>(slash == path ? 1 : slash - path),
                      path);
    }
    struct stat folder {};
    if (::fstatat(dir, folder_name, &folder, 0) != 0) return false;
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWOTH | S_IWGRP)) == 0) return false;
    return file.st_uid != ::geteuid() && file.st_uid != folder.st_uid;
}

// An open of `path` relative to `dir` through the real `openat` (or `openat64`), unless the
// kernel's rule refuses it; the mode, when the flags take one, is the next of `args`.
int checked_open(const char* real_name, int dir, const char* path, int flags, va_list args) {
    const mode_t mode =
        (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
    if (protected_refuses(dir, path, flags)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(int, const char*, int, ...)>(real_name)(dir, path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = checked_open("openat", AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = checked_open("openat64", AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = checked_open("openat", dir, path, flags, args);
    va_end(args);
    return fd;
}

int flock(int fd, int operation) {
    static const auto real = next<int (*)(int, int)>("flock");
    if (settings().flock_fails) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}

ssize_t write(int fd, const void* data, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (meets_failure(fd, data, n)) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = real(fd, data, n);
    raise_after(data, n);
    return written;
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (meets_failure(fd, data, n)) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = real(fd, data, n, at);
    raise_after(data, n);
    return written;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (stream == stdout && screen_is_target() && meets_failure(STDOUT_FILENO, data, size * count)) {
        std::fflush(stdout);  // what came before the text goes out
        make_screen_full();
    }
    return real(data, size, count, stream);
}

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    const bool fails = settings().close && armed && is_target(fd);
    // A writer's number, once closed, may be another file's.
    if (fails && writer_is_target()) writer = -2;
    const int result = real(fd);
    if (!fails || result != 0) return result;
    errno = EIO;
    return -1;
}

int ftruncate(int fd, off_t length) {
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (settings().truncate && is_target(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (settings().kill_at_rename) ::raise(SIGKILL);
    if (settings().rename && settings().file && names_target(to)) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    static bool paused = false;
    if (settings().rename_pause && !paused) {
        paused = true;
        if (settings().rename_mark) {
            static const auto real_open = next<int (*)(int, const char*, int, ...)>("openat");
            const int mark = real_open(AT_FDCWD, settings().rename_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (mark >= 0) ::close(mark);
        }
        const long ms = std::atol(settings().rename_pause);
        timespec wait{static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
        while (::nanosleep(&wait, &wait) != 0) {
        }
    }
    return result;
}

}  // extern "C"
