// Files in memory.
//
// Tests and fuzz targets may keep every named file in memory instead (use_memory_files): a
// file is then a string of the memory directory, and a connection to it reads and writes
// that string where it would read and write its descriptor; the buffering, positioning and
// messages are those of a file on disk.
#include "runtime/units.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/fixed_text.h"
#include "runtime/memory_files_internal.h"
#include "runtime/units_internal.h"

namespace rt {

using namespace units_internal;

namespace units_internal {

// The name of a file in the memory directory: the name as opened, without "." steps and
// doubled separators, so that "./a.txt" is "a.txt".
std::string memory_key(std::string_view name) {
    std::string key;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            if (!key.empty() || name[0] == '/') key.push_back('/');
            key.append(part);
        }
        pos = end + 1;
    }
    return key.empty() && !name.empty() && name[0] == '/' ? "/" : key;
}

std::shared_ptr<std::string> memory_file_of(const std::string& key) {
    auto& directory = table().memory_directory;
    auto it = directory.find(key);
    return it == directory.end() ? nullptr : it->second;
}

Connection* find_by_memory(const std::shared_ptr<std::string>& file) {
    Connection* found = nullptr;
    for_each_connection([&](Connection& c) {
        if (!found && c.kind == Kind::File && c.memory == file) found = &c;
    });
    return found;
}

// `open` of a named or scratch file while the files are in memory: the same checks and
// results as on disk.
int open_in_memory(int unit, const OpenSpec& request, const std::string& name, bool scratch) {
    std::string key;
    std::shared_ptr<std::string> file;
    if (!scratch) {
        key = memory_key(name);
        file = memory_file_of(key);
        if (file) {
            if (Connection* other = find_by_memory(file)) {
                if (other->unit == unit) return 0;
                return open_fail(unit, IOERR_ALREADY_OPEN, name,
                                 "the file is already connected to unit " + std::to_string(other->unit));
            }
        }
    }
    close(unit, CloseStatus::Keep);
    if (scratch) {
        file = std::make_shared<std::string>();
    } else {
        if (key.empty() || key == "/") return open_fail(unit, IOERR_OPEN_FAILED, name, "is a directory");
        if (file && request.status == OpenStatus::New)
            return open_fail(unit, IOERR_STATUS, name, "the file exists already (status NEW)");
        if (!file && request.status == OpenStatus::Old)
            return open_fail(unit, IOERR_STATUS, name, "no such file (status OLD)");
        if (!file) {
            file = std::make_shared<std::string>();
            table().memory_directory[key] = file;
        } else if (request.status == OpenStatus::Replace) {
            file->clear();
        }
    }
    auto c = std::make_unique<Connection>();
    c->unit = unit;
    c->form = request.form;
    c->scratch = scratch;
    c->recl = static_cast<std::size_t>(request.recl);
    c->memory = file;
    c->seekable = true;
    c->can_read = request.action != Action::Write;
    c->can_write = request.action != Action::Read;
    if (scratch) {
        c->name = "scratch_" + std::to_string(++table().memory_scratch_count);
        c->path = c->name;
    } else {
        c->name = name;
        c->path = key;
    }
    if (request.position == Position::Append) c->base = static_cast<off_t>(file->size());
    slot(unit) = std::move(c);
    return 0;
}

}  // namespace units_internal

void use_memory_files(bool on) {
    close_everything();
    table().memory_files = on;
    table().memory_directory.clear();
    table().memory_scratch_count = 0;
}

bool memory_files_in_use() { return table().memory_files; }

void set_memory_file(std::string_view name, std::string_view contents) {
    table().memory_directory[memory_key(trim_right(name))] = std::make_shared<std::string>(contents);
}

std::optional<std::string> memory_file(std::string_view name) {
    const std::shared_ptr<std::string> file = memory_file_of(memory_key(trim_right(name)));
    if (!file) return std::nullopt;
    return *file;
}

void set_memory_file_limit(std::size_t bytes) { table().memory_file_limit = bytes; }

}  // namespace rt
