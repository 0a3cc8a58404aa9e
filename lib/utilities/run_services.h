// Run services: the command line, free unit numbers, the check of the library's interface
// version, the end-of-run time report, running a command line through the system's command
// processor, and pausing.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "runtime/fixed_text.h"
#include "runtime/services.h"

inline constexpr std::size_t API_VERSION_LENGTH = 14;
inline constexpr std::size_t ARGUMENT_LENGTH = 2000;

// The edition of the library's behaviour a program runs with. The 2012 edition is the
// library as the 2012 build of TORVALE had it, for the files that older parameter-estimation
// codes leave behind; it differs in a few routines, each of which tests this setting where it
// differs. A program's main chooses the edition before anything else; the current edition is
// the default.
enum class LibraryEdition { current, edition_2012 };
extern LibraryEdition library_edition;

// True when the program runs with the 2012 edition.
inline bool edition_2012() { return library_edition == LibraryEdition::edition_2012; }

// Back to the current edition.
void reset_library_edition();

// The library's interface version, major.minor.patch, blank-padded to 14 characters. It is
// fixed when the library is built.
extern const rt::FixedText API_VERSION;
// The interface version that the 2012 edition carries, in the same field.
extern const rt::FixedText API_VERSION_2012;
// The interface version of the edition in use: API_VERSION, or API_VERSION_2012.
const rt::FixedText& api_version();

// Command-line argument NARG (default 1; a value below 1 means 1, with a warning on the
// screen when VERBOSE > 0), blank-padded to 2000 characters; blank when it does not exist.
rt::FixedText UTL_GETARG(std::optional<int> NARG = std::nullopt);

// The first unit of IFIRST..ILAST that is not open; -1 when there is none.
int UTL_FIND_FREE_UNIT(int IFIRST, int ILAST);

// The first unit of 10..1000 that is not open; stops the run when all are open.
int UTL_GETUNIT();

// Stops the run when VERSION_REQUIRED (major.minor.patch) is newer than the library's
// interface version (that of the edition in use).
void UTL_VERSION_CHECK(std::string_view VERSION_REQUIRED);
// The same check reported through IFAIL: -1 when the requirement is newer, else 0.
void UTL_VERSION_CHECK(std::string_view VERSION_REQUIRED, int& IFAIL);

// VID = the three numbers of the text major.minor.patch; stops on a malformed text.
void UTL_VERSION_PARSE(std::string_view VERSION, std::array<int, 3>& VID);

// Writes the end date and time and the time elapsed since TSTART to the screen and, when
// IOUT >= 1, to unit IOUT as well.
void UTL_ENDTIME(const rt::DateTime& TSTART, int IOUT);

// Seconds elapsed since TSTART.
double UTL_ELAPSED_SECONDS(const rt::DateTime& TSTART);

// Runs COMMAND (trailing blanks removed) through the system's command processor and waits
// for it; returns its exit status, or -1 when it could not be run.
int UTL_SYSTEM(std::string_view COMMAND);

// Runs COMMAND as UTL_SYSTEM does. True when it could be run; false with the reason in MSG.
bool UTL_SYSTEM_MSG(std::string_view COMMAND, rt::FixedText& MSG);

// Pauses the run for SECONDS (to the nearest millisecond).
void UTL_SLEEP(double SECONDS);
