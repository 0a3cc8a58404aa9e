#include "common/run_frame.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/io.h"
#include "runtime/units.h"
#include "utilities/messages.h"
#include "utilities/run_services.h"

namespace program_frame {

namespace {

std::string text(std::string_view view) { return std::string(view); }

void write_banner(const RunFrame& frame, int unit) { rt::write(unit, frame.banner, frame.program_version); }

[[noreturn]] void stop_missing_root_name(const RunFrame& frame) {
    const std::string message =
        "(' !!!! ERROR MISSING ROOTFILENAME ON " + text(frame.program) + " ','COMMAND LINE !!!')";
    rt::open_or_stop(frame.listing_unit, rt::named_file(text(frame.program) + ".ERR", rt::OpenStatus::Replace));
    rt::write(rt::SCREEN, message);
    rt::write(frame.listing_unit, message);
    // A failure to write the error file is reported at the end of the run, after the stop text.
    (void)rt::close(frame.listing_unit);
    UTL_STOP(" PLEASE INCLUDE A ROOTFILENAME on the " + text(frame.program) + " COMMAND LINE");
}

}  // namespace

RunFrame::RunFrame(std::string_view program, std::string_view version, std::string_view banner)
    : program(program), banner(banner), program_version(VERSION_TEXT_LENGTH, version) {}

void begin_run(RunFrame& frame) {
    frame.start_stamp = rt::now();
    rt::write_list(rt::SCREEN);
    write_banner(frame, rt::SCREEN);
}

void open_listing(RunFrame& frame, std::string_view extension) {
    frame.listing_unit = UTL_FIND_FREE_UNIT(FIRST_UNIT, LAST_UNIT);
    frame.root_name = UTL_GETARG(1).view();
    if (frame.root_name.is_blank()) stop_missing_root_name(frame);
    build_file_name(frame, extension);
    rt::open_or_stop(frame.listing_unit, rt::named_file(frame.work_name.view(), rt::OpenStatus::Unknown));
    write_banner(frame, frame.listing_unit);
}

void check_interface_version(const RunFrame& frame) {
    int status = 0;
    UTL_VERSION_CHECK(frame.required_version.view(), status);
    if (status >= 0) return;
    MSGBUFFER = " Programming error:  Version " + text(frame.required_version.trimmed()) +
                " of ORVANTE API is required.  Version in use is " + text(api_version().trimmed()) +
                " -- Please download newer version " + "of ORVANTE API from NORDALE" + " ORVANTE web site.";
    UTL_PRINTMESSAGE(frame.listing_unit, "yes", "yes", "yes");
    if (frame.listing_unit >= 1) (void)rt::close(frame.listing_unit);
    UTL_STOP();
}

void empty_earlier_outputs(RunFrame& frame, std::initializer_list<std::string_view> extensions) {
    for (std::string_view extension : extensions) {
        build_file_name(frame, extension);
        const std::filesystem::path file(text(frame.work_name.trimmed()));
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) == 0) continue;
        std::filesystem::resize_file(file, 0, error);
        if (error) {
            MSGBUFFER = "ERROR: unable to empty the earlier file " + file.string() + ": " + error.message() + " (" +
                        text(frame.program) + ")";
            UTL_PRINTMESSAGE(frame.listing_unit);
            UTL_STOP();
        }
    }
}

void build_file_name(RunFrame& frame, std::string_view extension) {
    frame.work_name = text(frame.root_name.trimmed()) + text(extension);
}

void write_open_error(std::string_view program, int unit, std::string_view file) {
    const std::string format =
        "(/,/,' ERROR OPENING FILE \"',A,'\" -- STOP EXECUTION',/,/,' NOTE: DATA-EXCHANGE FILES FROM A SUCCESSFUL "
        "REGRESSION WITH THE',/,'    ROOT FILENAME SPECIFIED ON THE COMMAND LINE MUST BE PRESENT',/,'    IN THE "
        "DIRECTORY FOR INPUT TO " +
        text(program) + "',/,'    If that has been done, check that the root filename on',/,'    the " + text(program) +
        " command line is correct.',/)";
    rt::write(unit, format, rt::trim_right(file));
}

void end_run(const RunFrame& frame) {
    rt::check_output_or_stop();
    const std::string box =
        "(/,1X,80('*'),/,2X,'Normal termination of " + text(frame.program) + ", Version: ',A,/,1X,80('*'),/,/)";
    rt::write(rt::SCREEN, box, frame.program_version.trimmed());
    rt::write(frame.listing_unit, box, frame.program_version.trimmed());
    UTL_ENDTIME(frame.start_stamp, frame.listing_unit);
    rt::close_or_stop(frame.listing_unit);
}

}  // namespace program_frame
