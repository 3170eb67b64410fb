/*
 * The running service forks itself: the child returns to go on as the service, and the parent
 * stays behind as its watch. The watch passes control signals on to the service, reaps it, and
 * tells a crash from a chosen end by the last word the service wrote to the status file. After a
 * crash the watch records the cause in the status file and its .crash companion, waits out a
 * growing back-off, and forks a new service.
 */
#include "platform/service_supervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/local_time.h"

namespace orvalo {

namespace {

// The signals the watch relays to the service; SIGTERM and SIGINT also mark a stop, which ends the
// watch instead of restarting.
constexpr int kControlSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

std::string nowText() {
    const LocalDateTime t = toLocalDateTime(std::chrono::system_clock::now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Any failure to read counts as an empty status, which the watch treats as a service that never
// said it ran.
std::string statusOf(const std::filesystem::path& statusFile) {
    std::string text;
    try {
        readWholeFile(statusFile, text, 4096, false);
    } catch (const std::exception&) {
        return "";
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void write(const std::filesystem::path& file, const std::string& text) {
    try {
        writeFileAtomically(file, text + "\n");
    } catch (const std::exception&) {
        // The watch goes on without its record.
    }
}

// Waits for one of the blocked signals until the deadline (none: for good).
int waitSignal(const sigset_t& set, std::optional<std::chrono::steady_clock::time_point> until) {
    // Returns the signal taken, or 0 when the deadline passes or the wait fails other than by
    // interruption; EINTR loops.
    for (;;) {
        int got = -1;
        if (!until) {
            got = ::sigwaitinfo(&set, nullptr);
        } else {
            // Clamped at zero so a deadline already past polls once. For example, 1.5 s left gives
            // {1, 500000000}.
            const auto left = std::max(std::chrono::nanoseconds(0), *until - std::chrono::steady_clock::now());
            const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                                static_cast<long>(left.count() % 1'000'000'000)};
            got = ::sigtimedwait(&set, nullptr, &wait);
            if (got < 0 && errno == EAGAIN) return 0;
        }
        if (got > 0) return got;
        if (errno != EINTR) return 0;
    }
}

}  // namespace

std::filesystem::path crashFileOf(const std::filesystem::path& statusFile) {
    std::filesystem::path crash = statusFile;
    // For example, /x/Orvalo.status gives /x/Orvalo.crash.
    return crash.replace_extension(".crash");
}

std::optional<int> superviseThisService(const std::filesystem::path& statusFile, const SupervisorTiming& timing) {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kControlSignals) ::sigaddset(&set, signal);
    ::sigaddset(&set, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    const pid_t watch = ::getpid();
    auto backOff = timing.firstBackOff;
    bool stopAsked = false;
    for (;;) {
        const pid_t service = ::fork();
        if (service < 0) return std::nullopt;  // no watch: the service runs all the same
        if (service == 0) {
            // The service stops when its watch is gone, whoever ended it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The watch may have ended before PR_SET_DEATHSIG took effect; the service then ends
            // itself at once.
            if (::getppid() != watch) ::kill(::getpid(), SIGTERM);
            return std::nullopt;
        }
        if (::getpid() == watch) ::prctl(PR_SET_NAME, "OrvaloS-watch");
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            const int signal = waitSignal(set, std::nullopt);
            if (signal == SIGCHLD) {
                if (::waitpid(service, &status, WNOHANG) == service) break;
                continue;
            }
            if (signal == SIGTERM || signal == SIGINT) stopAsked = true;
            // A failed wait (0) is not relayed.
            if (signal > 0) ::kill(service, signal);
        }
        const bool bySignal = WIFSIGNALED(status);
        // An end by SIGKILL (9) gives 137, as a shell reports it.
        const int code = bySignal ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        const std::string said = statusOf(statusFile);
        const bool wasRunning = said == "running" || said == "paused";
        // A stop, a clean end, or a start it refused itself: the watch ends with it.
        if (stopAsked || (!bySignal && (code == 0 || !wasRunning))) return code;
        const std::string why =
            "failed: ended " +
            (bySignal ? "by signal " + std::to_string(WTERMSIG(status)) : "with exit status " + std::to_string(code)) +
            " at " + nowText();
        write(statusFile, why);
        write(crashFileOf(statusFile), why);
        // A run that lasted steadyAfter returns the delay to its first value.
        if (std::chrono::steady_clock::now() - started >= timing.steadyAfter) backOff = timing.firstBackOff;
        // A stop asked for during the back-off ends the watch at once.
        const auto restartAt = std::chrono::steady_clock::now() + backOff;
        // Other signals during the back-off are dropped, since no service is there to take them.
        for (int signal; (signal = waitSignal(set, restartAt)) != 0;) {
            if (signal == SIGTERM || signal == SIGINT) {
                write(statusFile, "stopped");
                return 0;
            }
        }
        // Each quick crash doubles the wait, capped at mostBackOff.
        backOff = std::min(backOff * 2, timing.mostBackOff);
    }
}

}  // namespace orvalo
