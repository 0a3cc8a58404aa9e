// The optional control file of the residual programs, fn<extension>: opened when it exists
// and its keyword block of control data read, with the file marked for the error stops.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "common/run_frame.h"
#include "utilities/keylists.h"

namespace program_frame {

// Chooses the control file's unit (the first free one of the frame's range, also when there
// is no file) and, when fn<extension> exists, opens it there (one that cannot be opened stops
// the run with the open error in the listing and on the screen) and calls `read` while the
// file is marked as being read (ReadingFile). Returns whether the file exists; `read` closes
// it or leaves it open for later blocks.
bool read_control_file(RunFrame& frame, std::string_view extension, int& unit, const std::function<void()>& read);

// Reads the keyword block `block` of the control file open on `unit` into the lists head and
// tail, the messages to the listing; returns whether the block has entries.
bool read_control_block(const RunFrame& frame, int unit, std::string_view block, KeyListRef& head, KeyListRef& tail);

// A keyword of a control block and the setting its value goes to: a whole number, a real
// number or a yes/no answer.
struct Setting {
    std::string_view keyword;
    std::variant<int*, double*, bool*> value;
};

// Sets each of `settings` whose keyword the lists from `head` give, in their order; the
// messages for a value that cannot be taken go to the listing.
void filter_settings(const RunFrame& frame, const KeyListRef& head, std::span<const Setting> settings);

}  // namespace program_frame
