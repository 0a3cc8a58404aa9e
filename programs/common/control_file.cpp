#include "common/control_file.h"

#include <span>
#include <string>

#include "runtime/fixed_text.h"
#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/readblock.h"
#include "utilities/run_services.h"

namespace program_frame {

bool read_control_file(RunFrame& frame, std::string_view extension, int& unit, const std::function<void()>& read) {
    build_file_name(frame, extension);
    const bool exists = rt::file_exists(frame.work_name.view());
    unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    if (!exists) return false;

    if (rt::open(unit, rt::named_file(frame.work_name.view(), rt::OpenStatus::Old, rt::Action::Read)) != 0) {
        write_open_error(frame.program, rt::SCREEN, frame.work_name.view());
        UTL_STOP();
    }
    const ReadingFile reading(frame, std::string(frame.work_name.trimmed()));
    read();
    return true;
}

bool read_control_block(const RunFrame& frame, int unit, std::string_view block, KeyListRef& head, KeyListRef& tail) {
    int nentries = 0;
    UTL_READBLOCK(0, block, std::span<const rt::FixedText>(), unit, frame.listing_unit, "*", false, head, tail,
                  nentries);
    return nentries >= 1;
}

}  // namespace program_frame
