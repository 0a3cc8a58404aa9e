// A named pipe fed by a writer thread, for a reader that opens it by name as any file: the
// writer waits whenever the pipe is full, so the reader meets the text as a pipe gives it,
// a part at a time, and can never read it again.
//
// A reader that stops before the end may keep its end of the pipe open: on destruction the
// rest is drained, and a writer still waiting for a reader gets one, so that the thread always
// ends. SIGPIPE is blocked in the writer thread alone (a reader that closed its end makes the
// writes fail instead).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/row_names.h"
#include "support/work_dir.h"

namespace rt::testing {

class FifoWriter {
public:
    FifoWriter(std::string name, std::string text) : name_(std::move(name)) {
        if (::mkfifo(name_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + name_);
        writer_ = std::thread([this, text = std::move(text)] {
            send(text);
            done_ = true;
        });
    }
    ~FifoWriter() {
        const int fd = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char chunk[64 * 1024];
        while (fd >= 0 && !done_) {
            pollfd wanted{fd, POLLIN, 0};
            (void)::poll(&wanted, 1, 100);
            (void)::read(fd, chunk, sizeof chunk);
        }
        writer_.join();
        if (fd >= 0) ::close(fd);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    void send(const std::string& text) const {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t k = ::write(fd, text.data() + sent, text.size() - sent);
            if (k < 0) break;
            sent += static_cast<std::size_t>(k);
        }
        ::close(fd);
    }

    std::string name_;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

// Where the input of a test comes from: a file written whole, or a pipe fed as it is read.
enum class InputSource { File, Pipe };

// For INSTANTIATE_TEST_SUITE_P over the rows of a table, each read from both sources
// (::testing::Combine(rows, ::testing::Values(InputSource::File, InputSource::Pipe))): a row
// named "<index>_<source>_<its name>".
struct RowNamedBySource {
    template <class Info>
    std::string operator()(const Info& info) const {
        const auto& [row, source] = info.param;
        return library_testing::row_name(info.index,
                                         std::string(source == InputSource::File ? "file " : "pipe ") + row.name);
    }
};

// Makes `name` give `text` from `source`; the writer of a pipe is kept in `pipe`.
inline void make_input(InputSource source, const std::string& name, std::string text, std::optional<FifoWriter>& pipe) {
    if (source == InputSource::File)
        write_file(name, text);
    else
        pipe.emplace(name, std::move(text));
}

}  // namespace rt::testing
