// The lock of a run: an exclusive lock on one of its files, held by one descriptor of the run
// until the run ends (or the next lock is taken); the system drops it when the process ends,
// however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"

namespace rt {

namespace {

// The descriptor that holds the lock, -1 when none: closing any other descriptor of the file
// keeps the lock.
int held_lock = -1;

}  // namespace

RunLock lock_run_file(std::string_view file) {
    run_outputs_internal::release_run_lock();
    const std::string name(file);
    // A device or a pipe is not even opened: opening some has effects of its own.
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return RunLock::Absent;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return RunLock::Absent;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return RunLock::Absent;
    }
    int result = 0;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? RunLock::Busy : RunLock::Absent;
    }
    held_lock = fd;
    return RunLock::Taken;
}

namespace run_outputs_internal {

void release_run_lock() {
    if (held_lock >= 0) ::close(held_lock);
    held_lock = -1;
}

}  // namespace run_outputs_internal

}  // namespace rt
