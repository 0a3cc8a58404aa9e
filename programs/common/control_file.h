// The optional control file of the residual programs, fn<extension>: opened when it exists
// and its keyword block of control data read, with the file marked for the error stops.
#pragma once

#include <functional>
#include <string_view>

#include "common/run_frame.h"
#include "utilities/keylists.h"

namespace program_frame {

// Chooses the control file's unit (the first free one of the frame's range, also when there
// is no file) and, when fn<extension> exists, opens it there (one that cannot be opened stops
// the run with the open error on the screen) and calls `read` while the file is marked as
// being read (ReadingFile). Returns whether the file exists; `read` closes it or leaves it
// open for later blocks.
bool read_control_file(RunFrame& frame, std::string_view extension, int& unit, const std::function<void()>& read);

// Reads the keyword block `block` of the control file open on `unit` into the lists head and
// tail, the messages to the listing; returns whether the block has entries.
bool read_control_block(const RunFrame& frame, int unit, std::string_view block, KeyListRef& head, KeyListRef& tail);

}  // namespace program_frame
