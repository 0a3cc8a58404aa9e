// Items of a fuzzed read statement, named by letters on a line of an input:
//   d double, s single precision, i 4-byte integer, j 8-byte integer, l logical,
//   c text of 5 characters, t text of 12 characters (other characters are passed over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/items.h"

namespace fuzz_input {

inline constexpr std::size_t kMaxItems = 32;

// Reads the items named by `letters` (at most kMaxItems) through `in`, stopping at the first
// that fails, and ends the statement; returns its status. When `out` is given, each value
// read is written to it as well, up to the first write that fails (the caller ends it).
inline int read_items(std::string_view letters, rt::ItemReader& in, rt::ItemWriter* out = nullptr) {
    std::size_t count = 0;
    bool writing = out != nullptr;
    auto item = [&](bool read, auto&& write) {
        if (read && writing) writing = write();
        return read;
    };
    for (const char letter : letters) {
        if (count == kMaxItems) break;
        bool ok = true;
        double d = 0;
        float s = 0;
        std::int64_t n = 0;
        bool b = false;
        std::string t(letter == 'c' ? 5 : 12, ' ');
        switch (letter) {
        case 'd': ok = item(in.get_real(d), [&] { return out->put_real(d); }); break;
        case 's': ok = item(in.get_real4(s), [&] { return out->put_real4(s); }); break;
        case 'i': ok = item(in.get_int(n, 4), [&] { return out->put_int(n, 4); }); break;
        case 'j': ok = item(in.get_int(n, 8), [&] { return out->put_int(n, 8); }); break;
        case 'l': ok = item(in.get_logical(b), [&] { return out->put_logical(b); }); break;
        case 'c':
        case 't': ok = item(in.get_text(t.data(), t.size()), [&] { return out->put_text(t); }); break;
        default: continue;
        }
        ++count;
        if (!ok) break;
    }
    return in.finish();
}

}  // namespace fuzz_input
