// The points where the tests step into the end of a run: each does what a test asked for
// there, and nothing in a program.
#include <functional>
#include <utility>

#include "runtime/run_outputs_internal.h"
#include "runtime/run_outputs_testing_internal.h"

namespace rt::run_outputs_internal {

namespace {

struct Hooks {
    std::function<void(EndStep)> end_step;
    std::function<void()> hidden_name;
    std::function<void()> after_disarm;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace

void end_step_reached(EndStep step) {
    if (hooks().end_step) hooks().end_step(step);
}

void hidden_name_given() {
    if (hooks().hidden_name) hooks().hidden_name();
}

void after_disarm() {
    if (hooks().after_disarm) hooks().after_disarm();
}

void set_end_step_hook(std::function<void(EndStep)> hook) { hooks().end_step = std::move(hook); }

void set_hidden_name_hook(std::function<void()> hook) { hooks().hidden_name = std::move(hook); }

void set_after_disarm_hook(std::function<void()> hook) { hooks().after_disarm = std::move(hook); }

}  // namespace rt::run_outputs_internal
