// Starting a program of ours (a helper, the service, the keeper of a command) as a
// child process on Linux, and waiting for its end. The child runs
// "/bin/sh -c <command line>" or a program directly in a new session, so it leads
// its own process group; its standard input is /dev/null, it inherits no descriptor
// of ours, and the variables by which a service manager talks to its service are
// removed from its environment. Each child is watched through a pidfd and reaped by
// whoever holds it. Functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/mutex.h"
#include "platform/descriptor_wait.h"
#include "platform/unique_fd.h"

namespace orvalo {

struct ChildOptions {
    std::string commandLine;
    // When given, this program (a path) and its arguments, run without a shell.
    std::vector<std::string> arguments;
    std::string program;                   // the file to execute, when not the first argument
    bool captureOutput = false;            // standard output and error into one pipe (Child::outputFd)
    bool captureErrors = true;             // with captureOutput: standard error too
    bool quiet = false;                    // what is not captured goes to /dev/null, not to ours
    int standardInput = -1;                // a descriptor the child reads; -1: /dev/null
    std::string currentDirectory;          // empty: ours
    std::vector<std::string> environment;  // empty: ours, less the service manager's variables
};

struct Child {
    pid_t pid = -1;   // also the id of its process group
    UniqueFd pidfd;   // pins the child: nobody else can reap it
    UniqueFd output;  // the read end of the output pipe (non-blocking), when captured
};

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
    bool signaled = false;
    int value = 0;  // the exit status, or the signal number
    // The exit status, or 128 + the signal number.
    unsigned code() const { return signaled ? 128u + static_cast<unsigned>(value) : static_cast<unsigned>(value); }
};

// Raises SystemError when the child cannot be started.
Child startChild(const ChildOptions& options);

// The children started here and not reaped yet, held still while it lives: a child
// being started is registered before anyone can look (orphan_reaper.h).
class OwnChildren {
public:
    OwnChildren();
    bool holds(pid_t pid) const;

private:
    MutexLock lock_;
};

// The pidfd that pins a child just started (close-on-exec); when none can be had,
// the child's group is killed and the child reaped, and SystemError raised.
UniqueFd pinChild(pid_t pid);

// Waits until the child ends or the deadline passes. Returns how it ended, once it
// has and is reaped (its pidfd closed); nullopt when the deadline came first.
std::optional<ChildEnd> waitForChild(Child& child, Deadline deadline);

// How a child whose pidfd has become readable ended, leaving it unreaped: a zombie
// keeps its pid, and with it the id of its process group, from being given to
// another process until whoever holds the Child reaps it (reapChild).
ChildEnd endOfEndedChild(const Child& child);
void reapChild(Child& child);

// Sends a signal to the child's whole process group; false when no process of the
// group is left (errno is then ESRCH).
bool signalGroup(pid_t group, int signal);

// Whether a process of the group is alive (zombies do not count). Reads /proc;
// meant for the rare moments a kill time is reached.
bool processGroupAlive(pid_t group);

// Ends the child's process group (SIGKILL) and reaps the child, closing its pidfd
// and output pipe: for a child that must not outlive a wait.
void endChild(Child& child);

// Reads what a non-blocking pipe holds now and appends it to into, keeping at most
// its last keepBytes (cut says whether anything was dropped). At the pipe's end, or
// on an error, closes it.
void drainPipe(UniqueFd& pipe, std::string& into, std::size_t keepBytes, bool& cut);

// The environment a child gets when none is given.
std::vector<std::string> childEnvironment();

}  // namespace orvalo
