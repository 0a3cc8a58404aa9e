// The tables and the listing of a run, emptied and marked when the run does not end normally.
//
// Part of the units module: a mark keeps a descriptor of its own for the file connected to the
// unit (a duplicate, which shares the unit's open file), so that the file can still be emptied
// after the unit is closed, and from a signal handler, which must not touch the unit table.
// The handler reads only the fixed arrays below, filled before each count is raised.
#include "runtime/run_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the descriptors as atomics");

// At most this many tables are kept for the interrupts (a program has a handful).
constexpr int kMaxTables = 64;

struct Marks {
    // For the signal handler: descriptors of the tables (the first table_count of them) and of
    // the listing (-1: none).
    std::array<std::atomic<int>, kMaxTables> table_fds{};
    std::atomic<int> table_count{0};
    std::atomic<int> listing_fd{-1};

    // For the error stop: the name of each table, for a message, and its descriptor, or its
    // bytes when it is a file in memory.
    struct Table {
        std::string name;
        int fd = -1;
        std::shared_ptr<std::string> memory;
    };
    std::vector<Table> tables;

    // The thread the run started on, which handles the interrupts, and the actions the
    // signals had before.
    pthread_t main_thread{};
    bool armed = false;
    std::array<struct sigaction, 3> before{};
};

// Constant-initialised, so that the handler never meets it half made.
constinit Marks the_marks;

Marks& marks() { return the_marks; }

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The name of an interrupt, for its lines.
constexpr std::string_view name_of(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

// Writes all of `text` to `fd`, as far as it goes (async-signal-safe).
void write_all(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t k = ::write(fd, p, left);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        left -= static_cast<std::size_t>(k);
    }
}

extern "C" void on_interrupt(int signal) {
    Marks& m = marks();
    if (!pthread_equal(pthread_self(), m.main_thread)) {
        // The main thread empties and ends; this one goes on until then.
        pthread_kill(m.main_thread, signal);
        return;
    }
    const int count = m.table_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (const int fd = m.table_fds[static_cast<std::size_t>(i)].load(std::memory_order_relaxed); fd >= 0)
            (void)::ftruncate(fd, 0);
    // The lines of the interrupt, each beginning with a new line, since what reached the file
    // before may end inside a record.
    const auto write_line = [signal](int fd, std::string_view rest) {
        write_all(fd, "\n *** RUN INTERRUPTED (");
        write_all(fd, name_of(signal));
        write_all(fd, "): the run stopped before its end; ");
        write_all(fd, rest);
    };
    if (const int fd = m.listing_fd.load(std::memory_order_acquire); fd >= 0 && ::lseek(fd, 0, SEEK_END) >= 0)
        write_line(fd, "this listing is not complete\n");
    write_line(STDOUT_FILENO, "the tables it had opened are emptied\n");

    // Ended by the signal itself, with its default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of these signals ends the process
}

// A descriptor of the file of `unit` for the marks: -1 for a file that is not a regular file
// (nothing is kept for it), -2 when none can be had (the cause is the last message).
int keep_descriptor(int unit, Connection*& c) {
    c = find(unit);
    if (!c || c->kind != Kind::File) return -1;
    if (c->memory) return -1;
    if (!c->seekable) return -1;
    const int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno(unit, IOERR_GENERAL, "cannot keep a descriptor of the file to empty it if the run fails", errno);
        return -2;
    }
    return fd;
}

}  // namespace

int mark_table(int unit) {
    Marks& m = marks();
    Connection* c = nullptr;
    const int fd = keep_descriptor(unit, c);
    if (fd == -2) return IOERR_GENERAL;
    if (c && c->memory) {
        m.tables.push_back({c->name, -1, c->memory});
        return 0;
    }
    if (fd < 0) return 0;
    const int count = m.table_count.load(std::memory_order_relaxed);
    if (count >= kMaxTables) {
        ::close(fd);
        return fail(unit, IOERR_GENERAL, "more tables than a run can keep to empty");
    }
    m.tables.push_back({c->name, fd, nullptr});
    m.table_fds[static_cast<std::size_t>(count)].store(fd, std::memory_order_relaxed);
    m.table_count.store(count + 1, std::memory_order_release);
    return 0;
}

int mark_listing(int unit) {
    table().listing_unit = unit;
    Marks& m = marks();
    Connection* c = nullptr;
    const int fd = keep_descriptor(unit, c);
    if (fd == -2) return IOERR_GENERAL;
    if (fd < 0) return 0;
    if (const int old = m.listing_fd.exchange(fd, std::memory_order_acq_rel); old >= 0) ::close(old);
    return 0;
}

void arm_interrupts() {
    Marks& m = marks();
    m.main_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &m.before[i]);
        if (m.before[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
    m.armed = true;
}

std::vector<std::string> empty_tables() {
    std::vector<std::string> failures;
    for (const Marks::Table& table : marks().tables) {
        if (table.memory) {
            table.memory->clear();
        } else if (::ftruncate(table.fd, 0) != 0) {
            failures.push_back(
                " *** I/O ERROR (file \"" + table.name +
                "\"): the table of a run that did not end normally cannot be emptied: " + std::strerror(errno));
        }
    }
    return failures;
}

void disarm_interrupts() {
    Marks& m = marks();
    if (m.armed) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &m.before[i], nullptr);
        m.armed = false;
    }
    units_internal::forget_run_outputs();
}

namespace units_internal {

void forget_run_outputs() {
    Marks& m = marks();
    m.table_count.store(0, std::memory_order_release);
    if (const int fd = m.listing_fd.exchange(-1, std::memory_order_acq_rel); fd >= 0) ::close(fd);
    for (const Marks::Table& table : m.tables)
        if (table.fd >= 0) ::close(table.fd);
    m.tables.clear();
}

}  // namespace units_internal

}  // namespace rt
