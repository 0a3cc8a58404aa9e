// The tables of a run: each written to a temporary file of its own beside the file it
// replaces, and put in place, all or none, by the normal end of the run.
//
// A table's unit writes to its temporary file; a descriptor of it is kept here from the close
// of the unit to the end of the run, so that a table in place can still be emptied. The
// interrupt handler learns of each hidden temporary name and each table in place before it
// matters (a hidden file is made and its name published with the interrupts held).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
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
#include "runtime/run_outputs_testing_internal.h"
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

// Where a table's records are, and what the normal end does with them.
enum class TableState {
    Marking,  // being marked: its file not yet chosen
    Unnamed,  // an unnamed temporary file: given its hidden name, then put in place
    Hidden,   // a temporary file under its hidden name: put in place
    OwnFile,  // written in the file it replaces (a folder that takes no new file): in place
    Placed,   // put in place by the normal end
    GivenUp,  // its temporary file gone: the named file as the start of the run left it
    Direct,   // a file in memory, written directly
};

// The moves a table's state may make; every change of state goes through enter().
bool may_move(TableState from, TableState to) {
    switch (from) {
    case TableState::Marking:
        return to == TableState::Unnamed || to == TableState::Hidden || to == TableState::OwnFile ||
               to == TableState::Direct;
    case TableState::Unnamed: return to == TableState::Hidden || to == TableState::GivenUp;
    case TableState::Hidden: return to == TableState::Placed || to == TableState::GivenUp;
    default: return false;
    }
}

struct Table {
    std::string name;    // as opened, for a message
    std::string target;  // the file it replaces, a link resolved
    int slot = -1;       // among the slots of the handler (a table on disk)
    int fd = -1;         // its file (temporary or own), once its unit is closed
    TableState state = TableState::Marking;
    std::unique_ptr<char[]> hidden;       // the hidden temporary name (room for one)
    std::shared_ptr<std::string> memory;  // a file in memory
};

struct Tables {
    std::vector<Table> tables;
    int on_disk = 0;  // the tables with a slot of the handler
    bool unnamed_allowed = true;
    bool naming_fails = false;    // an unnamed file could not be named: hidden ones from then on
    bool naming_blocked = false;  // both routes of naming fail, as without /proc (tests)
};

Tables& tables() {
    static Tables t;
    return t;
}

void enter(Table& table, TableState next) {
    if (!may_move(table.state, next)) std::abort();  // a fault of this file, never of the input
    table.state = next;
}

// The file that `path` names, its links resolved; empty with errno when it cannot be found.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string folder_of(const std::string& file) { return file.substr(0, file.rfind('/') + 1); }

// The file `path` names in its folder, the folder's links resolved (the file need not exist);
// empty with errno when the folder cannot be found.
std::string in_resolved_folder(const std::string& path) {
    const std::string folder = resolved(folder_of(path));
    if (folder.empty()) return folder;
    return (folder.ends_with('/') ? folder : folder + "/") + path.substr(path.rfind('/') + 1);
}

// The mask of the mode of a new file.
mode_t current_umask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The room for a table's name in its hidden temporary name ".<name>.XXXXXX".
constexpr std::size_t kHiddenRoom = kNameMax - 2 - kUnique.size();

// The hidden temporary name in the folder of `target`: ".<name>.XXXXXX", the name cut to fit.
std::string hidden_pattern(const std::string& target) {
    std::string name = target.substr(target.rfind('/') + 1);
    if (name.size() > kHiddenRoom) name.resize(kHiddenRoom);
    return folder_of(target) + "." + name + "." + std::string(kUnique);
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

// ---- the transitions ----

// The table's file has its hidden name (made so, or an unnamed file linked or copied to it):
// the handler is told it, the interrupts held.
void become_hidden(Table& table) {
    hidden_name_given();
    publish_hidden_name(table.slot, table.hidden.get());
    if (table.state != TableState::Hidden) enter(table, TableState::Hidden);
}

// Gives up a table not in place: its hidden name goes (the handler told first), its file is
// closed. A close that fails no longer matters: nothing of the file is used.
void give_up(Table& table) {
    if (table.state == TableState::GivenUp) return;
    if (table.state == TableState::Hidden) {
        const HeldInterrupts held;
        publish_hidden_name(table.slot, nullptr);
        (void)::unlink(table.hidden.get());
    }
    if (table.fd >= 0) (void)::close(std::exchange(table.fd, -1));
    enter(table, TableState::GivenUp);
}

// Puts the hidden file of `table` in place of its target (the handler told before, so that it
// never misses a table in place); 0, or errno.
int place(Table& table) {
    const HeldInterrupts held;
    publish_placed_table(table.slot, table.fd);
    if (::rename(table.hidden.get(), table.target.c_str()) != 0) {
        const int err = errno;
        publish_placed_table(table.slot, -1);
        return err;
    }
    publish_hidden_name(table.slot, nullptr);
    enter(table, TableState::Placed);
    return 0;
}

// ---- the files ----

// Makes the hidden temporary file of `table` with `mode`, and tells the handler its name (the
// caller holds the interrupts, so that the handler never misses it). The descriptor, or -1 with
// errno.
int make_hidden(Table& table, mode_t mode) {
    char* hidden = table.hidden.get();
    std::memcpy(hidden + std::strlen(hidden) - kUnique.size(), kUnique.data(), kUnique.size());
    const int fd = ::mkostemp(hidden, O_CLOEXEC);
    if (fd < 0) return -1;
    // Recorded for the next run, which removes it should this one be killed (its name only
    // now known, it is recorded as soon as it is made).
    record_temporary(hidden, fd);
    // The mode of the file it replaces, whatever the umask.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        (void)::unlink(hidden);
        ::close(fd);
        errno = err;
        return -1;
    }
    become_hidden(table);
    return fd;
}

// Opens the temporary file of `table` with `mode`: unnamed where the file system allows it and
// such a file can be named, else hidden. The descriptor, or -1 with errno.
int open_temporary(Table& table, mode_t mode) {
    if (tables().unnamed_allowed && !tables().naming_fails) {
        const int fd = ::open(folder_of(table.target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            // The mode of the file it replaces, whatever the umask.
            if (::fchmod(fd, mode) == 0) {
                enter(table, TableState::Unnamed);
                return fd;
            }
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    return make_hidden(table, mode);
}

// Whether the table replacing `target` (of status `file`) must be written in its own file
// although its folder takes new files: a folder with the sticky bit (a shared one, as the
// system's temporary folder) lets only the owner of the folder or of the file replace it.
bool sticky_folder_forbids_replacing(const std::string& target, const struct stat& file) {
    struct stat folder {};
    if (::stat(folder_of(target).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    const uid_t user = ::geteuid();
    return user != 0 && folder.st_uid != user && file.st_uid != user;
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

// Gives the content of the unnamed file of `table` a hidden temporary file, which takes its
// place; the cause when it cannot be.
std::string copy_to_hidden(Table& table) {
    struct stat st {};
    if (::fstat(table.fd, &st) != 0) return std::string("cannot be copied in its folder: ") + std::strerror(errno);
    const int unnamed = table.fd;
    {
        const HeldInterrupts held;
        const int fd = make_hidden(table, st.st_mode & 07777);
        if (fd < 0) return std::string("cannot be given a name in its folder: ") + std::strerror(errno);
        table.fd = fd;
    }
    const int err = copy_content(unnamed, table.fd);
    ::close(unnamed);
    if (err != 0) return std::string("cannot be copied in its folder: ") + std::strerror(err);
    return {};
}

// Gives the unnamed file of `table` its hidden name, or its content a hidden file when it
// cannot be named; the cause when neither can be. Each name tried is made whole and published,
// once linked, with the interrupts held: the handler never reads one half made, nor one that
// belongs to another file.
std::string name_unnamed(Table& table) {
    char* hidden = table.hidden.get();
    int linked = -1;
    for (unsigned attempt = 0; !tables().naming_fails && linked != 0 && attempt < 100; ++attempt) {
        const HeldInterrupts held;
        give_unique_ending(hidden, attempt);
        // Recorded for the next run before it is in the folder.
        record_temporary(hidden, table.fd);
        linked = link_unnamed(table.fd, hidden);
        if (linked == 0) become_hidden(table);
        if (linked != 0 && errno != EEXIST) break;
    }
    if (linked == 0) return {};
    // A copy that can be made where the file could not be named: the naming is what fails.
    std::string cause = copy_to_hidden(table);
    if (cause.empty()) tables().naming_fails = true;
    return cause;
}

// The line of a table that cannot be put in place.
std::string placing_failure(const Table& table, const std::string& cause) {
    return " *** I/O ERROR (file \"" + table.name + "\"): the table " + cause;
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
        enter(t.tables.back(), TableState::Direct);
        return 0;
    }
    if (!c->seekable) return 0;
    if (t.on_disk >= MAX_TABLES) return fail(unit, IOERR_GENERAL, "more tables than a run can keep");
    if (c->base != 0 || c->fill != 0) return fail(unit, IOERR_GENERAL, "a table is marked before it is written");
    // A table of no file yet (its open made none) has the mode a new file gets.
    const bool new_file = c->fd < 0;
    struct stat st {};
    if (new_file)
        st.st_mode = S_IFREG | (0666 & ~current_umask());
    else if (::fstat(c->fd, &st) != 0)
        return fail_errno(unit, IOERR_GENERAL, "cannot find the mode of the table", errno);

    Table table;
    table.name = c->name;
    table.slot = t.on_disk;
    table.target = new_file ? in_resolved_folder(c->path) : resolved(c->path);
    if (table.target.empty()) return fail_errno(unit, IOERR_GENERAL, "cannot find the file the table replaces", errno);
    const std::string pattern = hidden_pattern(table.target);
    table.hidden = std::make_unique<char[]>(pattern.size() + 1);
    std::memcpy(table.hidden.get(), pattern.c_str(), pattern.size() + 1);
    t.tables.reserve(t.tables.size() + 1);  // nothing after the file is made may throw

    // The handler learns of the file as it is made.
    const HeldInterrupts held;
    int fd = -1;
    if (new_file || !sticky_folder_forbids_replacing(table.target, st)) {
        fd = open_temporary(table, st.st_mode & 07777);
        // With no file to write in its place, the table is not opened, as an open that made
        // its file would not be.
        if (fd < 0 && new_file) return fail_errno(unit, IOERR_OPEN_FAILED, "cannot open (status REPLACE)", errno);
        if (fd < 0 && errno != EACCES && errno != EPERM)
            return fail_errno(unit, IOERR_GENERAL, "cannot make the temporary file of the table", errno);
    }
    if (fd >= 0) {
        if (!new_file) ::close(c->fd);
        c->fd = fd;
        c->can_read = true;
        c->can_write = true;
    } else {
        // The folder takes no new file, or its tables cannot be replaced: the table is written
        // in its own file, emptied now and in place from the start, so that any end but the
        // normal one empties it again.
        table.fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
        if (table.fd < 0 || ::ftruncate(table.fd, 0) != 0) {
            const int err = errno;
            if (table.fd >= 0) ::close(table.fd);
            return fail_errno(unit, IOERR_GENERAL, "cannot write the table in its own file", err);
        }
        enter(table, TableState::OwnFile);
        publish_placed_table(table.slot, table.fd);
    }
    c->table_index = static_cast<int>(t.tables.size());
    t.tables.push_back(std::move(table));
    publish_table_count(++t.on_disk);
    return 0;
}

namespace run_outputs_internal {

std::vector<std::string> put_tables_in_place() {
    Tables& t = tables();
    std::vector<std::string> failures;
    std::vector<Table*> pending;
    for (Table& table : t.tables) {
        if (table.state != TableState::Unnamed && table.state != TableState::Hidden) continue;
        if (table.fd < 0)
            failures.push_back(placing_failure(table, "is still being written"));
        else
            pending.push_back(&table);
    }
    // Every table its hidden name first: when one cannot have it, none is put in place.
    for (Table* table : pending) {
        if (table->state != TableState::Unnamed) continue;
        if (std::string cause = name_unnamed(*table); !cause.empty())
            failures.push_back(placing_failure(*table, cause));
    }
    if (!failures.empty()) {
        for (Table* table : pending) give_up(*table);
        return failures;
    }
    // Then each in place; when one cannot be, those put there before are emptied again.
    for (std::size_t k = 0; k < pending.size(); ++k) {
        Table& table = *pending[k];
        if (const int err = place(table); err != 0) {
            failures.push_back(
                placing_failure(table, "cannot be put in place of \"" + table.target + "\": " + std::strerror(err)));
            for (std::size_t j = k; j < pending.size(); ++j) give_up(*pending[j]);
            for (std::size_t j = 0; j < k; ++j) (void)::ftruncate(pending[j]->fd, 0);
            return failures;
        }
    }
    return failures;
}

void discard_tables() {
    for (Table& table : tables().tables) {
        switch (table.state) {
        case TableState::Direct: table.memory->clear(); break;
        case TableState::OwnFile:
        case TableState::Placed: (void)::ftruncate(table.fd, 0); break;  // kept until the end of the run
        case TableState::Unnamed:
        case TableState::Hidden: give_up(table); break;
        case TableState::Marking:
        case TableState::GivenUp: break;
        }
    }
}

void keep_closed_table(Connection& c, CloseStatus status) {
    Tables& t = tables();
    const auto index = static_cast<std::size_t>(c.table_index);
    c.table_index = -1;
    Table* table = index < t.tables.size() ? &t.tables[index] : nullptr;
    if (table && status == CloseStatus::Delete &&
        (table->state == TableState::Unnamed || table->state == TableState::Hidden)) {
        give_up(*table);
    }
    // A close can report a failure to write out (on a network file system, say): the file is
    // closed by its unit's descriptor, checked, and the table keeps a copy of it.
    int kept = -1;
    if (table && table->state != TableState::GivenUp && table->fd < 0) {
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
        if (table.state == TableState::Direct)
            table.memory->clear();
        else if (table.state == TableState::Unnamed || table.state == TableState::Hidden)
            give_up(table);
    }
    publish_table_count(0);
    // Every file of a table was written out and checked when its unit was closed: what this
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

}  // namespace run_outputs_internal

}  // namespace rt
