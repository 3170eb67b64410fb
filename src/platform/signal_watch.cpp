/*
 * Turns signals into readable events on a signalfd that the main loop watches, so handlers run as
 * loop tasks. The signals must already be blocked (blockSignals), or the kernel delivers them the
 * usual way instead of queueing them on the descriptor.
 */
#include "platform/signal_watch.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace orvalo {

namespace {
sigset_t setOf(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) sigaddset(&set, s);
    return set;
}
}  // namespace

void blockSignals(std::initializer_list<int> signals) {
    const sigset_t set = setOf(signals);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch(MainLoop& loop, std::initializer_list<int> signals, Handler handler)
    : loop_(loop), handler_(std::move(handler)) {
    const sigset_t set = setOf(signals);
    // SFD_NONBLOCK lets the read loop below stop once nothing is pending; SFD_CLOEXEC keeps the
    // descriptor out of programs this process runs.
    fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_) throw SystemError(errno);
    loop_.watchReadable(fd_.get(), [this] {
        signalfd_siginfo info{};
        // Drains every queued record in one wakeup, so several pending signals each reach the
        // handler.
        while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            handler_(static_cast<int>(info.ssi_signo));
    });
}

// Runs before fd_ is closed, because members are destroyed after this body, so the loop never
// watches a closed descriptor.
SignalWatch::~SignalWatch() { loop_.unwatch(fd_.get()); }

}  // namespace orvalo
