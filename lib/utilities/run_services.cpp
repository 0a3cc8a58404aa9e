/*
 * Holds the library's run-wide services: the interface version chosen by the edition setting,
 * unit-number search, version parsing and checking, the end-of-run time report, command execution
 * and pausing. The flag library_edition is shared state read through api_version, so
 * UTL_VERSION_CHECK compares against whichever version the edition in use carries. The time report
 * turns two DateTime stamps into whole days, whole seconds and a millisecond difference. It then
 * breaks the elapsed seconds into days, hours, minutes and seconds for the widest form that
 * applies.
 */
#include "utilities/run_services.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"

#ifndef SUITE_API_VERSION
#error "SUITE_API_VERSION (the library interface version) must be defined by the build"
#endif

// Padded to the 14-character field from the build-defined text; without SUITE_API_VERSION the
// build stops at the check above.
const rt::FixedText API_VERSION(API_VERSION_LENGTH, SUITE_API_VERSION);
const rt::FixedText API_VERSION_2012(API_VERSION_LENGTH, "1.5.0");

// Read by every edition_2012 test, so changing it mid-run also changes what api_version returns.
LibraryEdition library_edition = LibraryEdition::current;

void reset_library_edition() { library_edition = LibraryEdition::current; }

const rt::FixedText& api_version() { return edition_2012() ? API_VERSION_2012 : API_VERSION; }

namespace {

// Units searched by UTL_GETUNIT; both bounds are positive, so -1 from the search is its only
// failure value.
constexpr int kFirstUnit = 10;
constexpr int kLastUnit = 1000;

// Non-leap month lengths; whole_days uses 29 for February when the end year is divisible by 4.
constexpr std::array<int, 12> kMonthLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Whole days from the start date to the end date. Within one month the year is not looked
// at; across months the months are walked from the start month to the end month, wrapping
// from December to January, and February has 29 days when the end year is divisible by 4.
int whole_days(const rt::DateTime& start, const rt::DateTime& end) {
    // An end day earlier than the start day gives 0 rather than a negative count; days 5 to 9 give
    // 4.
    if (start.month == end.month) return start.day < end.day ? end.day - start.day : 0;
    auto length = [&](int month) {
        if (month == 2 && end.year % 4 == 0) return 29;
        return kMonthLength[static_cast<std::size_t>(month - 1)];
    };
    // Example: month 1 day 30 to month 3 day 2, end year not divisible by 4: months 3, days
    // 31−30=1, then 28, then 2, total 31. Month 12 to month 1 gives −10+12 = 2 months.
    int months = end.month - start.month + 1;
    if (end.month < start.month) months += 12;
    int days = 0;
    int month = start.month;
    for (int k = 1; k <= months; ++k) {
        if (k == 1)
            days += length(month) - start.day;
        else if (k == months)
            days += end.day;
        else
            days += length(month);
        month = month == 12 ? 1 : month + 1;
    }
    return days;
}

// Whole seconds between the stamps, milliseconds left out.
long whole_seconds(const rt::DateTime& start, const rt::DateTime& end) {
    // Negative hour, minute or second differences offset the whole days: 23:00:00 to 01:00:00 the
    // next day gives 86400 − 79200 = 7200.
    return static_cast<long>(whole_days(start, end)) * 86400L + (end.hour - start.hour) * 3600L +
           (end.minute - start.minute) * 60L + (end.second - start.second);
}

int millisecond_difference(const rt::DateTime& start, const rt::DateTime& end) {
    // May be negative; callers add it as thousandths to the whole seconds.
    return end.millisecond - start.millisecond;
}

void write_time_report(int unit, const rt::DateTime& end, float elapsed) {
    (void)rt::try_write(unit,
                        "(1X,'Run end date and time (yyyy/mm/dd hh:mm:ss): ',I4,'/',I2.2,'/',I2.2,1X,"
                        "I2,':',I2.2,':',I2.2)",
                        end.year, end.month, end.day, end.hour, end.minute, end.second);

    // Example 3725.6 seconds: days 0, hours 1, rest 125.6, minutes 2, seconds 5, fraction 0.6,
    // milliseconds 600, nearest seconds 6.
    const int days = static_cast<int>(elapsed / 86400.0f);
    float rest = std::fmod(elapsed, 86400.0f);
    const int hours = static_cast<int>(rest / 3600.0f);
    rest = std::fmod(rest, 3600.0f);
    const int minutes = static_cast<int>(rest / 60.0f);
    rest = std::fmod(rest, 60.0f);
    const int seconds = static_cast<int>(rest);
    const float fraction = rest - static_cast<float>(seconds);
    const int milliseconds = static_cast<int>(std::lround(fraction * 1000.0f));
    // The day and hour forms show the nearest whole second, not carried into the minutes.
    const int nearest_seconds = fraction >= 0.5f ? seconds + 1 : seconds;

    // The widest nonzero unit picks the form: the example above prints 1 Hours, 2 Minutes, 6
    // Seconds; 5.6 seconds alone prints 5.600 Seconds.
    if (days >= 1)
        (void)rt::try_write(unit,
                            "(1X,'Elapsed run time: ',I3,' Days, ',I2,' Hours, ',I2,' Minutes, ',I2,"
                            "' Seconds',/)",
                            days, hours, minutes, nearest_seconds);
    else if (hours >= 1)
        (void)rt::try_write(unit, "(1X,'Elapsed run time: ',I2,' Hours, ',I2,' Minutes, ',I2,' Seconds',/)", hours,
                            minutes, nearest_seconds);
    else if (minutes >= 1)
        (void)rt::try_write(unit, "(1X,'Elapsed run time: ',I2,' Minutes, ',I2,'.',I3.3,' Seconds',/)", minutes,
                            seconds, milliseconds);
    else
        (void)rt::try_write(unit, "(1X,'Elapsed run time: ',I2,'.',I3.3,' Seconds',/)", seconds, milliseconds);
}

bool version_is_newer(std::string_view required) {
    std::array<int, 3> library{}, wanted{};
    UTL_VERSION_PARSE(api_version().view(), library);
    UTL_VERSION_PARSE(required, wanted);
    return std::lexicographical_compare(library.begin(), library.end(), wanted.begin(), wanted.end());
}

[[noreturn]] void invalid_version() { UTL_STOP(" Programmer error: Invalid VID in UTL_VERSION_PARSE"); }

}  // namespace

rt::FixedText UTL_GETARG(std::optional<int> NARG) {
    rt::FixedText result(ARGUMENT_LENGTH);
    // The warning is only for an explicit value below 1; an omitted NARG becomes 1 silently.
    if (NARG && *NARG < 1 && VERBOSE > 0)
        (void)rt::try_write(rt::SCREEN,
                            "(1X,'Warning: Argument NARG of UTL_GETARG is less',' than 1, using default value 1')");
    const int n = NARG && *NARG >= 1 ? *NARG : 1;
    result = rt::get_argument(n);
    return result;
}

int UTL_FIND_FREE_UNIT(int IFIRST, int ILAST) {
    for (int unit = IFIRST; unit <= ILAST; ++unit) {
        rt::UnitInquiry inquiry;
        // A unit whose inquiry fails counts as not free; IFIRST > ILAST gives -1 without any
        // inquiry.
        if (rt::inquire_unit(unit, inquiry) == 0 && !inquiry.opened) return unit;
    }
    return -1;
}

int UTL_GETUNIT() {
    const int unit = UTL_FIND_FREE_UNIT(kFirstUnit, kLastUnit);
    if (unit > 0) return unit;
    (void)rt::try_write(rt::SCREEN, "(' *** No more unit numbers to open files ***')");
    UTL_STOP();
}

void UTL_VERSION_PARSE(std::string_view VERSION, std::array<int, 3>& VID) {
    // Trailing blanks are not counted, so "2.10.3" followed by blanks has n = 6.
    const std::size_t n = rt::len_trim(VERSION);
    if (n <= 1) invalid_version();
    // Columns are 1-based; a point in column 1 does not count.
    const std::size_t i1 = VERSION.find('.', 1) + 1;
    // i1 is 0 when no point is found, since npos + 1 wraps to 0; a point in the last column leaves
    // no patch number.
    if (i1 == 0 || i1 > n || i1 == n) invalid_version();
    const std::size_t i2 = VERSION.find('.', i1) + 1;
    // i2 == i1 + 1 rejects an empty minor number as in "2..3". For "2.10.3": i1 2, i2 5, parts
    // "2", "10", "3".
    if (i2 == 0 || i2 > n || i2 == i1 + 1 || i2 == n) invalid_version();

    const std::array<std::string_view, 3> parts = {VERSION.substr(0, i1 - 1), VERSION.substr(i1, i2 - i1 - 1),
                                                   VERSION.substr(i2, n - i2)};
    // Each part must read as an I10 integer; a part that does not read stops the run.
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (rt::try_read_internal(parts[k], "(I10)", VID[k]) != 0) invalid_version();
}

void UTL_VERSION_CHECK(std::string_view VERSION_REQUIRED) {
    if (!version_is_newer(VERSION_REQUIRED)) return;
    // The text is left in MSGBUFFER before UTL_STOP ends the run.
    MSGBUFFER = std::string(" Programming error:  Version ") + std::string(rt::trim_right(VERSION_REQUIRED)) +
                " of ORVANTE API is required.  Version in use is " + std::string(api_version().trimmed()) +
                " -- Please download newer version " + "of ORVANTE API from NORDALE" + " ORVANTE web site.";
    UTL_STOP();
}

void UTL_VERSION_CHECK(std::string_view VERSION_REQUIRED, int& IFAIL) {
    // The same comparison as the stopping form, with no message.
    IFAIL = version_is_newer(VERSION_REQUIRED) ? -1 : 0;
}

void UTL_ENDTIME(const rt::DateTime& TSTART, int IOUT) {
    // One end stamp feeds both reports, so the screen and IOUT show the same times.
    const rt::DateTime end = rt::now();
    // The report works in single precision.
    const float elapsed = static_cast<float>(whole_seconds(TSTART, end)) +
                          static_cast<float>(millisecond_difference(TSTART, end)) * 0.001f;
    write_time_report(rt::SCREEN, end, elapsed);
    if (IOUT >= 1) {
        (void)rt::try_write(IOUT, "(1X)");
        write_time_report(IOUT, end, elapsed);
    }
}

double UTL_ELAPSED_SECONDS(const rt::DateTime& TSTART) {
    const rt::DateTime end = rt::now();
    // Double precision, unlike the single-precision report of UTL_ENDTIME.
    return static_cast<double>(whole_seconds(TSTART, end)) +
           static_cast<double>(millisecond_difference(TSTART, end)) * 0.001;
}

int UTL_SYSTEM(std::string_view COMMAND) { return rt::run_command(rt::trim_right(COMMAND)); }

bool UTL_SYSTEM_MSG(std::string_view COMMAND, rt::FixedText& MSG) {
    MSG.blank();
    // Only -1 counts as failure; a command that ran and returned a nonzero status still gives
    // true.
    if (UTL_SYSTEM(COMMAND) != -1) return true;
    MSG = "Error running command: \"" + std::string(rt::trim_right(COMMAND)) + "\"";
    return false;
}

// Rounded to whole milliseconds: 0.0016 pauses 2 ms, 0.0004 pauses 0.
void UTL_SLEEP(double SECONDS) { rt::sleep_ms(std::lround(SECONDS * 1000.0)); }
