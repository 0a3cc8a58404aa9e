// The interrupts of a run: the handler of SIGINT, SIGTERM and SIGHUP, its arming and
// disarming, and what it acts on.
//
// The handler reads only the fixed record below, which the tables and the listing publish to
// (run_outputs_internal.h) before the step that makes each entry matter: a hidden temporary
// name as its file is made (the interrupts held), a table's descriptor before it is put in
// place.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "runtime/run_outputs_internal.h"

namespace rt::run_outputs_internal {

namespace {

// The handler reads every one of these atomics: none may take a lock.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the descriptors as atomics");
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads the names as atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads whether the run is final");

// What the handler acts on, by the slot of a table on disk (the first table_count slots): the
// hidden temporary names to remove (null: none), the descriptors of the tables already in
// place, to empty, each plus one (0: none), and the descriptor of the listing (-1: none).
struct HandlerMarks {
    std::array<std::atomic<const char*>, MAX_TABLES> hidden_names{};
    std::array<std::atomic<int>, MAX_TABLES> placed_fds_1{};
    std::atomic<int> table_count{0};
    // The record of the hidden temporary names, removed after them (null: none).
    std::atomic<const char*> record{nullptr};
    std::atomic<int> listing_fd{-1};
    // Set once every step of the normal end is done: from then on a signal only ends the
    // process, with no line of an interrupted run.
    std::atomic<bool> run_final{false};

    // The thread the run started on, which handles the interrupts, and the actions the
    // signals had before.
    pthread_t main_thread{};
    bool armed = false;
    std::array<struct sigaction, 5> before{};
};

// Constant-initialised, so that the handler never meets it half made.
constinit HandlerMarks the_marks;

HandlerMarks& marks() { return the_marks; }

constexpr std::array<int, 3> kInterrupts = {SIGINT, SIGTERM, SIGHUP};
// Ignored while the run goes on: the write fails instead.
constexpr std::array<int, 2> kIgnored = {SIGPIPE, SIGXFSZ};

// The name of an interrupt, for its lines.
constexpr std::string_view name_of(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

// Writes all of `text` to `fd`, as far as it goes (async-signal-safe).
void write_all(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t k = ::write(fd, p, left);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        left -= static_cast<std::size_t>(k);
    }
}

// Writes `text` to `fd` in one write, only when `fd` can take it at once (async-signal-safe): a
// screen that cannot (a pipe whose reader has stalled, a paused terminal) never holds back the
// end of the run, and goes without the line.
void write_if_ready(int fd, std::string_view text) {
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    (void)!::write(fd, text.data(), text.size());
}

// A line of the handler, made in place (async-signal-safe); what does not fit is cut.
class HandlerLine {
public:
    HandlerLine& operator<<(std::string_view text) {
        const std::size_t n = std::min(text.size(), text_.size() - size_);
        std::copy_n(text.data(), n, text_.data() + size_);
        size_ += n;
        return *this;
    }
    std::string_view view() const { return {text_.data(), size_}; }

private:
    std::array<char, 256> text_{};
    std::size_t size_ = 0;
};

// Ends the process by `signal` itself, with its default action.
[[noreturn]] void end_by(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of these signals ends the process
}

extern "C" void on_interrupt(int signal) {
    HandlerMarks& m = marks();
    if (!pthread_equal(pthread_self(), m.main_thread)) {
        // The main thread ends the run; this one goes on until then.
        pthread_kill(m.main_thread, signal);
        return;
    }
    if (m.run_final.load(std::memory_order_acquire)) end_by(signal);
    // The named tables not yet in place are as the start of the run left them: their hidden
    // temporary files go, and the tables already in place are emptied.
    const int count = m.table_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (const char* name = m.hidden_names[slot].load(std::memory_order_acquire)) (void)::unlink(name);
        if (const int fd = m.placed_fds_1[slot].load(std::memory_order_acquire) - 1; fd >= 0) (void)::ftruncate(fd, 0);
    }
    if (const char* record = m.record.load(std::memory_order_acquire)) (void)::unlink(record);
    // The lines of the interrupt, each beginning with a new line, since what reached the file
    // before may end inside a record.
    const auto line = [signal](std::string_view rest) {
        HandlerLine text;
        text << "\n *** RUN INTERRUPTED (" << name_of(signal) << "): the run stopped before its end; " << rest;
        return text;
    };
    if (const int fd = m.listing_fd.load(std::memory_order_acquire); fd >= 0 && ::lseek(fd, 0, SEEK_END) >= 0)
        write_all(fd, line("this listing is not complete\n").view());
    write_if_ready(STDOUT_FILENO, line("the tables it had opened are emptied\n").view());
    end_by(signal);
}

}  // namespace

void arm_interrupts() {
    HandlerMarks& m = marks();
    m.main_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        sigaction(kInterrupts[i], nullptr, &m.before[i]);
        if (m.before[i].sa_handler != SIG_IGN) sigaction(kInterrupts[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kIgnored.size(); ++i)
        sigaction(kIgnored[i], &ignore, &m.before[kInterrupts.size() + i]);
    m.armed = true;
}

void disarm_interrupts() {
    HandlerMarks& m = marks();
    if (!m.armed) return;
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) sigaction(kInterrupts[i], &m.before[i], nullptr);
    for (std::size_t i = 0; i < kIgnored.size(); ++i)
        sigaction(kIgnored[i], &m.before[kInterrupts.size() + i], nullptr);
    m.armed = false;
}

void publish_table_count(int count) {
    HandlerMarks& m = marks();
    m.table_count.store(count, std::memory_order_release);
    if (count > 0) return;
    for (auto& name : m.hidden_names) name.store(nullptr, std::memory_order_relaxed);
    for (auto& fd : m.placed_fds_1) fd.store(0, std::memory_order_relaxed);
}

void publish_hidden_name(int slot, const char* name) {
    marks().hidden_names[static_cast<std::size_t>(slot)].store(name, std::memory_order_release);
}

void publish_placed_table(int slot, int fd) {
    marks().placed_fds_1[static_cast<std::size_t>(slot)].store(fd + 1, std::memory_order_release);
}

void publish_record(const char* name) { marks().record.store(name, std::memory_order_release); }

int publish_listing(int fd) { return marks().listing_fd.exchange(fd, std::memory_order_acq_rel); }

void publish_run_final(bool final) { marks().run_final.store(final, std::memory_order_release); }

HeldInterrupts::HeldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kInterrupts) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

HeldInterrupts::~HeldInterrupts() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace rt::run_outputs_internal
