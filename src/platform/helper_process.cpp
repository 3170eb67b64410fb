#include "platform/helper_process.h"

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

HelperResult runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string_view input, std::chrono::steady_clock::time_point deadline,
                       const std::atomic<bool>* abort, const std::function<bool(std::string_view)>& sink) {
    HelperResult result;
    // The request goes through a socket: a helper that ends before reading it makes
    // our write fail with EPIPE instead of raising SIGPIPE in this process.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        result.error = SystemError(errno).what();
        return result;
    }
    UniqueFd request(pair[0]), theirs(pair[1]);
    Child child;
    try {
        ChildOptions options;
        options.arguments = {program.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.captureOutput = true;
        options.captureErrors = false;
        // Not ours: a root service's standard error may be root's terminal.
        options.quiet = true;
        options.standardInput = theirs.get();
        child = startChild(options);
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    theirs.reset();
    ::shutdown(request.get(), input.empty() ? SHUT_WR : SHUT_RD);

    bool outputOpen = true;
    bool ended = false;
    result.end = HelperEnd::Exited;  // unless something below ends it first
    char buffer[65536];
    while (!ended || outputOpen) {
        if (abort != nullptr && abort->load()) {
            result.end = HelperEnd::Aborted;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.end = HelperEnd::TimedOut;
            break;
        }
        // What is done with is not polled: a closed pipe or hung-up socket is always
        // ready, and would spin this loop.
        pollfd fds[3] = {{outputOpen ? child.output.get() : -1, POLLIN, 0},
                         {ended ? -1 : child.pidfd.get(), POLLIN, 0},
                         {input.empty() ? -1 : request.get(), POLLOUT, 0}};
        // The abort flag is looked at every tenth of a second.
        try {
            pollUntil(fds, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        } catch (const SystemError&) {
            result.end = HelperEnd::Aborted;
            break;
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::send(request.get(), input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) input = {};  // it will not read the rest
            if (input.empty()) ::shutdown(request.get(), SHUT_WR);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(child.output.get(), buffer, sizeof buffer);
            if (n > 0 && !sink(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                result.end = HelperEnd::SinkStopped;
                break;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) outputOpen = false;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ended = true;
    }
    if (result.end != HelperEnd::Exited) {
        endChild(child);  // its group: it leads one
        return result;
    }
    result.exitStatus = static_cast<int>(waitForChild(child, Deadline::max())->code());
    return result;
}

}  // namespace orvalo
