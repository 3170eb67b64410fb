// Starts one command and follows it, through the command's keeper (orvalo-run,
// keeper/command_keeper.h): the keeper is the command's parent and applies its
// RunContext; the launcher talks to it over a socket from the thread that owns the
// launcher, as Ninja's subprocess runner does: wait() blocks on the socket together
// with a deadline and a stop descriptor, with no thread of its own and no main loop.
//
// The command outlives the launcher: letting go (detach(), finish() or the
// destructor) leaves it running under its keeper, which still closes it at the kill
// deadline given and records its end in the history when nobody else will.
//
// One thread creates, uses and destroys a launcher; closeFromAnotherThread() is
// the one call other threads may make. Errors: Error "Cannot perform this operation
// when process is running", "Process is not running"; SystemError when a start
// fails (its text says what failed).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include "base/mutex.h"
#include <optional>
#include <string>
#include <sys/types.h>

#include "execution/keeper_link.h"
#include "execution/keeper_protocol.h"
#include "execution/run_context.h"
#include "platform/child_process.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace orvalo {

class ProcessLauncher {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    enum class WaitResult { Ended, DeadlinePassed, Stopped };

    ProcessLauncher() = default;
    ~ProcessLauncher() { detach(); }
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;

    void setContext(RunContext context) { context_ = std::move(context); }
    const RunContext& context() const { return context_; }
    // The history row the keeper completes should this program be gone before the
    // command's end.
    void setRecord(std::filesystem::path database, RunStart start);
    // Should this program be gone by then, the keeper closes the command at `at`
    // itself, giving it `grace` before SIGKILL.
    void setKillDeadline(Deadline at, std::chrono::milliseconds grace);

    void run();
    // Blocks until the command ends, the deadline passes or stopFd (when not -1)
    // becomes readable. Once the command has ended it waits for the other two only.
    WaitResult wait(Deadline deadline, int stopFd = -1);
    // Waits for the command's output (what the keeper collected until every writer
    // closed it, or for a second after its end).
    WaitResult collectOutput(Deadline deadline, int stopFd = -1);

    // Closes the command's whole process group, also once the command itself has
    // ended (what it left in the background): SIGTERM, then SIGKILL after grace
    // (zero: at once; negative: never). Blocks until done; true when the command
    // itself was still running.
    bool close(CloseReason reason, std::chrono::milliseconds grace);
    // The same, for another thread: asks and returns at once (the answer is dropped).
    void closeFromAnotherThread(CloseReason reason, std::chrono::milliseconds grace);
    // SIGTERM to the group; true when the group still existed.
    bool requestClose();
    // SIGKILL to the group.
    bool kill();

    // Tells the keeper no close will come (but for a replacing run's): it may reap
    // the command as soon as it ends.
    void promiseNoClose();
    // Lets go of the keeper: nothing more is asked of it and the run's end is left
    // to it. finish() says the run's end has been recorded, so the keeper need not.
    void detach();
    void finish();

    bool running() const { return keeperOpen() && answers_.started && !answers_.ended; }
    // How the command ended, once wait() saw the end; nullopt also when its keeper
    // was lost before it could say.
    std::optional<ChildEnd> end() const { return answers_.end; }
    std::optional<unsigned> exitCode() const {
        return answers_.end ? std::optional<unsigned>(answers_.end->code()) : std::nullopt;
    }
    std::int64_t endMs() const { return answers_.endMs; }
    std::int64_t startMs() const { return answers_.startMs; }
    // The same moment in Unix µs, and when the keeper had the request (0 from a
    // keeper that did not say).
    std::int64_t startMicros() const { return answers_.startMicros; }
    std::int64_t askedMicros() const { return answers_.askedMicros; }
    pid_t processId() const { return answers_.pid; }
    // "<pid>:<start time>" of the keeper: the history row's keeper.
    const std::string& keeperIdentity() const { return answers_.keeper; }
    const std::string& output() const { return answers_.output; }
    bool outputCut() const { return answers_.outputCut; }
    bool outputCollected() const { return answers_.collected; }
    // Why the command was closed while it ran, once its output is collected.
    std::optional<CloseReason> closedWhileRunning() const { return answers_.closedWhileRunning; }

private:
    bool keeperOpen() const { return static_cast<bool>(socket_); }
    void requireRunning() const;
    void send(const KeeperMessage& message);
    // Reads the socket until predicate holds, the deadline passes or stopFd is readable.
    template <typename Done>
    WaitResult readUntil(Done done, Deadline deadline, int stopFd);
    void keeperLost();

    RunContext context_;
    std::string database_;
    RunStart start_;
    std::optional<std::int64_t> killAtMs_;
    std::int64_t graceMs_ = 0;

    UniqueFd socket_;
    Mutex sendMutex_;  // frames from the owner and from closeFromAnotherThread
    KeeperFrameReader frames_;
    KeeperAnswers answers_;
    bool endTold_ = false;  // wait() has returned Ended
    std::atomic<int> closesAsked_{0};
};

}  // namespace orvalo
