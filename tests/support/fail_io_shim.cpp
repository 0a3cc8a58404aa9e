// A library that the program tests preload into a run (LD_PRELOAD) to make one of its files
// fail as a full disk or a failing file system would, from a chosen point of the run on:
//
//   FAIL_IO_FILE   the file: the last part of its name, or "stdout" for the screen
//   FAIL_IO_FROM   the text whose write begins the failure (empty: the first write)
//   FAIL_IO_CLOSE  "1": the writes pass, and each close of the file once the text was written
//                  fails (EIO) after closing it
//
// Without FAIL_IO_CLOSE, the write that carries the text and every later write of the file fail
// with ENOSPC (a descriptor of the screen is made /dev/full, so that its stream fails too).
// Without FAIL_IO_FILE the library changes nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Settings {
    const char* file = std::getenv("FAIL_IO_FILE");
    const char* from = std::getenv("FAIL_IO_FROM");
    bool close = std::getenv("FAIL_IO_CLOSE") != nullptr && std::strcmp(std::getenv("FAIL_IO_CLOSE"), "1") == 0;
};

const Settings& settings() {
    static const Settings s;
    return s;
}

bool armed = false;  // the text was written

bool screen_is_target() { return settings().file && std::strcmp(settings().file, "stdout") == 0; }

bool is_target(int fd) {
    const char* file = settings().file;
    if (!file) return false;
    if (screen_is_target()) return fd == STDOUT_FILENO;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, file) == 0;
}

// Whether the write of `data` to `fd` begins or continues the failure (arming it).
bool meets_failure(int fd, const void* data, std::size_t n) {
    if (!is_target(fd)) return false;
    const char* from = settings().from ? settings().from : "";
    if (!armed && std::strlen(from) > 0 && !::memmem(data, n, from, std::strlen(from))) return false;
    armed = true;
    return !settings().close;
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

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (meets_failure(fd, data, n)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (meets_failure(fd, data, n)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n, at);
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
    const int result = real(fd);
    if (!fails || result != 0) return result;
    errno = EIO;
    return -1;
}

}  // extern "C"
