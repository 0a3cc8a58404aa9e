// The tables of a run: each written to a temporary file of its own in the folder of the file it
// replaces, and put in place, all or none, at the normal end of the run.
//
// A table's unit writes to its temporary file; a descriptor of it is kept here
// (keep_closed_table, or when the table is put in place) until the end of the run, so that a
// table in place can still be emptied. The interrupt handler learns each hidden temporary name
// and each table put in place through the publish_ calls, before they matter: a hidden file is
// made and its name published with the interrupts held, so that the handler never misses one,
// and a name is published only once it is final.
//
// An unnamed temporary file (O_TMPFILE) is named at the end through /proc/self/fd or
// AT_EMPTY_PATH. Where neither works (no /proc, an older kernel without CAP_DAC_READ_SEARCH),
// its content is copied into a hidden temporary file, and the later tables take hidden ones
// from the start. A folder that takes no new file (the user may write the earlier outputs but
// not add files beside them) has its tables written in their own files: emptied at the start,
// emptied again by any end but the normal one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

#include "runtime/run_outputs.h"
#include "runtime/run_outputs_internal.h"
#include "runtime/units.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;
using namespace run_outputs_internal;

namespace {

// The longest name of a folder entry.
constexpr std::size_t kNameMax = NAME_MAX;
// The six characters a hidden temporary name ends with, made unique where it is made.
constexpr std::string_view kUnique = "XXXXXX";

struct Table {
    std::string name;      // as opened, for a message
    std::string target;    // the file it replaces, a link resolved
    int slot = -1;         // among the slots of the handler (a table on disk)
    int fd = -1;           // its temporary file, once its unit is closed
    bool unnamed = false;  // an unnamed temporary file: linked to `hidden` when put in place
    bool linked = false;   // the unnamed file has its hidden name
    bool placed = false;   // in place (or, in memory, written directly): nothing to put there
    bool given_up = false;
    std::unique_ptr<char[]> hidden;       // the hidden temporary name (room for one)
    std::shared_ptr<std::string> memory;  // a file in memory, written directly
};

struct Tables {
    std::vector<Table> tables;
    int on_disk = 0;  // the tables with a slot of the handler
    bool unnamed_allowed = true;
    bool naming_fails = false;             // an unnamed file could not be named: hidden ones from then on
    bool naming_blocked = false;           // both routes of naming fail, as without /proc (tests)
    std::function<void()> on_hidden_name;  // called as a hidden file gets its name (tests)
};

Tables& tables() {
    static Tables t;
    return t;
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

// The hidden file of `table` has its name: the handler is told it (the interrupts held).
void publish_hidden(const Table& table) {
    if (tables().on_hidden_name) tables().on_hidden_name();
    publish_hidden_name(table.slot, table.hidden.get());
}

// Removes the hidden file of `table`, the handler told first (the interrupts held).
void remove_hidden(const Table& table) {
    const HeldInterrupts held;
    publish_hidden_name(table.slot, nullptr);
    (void)::unlink(table.hidden.get());
}

// Makes the hidden temporary file of `table` with `mode`, its name known to the handler from
// its first instant. The descriptor, or -1 with errno.
int make_hidden(Table& table, mode_t mode) {
    char* hidden = table.hidden.get();
    std::memcpy(hidden + std::strlen(hidden) - kUnique.size(), kUnique.data(), kUnique.size());
    const HeldInterrupts held;
    const int fd = ::mkostemp(hidden, O_CLOEXEC);
    if (fd < 0) return -1;
    publish_hidden(table);
    // The mode of the file it replaces, whatever the umask.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        remove_hidden(table);
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Opens the temporary file of a table replacing `target` with `mode`: unnamed where the file
// system allows it and such a file can be named, else under the hidden name made in `hidden`.
// The descriptor, or -1 with errno.
int open_temporary(Table& table, mode_t mode) {
    const std::string folder = table.target.substr(0, table.target.rfind('/') + 1);
    if (tables().unnamed_allowed && !tables().naming_fails) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            table.unnamed = true;
            // The mode of the file it replaces, whatever the umask.
            if (::fchmod(fd, mode) == 0) return fd;
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    return make_hidden(table, mode);
}

// Links the unnamed file `fd` to `name`, through /proc/self/fd or else AT_EMPTY_PATH; 0, or -1
// with errno.
int link_unnamed(int fd, const char* name) {
    if (tables().naming_blocked) {
        errno = ENOENT;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

// Copies all of the file `from` into the file `to`; 0, or errno.
int copy_content(int from, int to) {
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t k = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return errno;
            done += k;
        }
        at += n;
    }
}

// The connection that writes `index` table, or null once its unit is closed.
Connection* writer_of(int index) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (c.table_index == index) found = &c;
    });
    return found;
}

// Gives the content of the unnamed temporary file of `table` a hidden temporary file, which
// takes its place; the cause when it cannot be.
std::string copy_to_hidden(Table& table) {
    struct stat st {};
    if (::fstat(table.fd, &st) != 0) return std::string("cannot be copied in its folder: ") + std::strerror(errno);
    const int fd = make_hidden(table, st.st_mode & 07777);
    if (fd < 0) return std::string("cannot be given a name in its folder: ") + std::strerror(errno);
    // A unit still open on the table writes on into the copy.
    Connection* writer = writer_of(static_cast<int>(&table - tables().tables.data()));
    int err = copy_content(table.fd, fd);
    if (err == 0 && writer && ::dup3(fd, writer->fd, O_CLOEXEC) < 0) err = errno;
    if (err != 0) {
        remove_hidden(table);
        ::close(fd);
        return std::string("cannot be copied in its folder: ") + std::strerror(err);
    }
    ::close(std::exchange(table.fd, fd));
    table.unnamed = false;
    return {};
}

// Gives the unnamed temporary file `fd` of `table` its hidden name, or its content a hidden
// file when it cannot be named; the cause when neither can be. Each name tried is made whole
// and published, once linked, with the interrupts held: the handler never reads one half
// made, nor one that belongs to another file.
std::string link_hidden(Table& table, int fd) {
    char* hidden = table.hidden.get();
    int linked = -1;
    for (unsigned attempt = 0; !tables().naming_fails && linked != 0 && attempt < 100; ++attempt) {
        const HeldInterrupts held;
        give_unique_ending(hidden, attempt);
        linked = link_unnamed(fd, hidden);
        if (linked == 0) publish_hidden(table);
        if (linked != 0 && errno != EEXIST) break;
    }
    if (linked == 0) {
        table.linked = true;
        return {};
    }
    // A copy that can be made where the file could not be named: the naming is what fails.
    std::string cause = copy_to_hidden(table);
    if (cause.empty()) tables().naming_fails = true;
    return cause;
}

// Removes the hidden name of `table`, its file not put in place.
void unlink_hidden(Table& table) {
    if (table.unnamed && !table.linked) return;
    remove_hidden(table);
    table.linked = false;
}

// The line of a table that cannot be put in place.
std::string placing_failure(const Table& table, const std::string& cause) {
    return " *** I/O ERROR (file \"" + table.name + "\"): the table " + cause;
}

// Gives up a table not in place: its temporary file goes, the named file stays as the start of
// the run left it. A close that fails no longer matters: nothing of the file is used.
void give_up(Table& table) {
    unlink_hidden(table);
    if (table.fd >= 0) (void)::close(std::exchange(table.fd, -1));
    table.given_up = true;
}

}  // namespace

int mark_table(int unit) {
    Tables& t = tables();
    Connection* c = find(unit);
    if (!c || c->kind != Kind::File || c->table_index >= 0) return 0;
    if (c->memory) {
        t.tables.push_back({});
        t.tables.back().name = c->name;
        t.tables.back().memory = c->memory;
        t.tables.back().placed = true;
        return 0;
    }
    if (!c->seekable) return 0;
    if (t.on_disk >= MAX_TABLES) return fail(unit, IOERR_GENERAL, "more tables than a run can keep");
    if (c->base != 0 || c->fill != 0) return fail(unit, IOERR_GENERAL, "a table is marked before it is written");
    struct stat st {};
    if (::fstat(c->fd, &st) != 0) return fail_errno(unit, IOERR_GENERAL, "cannot find the mode of the table", errno);

    Table table;
    table.name = c->name;
    table.slot = t.on_disk;
    table.target = resolved(c->path);
    if (table.target.empty()) return fail_errno(unit, IOERR_GENERAL, "cannot find the file the table replaces", errno);
    const std::string pattern = hidden_pattern(table.target);
    table.hidden = std::make_unique<char[]>(pattern.size() + 1);
    std::memcpy(table.hidden.get(), pattern.c_str(), pattern.size() + 1);
    t.tables.reserve(t.tables.size() + 1);  // nothing after the file is made may throw

    // The handler learns of the file as it is made.
    const HeldInterrupts held;
    const int fd = open_temporary(table, st.st_mode & 07777);
    if (fd >= 0) {
        ::close(c->fd);
        c->fd = fd;
        c->can_read = true;
        c->can_write = true;
    } else if (errno == EACCES || errno == EPERM) {
        // A folder that takes no new file: the table is written in its own file, emptied now and
        // in place from the start, so that any end but the normal one empties it again.
        table.fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
        if (table.fd < 0 || ::ftruncate(table.fd, 0) != 0) {
            const int err = errno;
            if (table.fd >= 0) ::close(table.fd);
            return fail_errno(unit, IOERR_GENERAL, "cannot write the table in its own file", err);
        }
        table.placed = true;
        publish_placed_table(table.slot, table.fd);
    } else {
        return fail_errno(unit, IOERR_GENERAL, "cannot make the temporary file of the table", errno);
    }
    c->table_index = static_cast<int>(t.tables.size());
    t.tables.push_back(std::move(table));
    publish_table_count(++t.on_disk);
    publish_tables_in_place(false);
    return 0;
}

namespace run_outputs_internal {

std::vector<std::string> put_tables_in_place() {
    Tables& t = tables();
    std::vector<std::string> failures;
    std::vector<Table*> pending;
    for (std::size_t i = 0; i < t.tables.size(); ++i) {
        Table& table = t.tables[i];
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
    for (Table* table : pending) {
        if (!table->unnamed) continue;
        if (std::string cause = link_hidden(*table, table->fd); !cause.empty())
            failures.push_back(placing_failure(*table, cause));
    }
    if (!failures.empty()) {
        for (Table* table : pending) unlink_hidden(*table);
        return failures;
    }
    // Then each in place (the handler told before it is, so that it never misses one); when one
    // cannot be, those put there before are emptied again.
    for (std::size_t k = 0; k < pending.size(); ++k) {
        Table& table = *pending[k];
        const HeldInterrupts held;
        publish_placed_table(table.slot, table.fd);
        if (::rename(table.hidden.get(), table.target.c_str()) != 0) {
            const int err = errno;
            publish_placed_table(table.slot, -1);
            failures.push_back(
                placing_failure(table, "cannot be put in place of \"" + table.target + "\": " + std::strerror(err)));
            for (std::size_t j = k; j < pending.size(); ++j) unlink_hidden(*pending[j]);
            for (std::size_t j = 0; j < k; ++j) (void)::ftruncate(pending[j]->fd, 0);
            return failures;
        }
        publish_hidden_name(table.slot, nullptr);
        table.linked = false;
        table.placed = true;
    }
    publish_tables_in_place(true);
    return failures;
}

void discard_tables() {
    // A table in place is emptied first: the handler may empty it too, never fill it.
    publish_tables_in_place(false);
    for (Table& table : tables().tables) {
        if (table.memory) table.memory->clear();
        if (table.memory || table.given_up) continue;
        if (table.placed) {
            (void)::ftruncate(table.fd, 0);  // kept until the end of the run
            continue;
        }
        give_up(table);
    }
}

void keep_closed_table(Connection& c, CloseStatus status) {
    Tables& t = tables();
    const auto index = static_cast<std::size_t>(c.table_index);
    c.table_index = -1;
    Table* table = index < t.tables.size() ? &t.tables[index] : nullptr;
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

void forget_tables() {
    Tables& t = tables();
    // Tables left unplaced by a run that never came to its end are given up.
    for (Table& table : t.tables) {
        if (table.memory)
            table.memory->clear();
        else if (!table.placed)
            give_up(table);
    }
    publish_table_count(0);
    publish_tables_in_place(false);
    // The files of the tables in place are written out and closed with their units: what this
    // close could report comes too late to change the run.
    for (Table& table : t.tables)
        if (table.fd >= 0) (void)::close(std::exchange(table.fd, -1));
    for_each_connection([](Connection& c) { c.table_index = -1; });
    t.tables.clear();
    t.on_disk = 0;
}

void set_unnamed_temporaries(bool allowed) {
    tables().unnamed_allowed = allowed;
    tables().naming_fails = false;
}

void set_naming_fails(bool fails) {
    tables().naming_blocked = fails;
    tables().naming_fails = false;
}

void set_hidden_name_hook(std::function<void()> hook) { tables().on_hidden_name = std::move(hook); }

}  // namespace run_outputs_internal

}  // namespace rt
