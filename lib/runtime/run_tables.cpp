// The tables of a run: each written to a temporary file of its own in the folder of the file it
// replaces, and put in place, all or none, at the normal end of the run.
//
// A table's unit writes to its temporary file; a descriptor of it is kept here
// (keep_closed_table, or when the table is put in place) until the end of the run, so that a
// table in place can still be emptied. The interrupt handler learns each hidden temporary name
// and each table put in place through the publish_ calls, before they matter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// Opens the temporary file of a table replacing `target` with `mode`: unnamed where the file
// system allows it, else under the hidden name made in `hidden`. The descriptor, or -1 with
// errno.
int open_temporary(Table& table, mode_t mode) {
    const std::string folder = table.target.substr(0, table.target.rfind('/') + 1);
    int fd = -1;
    if (tables().unnamed_allowed) {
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
std::string link_hidden(Table& table, int fd) {
    char* hidden = table.hidden.get();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    publish_hidden_name(table.slot, hidden);
    int linked = -1;
    for (unsigned attempt = 0; linked != 0 && attempt < 100; ++attempt) {
        give_unique_ending(hidden, attempt);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden, AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, hidden, AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) break;
    }
    if (linked != 0) {
        const int err = errno;
        publish_hidden_name(table.slot, nullptr);
        return std::string("cannot be given a name in its folder: ") + std::strerror(err);
    }
    table.linked = true;
    return {};
}

// Removes the hidden name of `table`, its file not put in place.
void unlink_hidden(Table& table) {
    if (table.unnamed && !table.linked) return;
    (void)::unlink(table.hidden.get());
    table.linked = false;
    publish_hidden_name(table.slot, nullptr);
}

// The line of a table that cannot be put in place.
std::string placing_failure(const Table& table, const std::string& cause) {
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

    const int fd = open_temporary(table, st.st_mode & 07777);
    if (fd < 0) return fail_errno(unit, IOERR_GENERAL, "cannot make the temporary file of the table", errno);
    ::close(c->fd);
    c->fd = fd;
    c->can_read = true;
    c->can_write = true;
    c->table_index = static_cast<int>(t.tables.size());
    if (!table.unnamed) publish_hidden_name(table.slot, table.hidden.get());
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

void set_unnamed_temporaries(bool allowed) { tables().unnamed_allowed = allowed; }

}  // namespace run_outputs_internal

}  // namespace rt
