/*
 * Opens a run's optional control file, reads keyword blocks from it and stores each keyword's
 * value in the setting that names it. read_control_file picks the unit and opens fn<extension>
 * when it exists, then runs the caller's reading step while the file is marked as being read.
 * read_control_block fills the key lists, and filter_settings uses the pointer type held by each
 * setting to choose the integer, real or logical filter.
 */
#include "common/control_file.h"

#include <span>
#include <string>
#include <variant>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/filters.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace program_frame {

namespace {

void filter_value(int& ierr, const KeyListRef& head, int iout, std::string_view keyword, int& value) {
    UTL_FILTER_I(ierr, head, iout, keyword, value);
}

void filter_value(int& ierr, const KeyListRef& head, int iout, std::string_view keyword, double& value) {
    UTL_FILTER_D(ierr, head, iout, keyword, value);
}

void filter_value(int& ierr, const KeyListRef& head, int iout, std::string_view keyword, bool& value) {
    UTL_FILTER_L(ierr, head, iout, keyword, value);
}

}  // namespace

bool read_control_file(RunFrame& frame, std::string_view extension, int& unit, const std::function<void()>& read) {
    build_file_name(frame, extension);
    const bool exists = rt::file_exists(frame.work_name.view());
    // The unit is chosen before the existence test, so the caller gets one even when there is no
    // file.
    unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    if (!exists) return false;

    if (rt::open(unit, rt::named_file(frame.work_name.view(), rt::OpenStatus::Old, rt::Action::Read)) != 0) {
        stop_open_error(frame, frame.work_name.view(), NamedBy::Root);
    }
    // On leaving, the mark goes back to the file marked before, unless a stop is unwinding;
    // run_steps then names this file.
    const ReadingFile reading(frame, std::string(frame.work_name.trimmed()));
    read();
    return true;
}

bool read_control_block(const RunFrame& frame, int unit, std::string_view block, KeyListRef& head, KeyListRef& tail) {
    int nentries = 0;
    UTL_READBLOCK(0, block, std::span<const rt::FixedText>(), unit, frame.listing_unit, "*", false, head, tail,
                  nentries);
    // Zero entries means the block is absent or empty.
    return nentries >= 1;
}

void filter_settings(const RunFrame& frame, const KeyListRef& head, std::span<const Setting> settings) {
    int ierr = 0;
    for (const Setting& setting : settings)
        std::visit([&](auto* value) { filter_value(ierr, head, frame.listing_unit, setting.keyword, *value); },
                   setting.value);
}

}  // namespace program_frame
