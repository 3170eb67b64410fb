/*
 * Starts children with posix_spawn and tracks them until they are reaped. startChild builds the
 * file actions and attributes: standard input, an optional output pipe, /dev/null for quiet
 * streams, every descriptor above 2 closed, a new session and default signals. It then spawns
 * while holding OwnChildren, so the new pid is in ownPids before another holder of the mutex can
 * look. pinChild opens the pidfd that waitForChild, reapChild and endChild reap through, and each
 * of these drops the pid from ownPids; endOfEndedChild only reads the status. drainPipe and
 * processGroupAlive serve the caller's wait loop.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system_error.h"

extern char** environ;

namespace orvalo {

namespace {

// Variables by which a service manager hands sockets, watchdogs and its status
// channel to its service; a command started by the service must not believe they
// are meant for it (an OrvaloS it starts would take itself for the service).
constexpr const char* kServiceManagerVariables[] = {
    "NOTIFY_SOCKET=", "LISTEN_FDS=",   "LISTEN_PID=",    "LISTEN_FDNAMES=",
    "WATCHDOG_USEC=", "WATCHDOG_PID=", "INVOCATION_ID=", "ORVALO_SERVICE_STATUS_FILE="};

// Calls pidfd_open directly through syscall; gives -1 with errno set on failure.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The children started here and not reaped yet; under ownChildrenMutex().
Mutex& ownChildrenMutex() {
    // Function-local statics are built on first use, so the mutex and the set exist before any
    // caller, whatever the order of static initialization.
    static Mutex mutex;
    return mutex;
}

std::set<pid_t>& ownPids() {
    static std::set<pid_t> pids;
    return pids;
}

// Runs after each reap, so a pid the kernel later reuses is not taken for one of ours.
void forgetOwnChild(pid_t pid) {
    MutexLock lock(ownChildrenMutex());
    ownPids().erase(pid);
}

// si_code is CLD_EXITED for a normal exit; otherwise si_status holds the signal. Exit 3 gives
// {false, 3} and code 3; SIGKILL gives {true, 9} and code 137.
ChildEnd endOf(const siginfo_t& info) { return {info.si_code != CLD_EXITED, info.si_status}; }

// Owns the spawn file actions and attributes, so they are destroyed on every path out of
// startChild, throws included.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

// Drops each entry that starts with a listed prefix. Each prefix ends in '=', so
// NOTIFY_SOCKET=/run/x is dropped while NOTIFY_SOCKETS=1 stays.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool drop = false;
        for (const char* name : kServiceManagerVariables) drop = drop || variable.starts_with(name);
        if (!drop) result.emplace_back(variable);
    }
    return result;
}

Child startChild(const ChildOptions& options) {
    SpawnSetup setup;
    int pipeEnds[2] = {-1, -1};
    if (options.captureOutput && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw SystemError(errno);
    // Without captureOutput both ends hold -1. When capturing, the parent's write end closes as
    // startChild returns, so the reader sees end-of-file once the child and its descendants close
    // theirs.
    UniqueFd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    const int output[2] = {readEnd.get(), writeEnd.get()};
    int error = options.standardInput >= 0
                    ? ::posix_spawn_file_actions_adddup2(&setup.actions_, options.standardInput, STDIN_FILENO)
                    : ::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0 && options.captureOutput)
        error = ::posix_spawn_file_actions_adddup2(&setup.actions_, output[1], STDOUT_FILENO);
    if (error == 0 && options.captureOutput && options.captureErrors)
        error = ::posix_spawn_file_actions_adddup2(&setup.actions_, output[1], STDERR_FILENO);
    // Quiet sends to /dev/null only the streams that are not going into the pipe: both without
    // capture, only standard error when capturing without captureErrors.
    if (error == 0 && options.quiet && !options.captureOutput)
        error = ::posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (error == 0 && options.quiet && !(options.captureOutput && options.captureErrors))
        error = ::posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Our descriptors are close-on-exec; this also covers any a library opened without it.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);
    if (error == 0 && !options.currentDirectory.empty())
        error = ::posix_spawn_file_actions_addchdir_np(&setup.actions_, options.currentDirectory.c_str());
    // SETSID makes the child lead a new session and process group whose id equals its pid, which
    // signalGroup and endChild rely on. The cleared mask and all-default handlers keep our blocked
    // or ignored signals from reaching it.
    if (error == 0)
        error = ::posix_spawnattr_setflags(&setup.attributes_,
                                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&setup.attributes_, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&setup.attributes_, &all);
    if (error != 0) throw SystemError(error);

    std::vector<std::string> arguments = options.arguments;
    if (arguments.empty()) arguments = {"/bin/sh", "-c", options.commandLine};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.environment.empty() ? childEnvironment() : options.environment;
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Without program, the first argument is executed. posix_spawn does not search PATH, so it
    // must be a path.
    const std::string& program = options.program.empty() ? arguments.front() : options.program;
    Child child;
    {
        // Holding the mutex across the spawn and the insert means a holder of OwnChildren never
        // sees the new pid as foreign.
        const OwnChildren own;
        error = ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), envp.data());
        if (error != 0) throw SystemError(error);
        child.pid = pid;
        ownPids().insert(pid);
    }
    // On failure pinChild kills and reaps the child and throws, so no unpinned child is returned.
    child.pidfd = pinChild(pid);
    if (options.captureOutput) {
        ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
        child.output = std::move(readEnd);  // the write end is the child's alone now
    }
    return child;
}

OwnChildren::OwnChildren() : lock_(ownChildrenMutex()) {}

bool OwnChildren::holds(pid_t pid) const { return ownPids().count(pid) != 0; }

UniqueFd pinChild(pid_t pid) {
    // The pidfd pins the child: it cannot be reaped by anyone else before we read it.
    UniqueFd pidfd(openPidfd(pid));
    if (!pidfd) {
        // Saved before kill and waitpid can overwrite errno. The kill targets -pid, the whole
        // group the child leads.
        const int openError = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        forgetOwnChild(pid);
        throw SystemError(openError);
    }
    ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
    return pidfd;
}

// Keeps only the newest output. With keepBytes 100 and 30 bytes held, a read of 90 makes 120; the
// first 20 are erased and cut is set.
void drainPipe(UniqueFd& pipe, std::string& into, std::size_t keepBytes, bool& cut) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            if (into.size() > keepBytes) {
                into.erase(0, into.size() - keepBytes);
                cut = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        pipe.reset();  // its end (or an error): nothing more comes
        return;
    }
}

// The pidfd becomes readable when the child ends, and a zero from pollUntil means the deadline
// came first. waitid with P_PIDFD then reaps, retrying on EINTR.
std::optional<ChildEnd> waitForChild(Child& child, Deadline deadline) {
    pollfd ended{child.pidfd.get(), POLLIN, 0};
    if (pollUntil({&ended, 1}, deadline) == 0) return std::nullopt;
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()), &info, WEXITED) != 0)
        if (errno != EINTR) throw SystemError(errno);
    child.pidfd.reset();
    forgetOwnChild(child.pid);
    return endOf(info);
}

// WNOWAIT reads the status but leaves the zombie, so its pid and group id stay reserved.
ChildEnd endOfEndedChild(const Child& child) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()), &info, WEXITED | WNOWAIT) != 0)
        throw SystemError(errno);
    return endOf(info);
}

// Returns at once for a child already reaped. Errors other than EINTR end the loop, and the child
// is forgotten anyway.
void reapChild(Child& child) {
    if (!child.pidfd) return;
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    child.pidfd.reset();
    forgetOwnChild(child.pid);
}

// Refuses a group id of zero or less: zero would signal our own group, and a negative one a single
// process.
bool signalGroup(pid_t group, int signal) { return group > 0 && ::kill(-group, signal) == 0; }

// Scans each process's stat for a pgrp equal to group with a state other than zombie or dead, and
// stops at the first match. If /proc cannot be opened, it falls back on signal 0.
bool processGroupAlive(pid_t group) {
    if (group <= 0) return false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return signalGroup(group, 0);
    bool alive = false;
    char path[300];
    char text[512];
    while (!alive) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr) break;
        // Only entries beginning with 1 to 9 are process ids.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        // For "42 (a) b) S 1 42 …" the last ')' is found, giving state S, ppid 1 and pgrp 42.
        if (close != nullptr && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3)
            alive = pgrp == group && state != 'Z' && state != 'X';
    }
    ::closedir(proc);
    return alive;
}

// Kills the group only while a pid is set, reaps, then resets the Child so its pid is -1 again.
void endChild(Child& child) {
    if (child.pid > 0) ::kill(-child.pid, SIGKILL);
    reapChild(child);
    child = Child{};
}

}  // namespace orvalo
