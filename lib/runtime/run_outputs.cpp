// The outputs of a run as a whole: those an earlier run left, emptied at the start, and the
// end of every mark once the run is over.
#include "runtime/run_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "runtime/run_outputs_internal.h"

namespace rt {

std::vector<EmptyingFailure> empty_earlier_outputs(std::span<const EarlierOutput> outputs) {
    struct Opened {
        const std::string* file;
        int fd;
    };
    std::vector<Opened> opened;
    std::vector<EmptyingFailure> failures;
    // Each that holds something opened first (a regular file only: a device or a pipe is not
    // opened, as opening some has effects of their own), so that one that cannot be stops the
    // run before any is changed.
    for (const EarlierOutput& output : outputs) {
        struct stat status {};
        if (::stat(output.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) continue;
        const int fd = ::open(output.file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            failures.push_back({output.file, errno});
            continue;
        }
        // Something else put in the file's place since it was looked at is left as it is.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            continue;
        }
        opened.push_back({&output.file, fd});
    }
    if (failures.empty()) {
        // Emptying has begun: every output that can be emptied is, and what a killed run
        // recorded goes.
        run_outputs_internal::begin_emptying();
        for (const Opened& output : opened)
            if (::ftruncate(output.fd, 0) != 0) failures.push_back({*output.file, errno});
    }
    for (const Opened& output : opened) ::close(output.fd);
    return failures;
}

namespace run_outputs_internal {

void forget_run_outputs() {
    forget_tables();
    forget_listing();
    release_run_lock();
    forget_end_of_run();
    publish_run_final(false);
}

}  // namespace run_outputs_internal

}  // namespace rt
