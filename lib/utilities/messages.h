// Messages and the stop.
//
// Every routine of the library reports trouble the same way: it composes its text in the
// shared message buffer, lets UTL_PRINTMESSAGE print it (wrapped to at most 78 columns,
// optionally as an error and framed by empty lines) and, for a fatal error, ends the run
// through UTL_STOP, which prints whatever message is still pending, then its own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/fixed_text.h"

// The pending message (2000 characters, blank when nothing is pending). UTL_PRINTMESSAGE
// rewrites it in place but never clears it.
extern rt::FixedText MSGBUFFER;
// The output level 0..5 shared by the whole library (initially 3).
extern int VERBOSE;

inline constexpr std::size_t MSGBUFFER_LENGTH = 2000;

// Writes MSGBUFFER to unit IOUT (absent or below 1: the screen). ERRFLAG "yes" (any case,
// trailing blanks ignored) prefixes " Error: "; BLANKBEFORE / BLANKAFTER "yes" frame the
// message with empty lines. Does nothing when the buffer is blank.
void UTL_PRINTMESSAGE(std::optional<int> IOUT = std::nullopt, std::optional<std::string_view> ERRFLAG = std::nullopt,
                      std::optional<std::string_view> BLANKBEFORE = std::nullopt,
                      std::optional<std::string_view> BLANKAFTER = std::nullopt);

// Prints the pending message and TEXT (with "(/,1X,A)") to unit IOUT or the screen, then ends
// the run as an error stop.
[[noreturn]] void UTL_STOP(std::optional<std::string_view> TEXT = std::nullopt, std::optional<int> IOUT = std::nullopt);

// The programming-error line naming routine NAME, then the pending message, on the screen;
// then the error stop.
[[noreturn]] void UTL_PROGERROR(std::string_view NAME);

// The check of an argument array: when the `have` elements of `what` fall short of `need` (a
// need of 0 or less asks nothing), the programming-error stop naming `routine`.
void require_size(std::size_t have, std::int64_t need, std::string_view routine, std::string_view what);

// The unit a report goes to: IOUT when it names a unit (1 or more), else the screen.
int report_unit(int IOUT);

// The error stop for a file name longer than the names of files may be (rt::FILE_NAME_LENGTH):
// the message names the file whole (it does not pass through MSGBUFFER, which would cut it)
// and `routine`, on the screen.
[[noreturn]] void stop_file_name_too_long(std::string_view name, std::string_view routine);

// Tests: MSGBUFFER blank again and VERBOSE back to 3.
void reset_messages_module();
