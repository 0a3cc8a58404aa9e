// The outputs of a run as a whole: the check and the placing of the normal end, and the end
// of every mark once the run is over.
#include "runtime/run_outputs.h"

#include <functional>
#include <string>
#include <vector>

#include "runtime/run_outputs_internal.h"
#include "runtime/stop.h"
#include "runtime/units.h"

namespace rt {

void put_tables_in_place_or_stop() {
    check_output_or_stop();
    const std::vector<std::string> failures = run_outputs_internal::put_tables_in_place();
    if (failures.empty()) return;
    begin_stop_report();
    for (const std::string& line : failures) (void)write_record(SCREEN, line);
    stop(EXIT_ERROR);
}

void end_run_or_stop(const std::function<void()>& write_end) {
    put_tables_in_place_or_stop();
    const std::vector<std::string> failures = run_outputs_internal::end_listing(write_end);
    if (failures.empty()) return;
    for (const std::string& line : failures) (void)write_record(SCREEN, line);
    stop(EXIT_ERROR);
}

namespace run_outputs_internal {

void forget_run_outputs() {
    forget_tables();
    forget_listing();
    release_run_lock();
}

}  // namespace run_outputs_internal

}  // namespace rt
