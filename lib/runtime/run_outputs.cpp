// The tables and the listing of a run: tables written to temporary files and put in place at
// the normal end, the listing marked for an interrupt.
//
// Part of the units module: a table's unit writes to its temporary file; a descriptor of it is
// kept here (keep_closed_table, or when the table is put in place) until the end of the run, so
// that a table in place can still be emptied. The signal handler reads only the fixed arrays
// below, filled before each count is raised.
#include "runtime/run_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/run_outputs_internal.h"
#include "runtime/stop.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the descriptors as atomics");

// At most this many tables are kept (a program has a handful).
constexpr int kMaxTables = 64;
// The longest name of a folder entry.
constexpr std::size_t kNameMax = NAME_MAX;
// The six characters a hidden temporary name ends with, made unique where it is made.
constexpr std::string_view kUnique = "XXXXXX";

struct Marks {
    // For the signal handler, by the slot of a table on disk (the first table_count slots):
    // the hidden temporary names to remove (null: none), the descriptors of the tables already
    // in place, to empty, each plus one (0: none), and the descriptor of the listing (-1: none).
    std::array<std::atomic<const char*>, kMaxTables> hidden_names{};
    std::array<std::atomic<int>, kMaxTables> placed_fds_1{};
    std::atomic<int> table_count{0};
    std::atomic<int> listing_fd{-1};
    // Set once every table is in place at the normal end; the run is final once the listing
    // is closed as well (at once for a run without one): from then on a signal only ends the
    // process, with no line of an interrupted run.
    std::atomic<bool> tables_in_place{false};
    std::atomic<bool> run_final{false};

    struct Table {
        std::string name;      // as opened, for a message
        std::string target;    // the file it replaces, a link resolved
        int slot = -1;         // among the arrays of the handler (a table on disk)
        int fd = -1;           // its temporary file, once its unit is closed
        bool unnamed = false;  // an unnamed temporary file: linked to `hidden` when put in place
        bool linked = false;   // the unnamed file has its hidden name
        bool placed = false;   // in place (or, in memory, written directly): nothing to put there
        bool given_up = false;
        std::unique_ptr<char[]> hidden;       // the hidden temporary name (room for one)
        std::shared_ptr<std::string> memory;  // a file in memory, written directly
    };
    std::vector<Table> tables;

    // The thread the run started on, which handles the interrupts, and the actions the
    // signals had before.
    pthread_t main_thread{};
    bool armed = false;
    std::array<struct sigaction, 5> before{};

    bool unnamed_allowed = true;
};

// Constant-initialised, so that the handler never meets it half made.
constinit Marks the_marks;

Marks& marks() { return the_marks; }

std::function<void()>& after_disarm_hook() {
    static std::function<void()> hook;
    return hook;
}

constexpr std::array<int, 3> kInterrupts = {SIGINT, SIGTERM, SIGHUP};
// Ignored while the run goes on: the write fails instead.
constexpr std::array<int, 2> kIgnored = {SIGPIPE, SIGXFSZ};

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

// Ends the process by `signal` itself, with its default action.
[[noreturn]] void end_by(int signal) {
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

extern "C" void on_interrupt(int signal) {
    Marks& m = marks();
    if (!pthread_equal(pthread_self(), m.main_thread)) {
        // The main thread ends the run; this one goes on until then.
        pthread_kill(m.main_thread, signal);
        return;
    }
    if (m.run_final.load(std::memory_order_acquire)) end_by(signal);
    // The named tables not yet in place are as the start of the run left them: their hidden
    // temporary files go, and the tables already in place are emptied.
    const int count = m.table_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (const char* name = m.hidden_names[slot].load(std::memory_order_acquire)) (void)::unlink(name);
        if (const int fd = m.placed_fds_1[slot].load(std::memory_order_acquire) - 1; fd >= 0) (void)::ftruncate(fd, 0);
    }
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
    end_by(signal);
}

// The file that `path` names, its links resolved; empty with errno when it cannot be found.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The hidden temporary name in the folder of `target`: ".<name>.XXXXXX", the name cut to fit.
std::string hidden_pattern(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    std::string name = target.substr(slash + 1);
    const std::size_t room = kNameMax - 2 - kUnique.size();
    if (name.size() > room) name.resize(room);
    return folder + "." + name + "." + std::string(kUnique);
}

// Gives `pattern` (which ends in kUnique) a new ending for attempt `n`.
void give_unique_ending(char* pattern, unsigned n) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long value = static_cast<unsigned long>(::getpid()) * 7919UL + n * 104729UL;
    char* end = pattern + std::strlen(pattern);
    for (char* p = end - kUnique.size(); p < end; ++p) {
        *p = kDigits[value % 36];
        value /= 36;
    }
}

// Opens the temporary file of a table replacing `target` with `mode`: unnamed where the file
// system allows it, else under the hidden name made in `hidden`. The descriptor, or -1 with
// errno.
int open_temporary(Marks::Table& table, mode_t mode) {
    const std::string folder = table.target.substr(0, table.target.rfind('/') + 1);
    int fd = -1;
    if (marks().unnamed_allowed) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            table.unnamed = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return -1;
        }
    }
    if (fd < 0) fd = ::mkostemp(table.hidden.get(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The mode of the file it replaces, whatever the umask.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        if (!table.unnamed) ::unlink(table.hidden.get());
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Gives the unnamed temporary file `fd` of `table` its hidden name; the cause when it cannot be.
std::string link_hidden(Marks::Table& table, int fd) {
    std::atomic<const char*>& published = marks().hidden_names[static_cast<std::size_t>(table.slot)];
    char* hidden = table.hidden.get();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    published.store(hidden, std::memory_order_release);
    int linked = -1;
    for (unsigned attempt = 0; linked != 0 && attempt < 100; ++attempt) {
        give_unique_ending(hidden, attempt);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden, AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, hidden, AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) break;
    }
    if (linked != 0) {
        const int err = errno;
        published.store(nullptr, std::memory_order_release);
        return std::string("cannot be given a name in its folder: ") + std::strerror(err);
    }
    table.linked = true;
    return {};
}

// Removes the hidden name of `table`, its file not put in place.
void unlink_hidden(Marks::Table& table) {
    if (table.unnamed && !table.linked) return;
    (void)::unlink(table.hidden.get());
    table.linked = false;
    marks().hidden_names[static_cast<std::size_t>(table.slot)].store(nullptr, std::memory_order_release);
}

// The line of a table that cannot be put in place.
std::string placing_failure(const Marks::Table& table, const std::string& cause) {
    return " *** I/O ERROR (file \"" + table.name + "\"): the table " + cause;
}

// The connection that writes `index` table, or null once its unit is closed.
Connection* writer_of(int index) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (c.table_index == index) found = &c;
    });
    return found;
}

// Gives up a table not in place: its temporary file goes, the named file stays as the start of
// the run left it. A close that fails no longer matters: nothing of the file is used.
void give_up(Marks::Table& table) {
    unlink_hidden(table);
    if (table.fd >= 0) (void)::close(std::exchange(table.fd, -1));
    table.given_up = true;
}

// The run is final once every table is in place and the listing closed.
void settle_final() {
    Marks& m = marks();
    if (m.tables_in_place.load(std::memory_order_acquire) && m.listing_fd.load(std::memory_order_acquire) < 0)
        m.run_final.store(true, std::memory_order_release);
}

}  // namespace

int mark_table(int unit) {
    Marks& m = marks();
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->table_index >= 0) return 0;
    if (c->memory) {
        m.tables.push_back({});
        m.tables.back().name = c->name;
        m.tables.back().memory = c->memory;
        m.tables.back().placed = true;
        return 0;
    }
    if (!c->seekable) return 0;
    const int count = m.table_count.load(std::memory_order_relaxed);
    if (count >= kMaxTables) return fail(unit, IOERR_GENERAL, "more tables than a run can keep");
    if (c->base != 0 || c->fill != 0) return fail(unit, IOERR_GENERAL, "a table is marked before it is written");
    struct stat st {};
    if (::fstat(c->fd, &st) != 0) return fail_errno(unit, IOERR_GENERAL, "cannot find the mode of the table", errno);

    Marks::Table table;
    table.name = c->name;
    table.slot = count;
    table.target = resolved(c->path);
    if (table.target.empty()) return fail_errno(unit, IOERR_GENERAL, "cannot find the file the table replaces", errno);
    const std::string pattern = hidden_pattern(table.target);
    table.hidden = std::make_unique<char[]>(pattern.size() + 1);
    std::memcpy(table.hidden.get(), pattern.c_str(), pattern.size() + 1);
    m.tables.reserve(m.tables.size() + 1);  // nothing after the file is made may throw

    const int fd = open_temporary(table, st.st_mode & 07777);
    if (fd < 0) return fail_errno(unit, IOERR_GENERAL, "cannot make the temporary file of the table", errno);
    ::close(c->fd);
    c->fd = fd;
    c->can_read = true;
    c->can_write = true;
    c->table_index = static_cast<int>(m.tables.size());
    if (!table.unnamed) m.hidden_names[static_cast<std::size_t>(table.slot)].store(table.hidden.get());
    m.tables.push_back(std::move(table));
    m.table_count.store(count + 1, std::memory_order_release);
    m.tables_in_place.store(false, std::memory_order_release);
    m.run_final.store(false, std::memory_order_release);
    return 0;
}

int mark_listing(int unit) {
    table().listing_unit = unit;
    Marks& m = marks();
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->memory || !c->seekable) return 0;
    const int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail_errno(unit, IOERR_GENERAL,
                          "cannot keep a descriptor of the listing to mark it if the run is interrupted", errno);
    if (const int old = m.listing_fd.exchange(fd, std::memory_order_acq_rel); old >= 0) ::close(old);
    return 0;
}

void put_tables_in_place_or_stop() {
    check_output_or_stop();
    const std::vector<std::string> failures = run_outputs_internal::put_tables_in_place();
    if (failures.empty()) return;
    for (const std::string& line : failures) (void)write_record(SCREEN, line);
    stop(EXIT_ERROR);
}

namespace run_outputs_internal {

void arm_interrupts() {
    Marks& m = marks();
    m.main_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        sigaction(kInterrupts[i], nullptr, &m.before[i]);
        if (m.before[i].sa_handler != SIG_IGN) sigaction(kInterrupts[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kIgnored.size(); ++i)
        sigaction(kIgnored[i], &ignore, &m.before[kInterrupts.size() + i]);
    m.armed = true;
}

std::vector<std::string> put_tables_in_place() {
    Marks& m = marks();
    std::vector<std::string> failures;
    std::vector<Marks::Table*> pending;
    for (std::size_t i = 0; i < m.tables.size(); ++i) {
        Marks::Table& table = m.tables[i];
        if (table.placed || table.given_up) continue;
        if (table.fd < 0) {
            const Connection* writer = writer_of(static_cast<int>(i));
            table.fd = writer ? ::fcntl(writer->fd, F_DUPFD_CLOEXEC, 0) : -1;
            if (table.fd < 0) {
                failures.push_back(placing_failure(table, std::string("cannot be kept: ") + std::strerror(errno)));
                continue;
            }
        }
        pending.push_back(&table);
    }
    // Every table its hidden name first: when one cannot have it, none is put in place.
    for (Marks::Table* table : pending) {
        if (!table->unnamed) continue;
        if (std::string cause = link_hidden(*table, table->fd); !cause.empty())
            failures.push_back(placing_failure(*table, cause));
    }
    if (!failures.empty()) {
        for (Marks::Table* table : pending) unlink_hidden(*table);
        return failures;
    }
    // Then each in place (the handler told before it is, so that it never misses one); when one
    // cannot be, those put there before are emptied again.
    for (std::size_t k = 0; k < pending.size(); ++k) {
        Marks::Table& table = *pending[k];
        const auto slot = static_cast<std::size_t>(table.slot);
        m.placed_fds_1[slot].store(table.fd + 1, std::memory_order_release);
        if (::rename(table.hidden.get(), table.target.c_str()) != 0) {
            const int err = errno;
            m.placed_fds_1[slot].store(0, std::memory_order_release);
            failures.push_back(
                placing_failure(table, "cannot be put in place of \"" + table.target + "\": " + std::strerror(err)));
            for (std::size_t j = k; j < pending.size(); ++j) unlink_hidden(*pending[j]);
            for (std::size_t j = 0; j < k; ++j) (void)::ftruncate(pending[j]->fd, 0);
            return failures;
        }
        m.hidden_names[slot].store(nullptr, std::memory_order_release);
        table.linked = false;
        table.placed = true;
    }
    m.tables_in_place.store(true, std::memory_order_release);
    settle_final();
    return failures;
}

void discard_tables() {
    Marks& m = marks();
    // A table in place is emptied first: the handler may empty it too, never fill it.
    m.tables_in_place.store(false, std::memory_order_release);
    for (Marks::Table& table : m.tables) {
        if (table.memory) table.memory->clear();
        if (table.memory || table.given_up) continue;
        if (table.placed) {
            (void)::ftruncate(table.fd, 0);  // kept until the end of the run
            continue;
        }
        give_up(table);
    }
}

void disarm_interrupts() {
    Marks& m = marks();
    if (m.armed) {
        for (std::size_t i = 0; i < kInterrupts.size(); ++i) sigaction(kInterrupts[i], &m.before[i], nullptr);
        for (std::size_t i = 0; i < kIgnored.size(); ++i)
            sigaction(kIgnored[i], &m.before[kInterrupts.size() + i], nullptr);
        m.armed = false;
    }
    units_internal::forget_run_outputs();
}

void set_unnamed_temporaries(bool allowed) { marks().unnamed_allowed = allowed; }

void set_after_disarm_hook(std::function<void()> hook) { after_disarm_hook() = std::move(hook); }

void after_disarm() {
    if (after_disarm_hook()) after_disarm_hook()();
}

}  // namespace run_outputs_internal

namespace units_internal {

void keep_closed_table(Connection& c, CloseStatus status) {
    Marks& m = marks();
    const auto index = static_cast<std::size_t>(c.table_index);
    c.table_index = -1;
    Marks::Table* table = index < m.tables.size() ? &m.tables[index] : nullptr;
    if (table && table->memory) table = nullptr;
    if (table && status == CloseStatus::Delete && !table->placed) {
        give_up(*table);
        table = nullptr;
    }
    // A close can report a failure to write out (on a network file system, say): the file is
    // closed by its unit's descriptor, checked, and the table keeps a copy of it.
    int kept = -1;
    if (table && !table->given_up && table->fd < 0) {
        kept = ::fcntl(c.fd, F_DUPFD_CLOEXEC, 0);
        if (kept < 0) {
            fail_output(c, "cannot keep the file of the table", errno);
            give_up(*table);
        }
    }
    if (::close(std::exchange(c.fd, -1)) != 0) fail_output(c, "close failed", errno);
    if (kept >= 0) table->fd = kept;
}

void forget_listing() {
    table().listing_unit = -1;
    if (const int fd = marks().listing_fd.exchange(-1, std::memory_order_acq_rel); fd >= 0) (void)::close(fd);
    settle_final();
}

void forget_run_outputs() {
    Marks& m = marks();
    // Tables left unplaced by a run that never came to its end are given up.
    for (Marks::Table& table : m.tables) {
        if (table.memory)
            table.memory->clear();
        else if (!table.placed)
            give_up(table);
    }
    m.table_count.store(0, std::memory_order_release);
    m.tables_in_place.store(false, std::memory_order_release);
    m.run_final.store(false, std::memory_order_release);
    for (auto& name : m.hidden_names) name.store(nullptr, std::memory_order_relaxed);
    for (auto& fd : m.placed_fds_1) fd.store(0, std::memory_order_relaxed);
    if (const int fd = m.listing_fd.exchange(-1, std::memory_order_acq_rel); fd >= 0) (void)::close(fd);
    // The files of the tables in place are written out and closed with their units: what this
    // close could report comes too late to change the run.
    for (Marks::Table& table : m.tables)
        if (table.fd >= 0) (void)::close(std::exchange(table.fd, -1));
    for_each_connection([](Connection& c) { c.table_index = -1; });
    m.tables.clear();
}

}  // namespace units_internal

}  // namespace rt
