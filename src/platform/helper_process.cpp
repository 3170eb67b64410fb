#include "platform/helper_process.h"

#include <optional>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/system_error.h"

namespace orvalo {

struct HelperProcess::State {
    Child child;
    UniqueFd request;  // while input is left to write
    std::string input;
    bool outputOpen = true;
    bool ended = false;
    bool stopped = false;  // the sink wanted no more
    std::optional<HelperResult> result;
};

HelperProcess::HelperProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             std::string_view input) {
    // The request goes through a socket: a helper that ends before reading it makes
    // our write fail with EPIPE instead of raising SIGPIPE in this process.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = SystemError(errno).what();
        return;
    }
    UniqueFd request(pair[0]), theirs(pair[1]);
    auto state = std::make_unique<State>();
    try {
        ChildOptions options;
        options.arguments = {program.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.captureOutput = true;
        options.captureErrors = false;
        // Not ours: a root service's standard error may be root's terminal.
        options.quiet = true;
        options.standardInput = theirs.get();
        state->child = startChild(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    theirs.reset();
    state->request = std::move(request);
    state->input = input;
    state_ = std::move(state);
    // A request mostly fits the socket's buffer: it is written whole now.
    writeInput();
}

void HelperProcess::writeInput() {
    State& s = *state_;
    while (s.request && !s.input.empty()) {
        const ssize_t n = ::send(s.request.get(), s.input.data(), s.input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) s.input.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && errno == EAGAIN) return;  // the rest when it has read some
        else s.input.clear();                       // it will not read the rest
    }
    if (s.request) {
        ::shutdown(s.request.get(), SHUT_WR);
        s.request.reset();
    }
}

int HelperProcess::inputFd() const { return state_ && state_->request ? state_->request.get() : -1; }

HelperProcess::~HelperProcess() {
    if (state_ && !done()) endChild(state_->child);
}

int HelperProcess::outputFd() const { return state_ && state_->outputOpen ? state_->child.output.get() : -1; }

int HelperProcess::endFd() const { return state_ && !state_->ended ? state_->child.pidfd.get() : -1; }

bool HelperProcess::done() const {
    return !state_ || state_->result || state_->stopped || (state_->ended && !state_->outputOpen);
}

void HelperProcess::advance(const std::function<bool(std::string_view)>& sink) {
    if (!state_ || done()) return;
    char buffer[65536];
    writeInput();
    // What is done with is not polled: a closed pipe or hung-up socket is always
    // ready, and would spin the loop.
    pollfd fds[2] = {{outputFd(), POLLIN, 0}, {endFd(), POLLIN, 0}};
    pollUntil(fds, std::chrono::steady_clock::now());
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        for (;;) {
            const ssize_t n = ::read(state_->child.output.get(), buffer, sizeof buffer);
            if (n > 0) {
                if (!sink(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                    state_->stopped = true;
                    return;
                }
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) state_->outputOpen = false;
            break;
        }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) state_->ended = true;
}

HelperResult HelperProcess::end(HelperEnd why) {
    HelperResult result;
    result.end = why;
    if (!state_) {
        result.end = HelperEnd::NotStarted;
        result.error = error_;
        return result;
    }
    if (!state_->result) endChild(state_->child);  // its group: it leads one
    state_->result = result;
    return result;
}

HelperResult HelperProcess::result() {
    if (!state_) return end(HelperEnd::NotStarted);
    if (state_->result) return *state_->result;
    if (state_->stopped) return end(HelperEnd::SinkStopped);
    HelperResult result;
    result.end = HelperEnd::Exited;
    result.exitStatus = static_cast<int>(waitForChild(state_->child, Deadline::max())->code());
    state_->result = result;
    return result;
}

HelperResult runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string_view input, std::chrono::steady_clock::time_point deadline,
                       const std::atomic<bool>* abort, const std::function<bool(std::string_view)>& sink) {
    HelperProcess helper(program, arguments, input);
    if (!helper.failed().empty()) return helper.end(HelperEnd::NotStarted);
    while (!helper.done()) {
        if (abort != nullptr && abort->load()) return helper.end(HelperEnd::Aborted);
        if (std::chrono::steady_clock::now() >= deadline) return helper.end(HelperEnd::TimedOut);
        pollfd fds[3] = {{helper.outputFd(), POLLIN, 0}, {helper.endFd(), POLLIN, 0}, {helper.inputFd(), POLLOUT, 0}};
        // The abort flag is looked at every tenth of a second.
        try {
            pollUntil(fds, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        } catch (const SystemError&) {
            return helper.end(HelperEnd::Aborted);
        }
        helper.advance(sink);
    }
    return helper.result();
}

}  // namespace orvalo
