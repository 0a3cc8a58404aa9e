// The lock of a run and what it guards: an exclusive lock on one of its files, held by one
// descriptor of the run until the run ends (or the next lock is taken), and dropped by the
// system when the process ends, however it ends; and the record of the hidden temporary files
// that the run makes, beside the locked file, from which the next run removes what a killed
// one left.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"

namespace rt {

namespace {

// The first line of a record: only a file that begins with it is taken for one.
constexpr std::string_view kRecordHeader = "hidden temporary files of a run\n";
// A record is never larger (a run makes a few hidden files): a larger file is none of ours.
constexpr off_t kLargestRecord = 1 << 20;
// How often the lock is tried again when the file it locked is no longer the one its name
// names (a run that ended removed it, say).
constexpr int kLockAttempts = 16;

struct Lock {
    int fd = -1;                  // holds the lock; -1 when none
    std::string file;             // the locked file
    struct stat locked {};        // and its status when it was locked
    bool made = false;            // made by this lock, empty
    bool emptying = false;        // the run has begun to empty its earlier outputs
    std::string record;           // the record of the run's hidden temporary files
    int record_fd = -1;           // once this run has made it
    bool record_refused = false;  // a file of the record's name that is not one: nothing recorded
};

Lock& lock() {
    static Lock l;
    return l;
}

// The record's name: ".<file>.run" beside the locked file.
std::string record_name(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return file.substr(0, name) + "." + file.substr(name) + ".run";
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens an existing `file` without creating it (neither cut nor written), for reading or else
// for writing; -1 with errno.
int open_existing(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
    return ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

// The entries of the record `fd` (of status `st`) as far as they can be read, or none when it
// is no record.
std::optional<std::string> read_record(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestRecord) return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    if (!text.starts_with(kRecordHeader)) return std::nullopt;
    return text.substr(kRecordHeader.size());
}

// The identity of a file: its device and inode, and its birth time where the file system
// keeps one (0 where not), so that a file made later under the same name and given the freed
// inode again is another.
struct Identity {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    long long born_s = 0;
    unsigned long born_ns = 0;
};

// The identity of `path` relative to `dir` (AT_EMPTY_PATH: the descriptor `dir` itself), a
// regular file not followed through a link; false when it has none.
bool identity_of(int dir, const char* path, int flags, Identity& id) {
    struct statx st {};
    if (::statx(dir, path, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode))
        return false;
    id.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.ino = st.stx_ino;
    if ((st.stx_mask & STATX_BTIME) != 0) {
        id.born_s = st.stx_btime.tv_sec;
        id.born_ns = st.stx_btime.tv_nsec;
    }
    return true;
}

// Removes each file of the entries of a record ("<device> <inode> <birth s> <birth ns> <path>",
// each ended by a null) that is still the file recorded: a regular file of that name and
// identity.
void remove_recorded(std::string_view entries) {
    while (!entries.empty()) {
        const std::size_t end = entries.find('\0');
        if (end == std::string_view::npos) return;  // cut short by a kill: not a whole entry
        const std::string entry(entries.substr(0, end));
        entries.remove_prefix(end + 1);
        Identity recorded;
        int path_at = 0;
        if (std::sscanf(entry.c_str(), "%llu %llu %lld %lu %n", &recorded.dev, &recorded.ino, &recorded.born_s,
                        &recorded.born_ns, &path_at) != 4 ||
            path_at <= 0)
            continue;
        const char* path = entry.c_str() + path_at;
        Identity now;
        if (identity_of(AT_FDCWD, path, 0, now) && now.dev == recorded.dev && now.ino == recorded.ino &&
            now.born_s == recorded.born_s && now.born_ns == recorded.born_ns)
            (void)::unlink(path);
    }
}

}  // namespace

RunLock lock_run_file(std::string_view file, LockedFile kind, std::string* why) {
    run_outputs_internal::release_run_lock();
    Lock& l = lock();
    const std::string name(file);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // A device or a pipe is not even opened: opening some has effects of their own.
        struct stat status {};
        const bool exists = ::stat(name.c_str(), &status) == 0;
        if (exists && !S_ISREG(status.st_mode)) return RunLock::Absent;
        // An existing file is opened without O_CREAT, which a host that protects files in
        // shared sticky folders refuses for another user's file there; a missing one is made
        // by this run alone (O_EXCL), so that it is known to be the run's.
        bool made = false;
        int fd = open_existing(name);
        if (fd < 0 && errno == ENOENT && kind == LockedFile::Output) {
            fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;
        }
        // Whatever keeps the file from being opened is met when the run opens it.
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
            if (error == EWOULDBLOCK) return RunLock::Busy;
            // A file this call made for a lock that cannot be had goes again: the run makes
            // its listing when it opens it.
            if (made) (void)::unlink(name.c_str());
            if (why) *why = std::strerror(error);
            return RunLock::Absent;
        }
        // The lock holds only while the name still names the file locked: a run that ended
        // may have removed it, and the next one makes another.
        struct stat named {};
        if (::stat(name.c_str(), &named) != 0 || !same_file(named, status)) {
            ::close(fd);
            continue;
        }
        l = Lock{};
        l.fd = fd;
        l.file = name;
        l.locked = status;
        l.made = made;
        l.record = record_name(name);
        return RunLock::Taken;
    }
    if (why) *why = "its name names another file each time it is locked";
    return RunLock::Absent;
}

namespace run_outputs_internal {

void release_run_lock() {
    Lock& l = lock();
    if (l.fd < 0) {
        l = Lock{};
        return;
    }
    // The record goes with the run: every hidden file it names is gone (put in place or
    // removed). A file the lock made goes too when the run stopped before it emptied anything,
    // so that such a run leaves the folder as it found it.
    if (l.record_fd >= 0) {
        publish_record(nullptr);
        (void)::unlink(l.record.c_str());
        ::close(l.record_fd);
    }
    struct stat st {};
    if (l.made && !l.emptying && ::stat(l.file.c_str(), &st) == 0 && same_file(st, l.locked) && st.st_size == 0)
        (void)::unlink(l.file.c_str());
    ::close(l.fd);
    l = Lock{};
}

void begin_emptying() {
    Lock& l = lock();
    l.emptying = true;
    if (l.fd < 0) return;
    // What a killed run of these files left: its record names the hidden files it made.
    const int fd = ::open(l.record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    const std::optional<std::string> entries = read_record(fd, st);
    ::close(fd);
    if (!entries) return;
    remove_recorded(*entries);
    struct stat named {};
    if (::lstat(l.record.c_str(), &named) == 0 && same_file(named, st)) (void)::unlink(l.record.c_str());
}

void record_temporary(const char* name, int fd) {
    Lock& l = lock();
    if (l.fd < 0 || l.record_refused) return;
    Identity id;
    if (!identity_of(fd, "", AT_EMPTY_PATH, id)) return;
    if (l.record_fd < 0) {
        const HeldInterrupts held;
        l.record_fd = ::open(l.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (l.record_fd < 0) {
            l.record_refused = true;
            return;
        }
        publish_record(l.record.c_str());
        (void)!::write(l.record_fd, kRecordHeader.data(), kRecordHeader.size());
    }
    const std::string entry = std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.born_s) +
                              " " + std::to_string(id.born_ns) + " " + name + '\0';
    (void)!::write(l.record_fd, entry.data(), entry.size());
}

}  // namespace run_outputs_internal

}  // namespace rt
