// The keeper of a run: the parent of its command, as cron's per-job child is.
// It starts the command as the request's RunContext says, reads its output
// (keeping the last bytes), reports its start, end and output to the program that
// asked for the run, and closes its process group when asked. When that program is
// gone (a stop, an update, a crash), the command runs on: the keeper still closes
// it at its kill time, and records the run's start and end in runs.db itself. The
// ended command stays unreaped until no close can come any more, so its group id
// cannot pass to another process meanwhile.
//
// A keeper serves one run at a time; once its program has recorded a run's end, it
// waits for the next run the program hands it (so a burst of short commands
// needs as many keepers as commands run at once, not one per run), and it ends
// when its program closes the socket. One thread; one poll loop over the
// program's socket, the command's pidfd and its output pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "execution/keeper_protocol.h"
#include "platform/child_process.h"
#include "platform/command_child.h"
#include "platform/unique_fd.h"

namespace orvalo {

// Reads the socket until its first whole message has come; nullopt when it ends
// before, or brings no frames. What came after it stays in frames.
std::optional<KeeperMessage> readFirstMessage(int socket, KeeperFrameReader& frames);

class CommandKeeper {
public:
    // socket: the program's end is the other; the keeper owns this one.
    explicit CommandKeeper(UniqueFd socket) : socket_(std::move(socket)) {}
    // The same, when its first message (the request) has been read already.
    CommandKeeper(UniqueFd socket, KeeperMessage first, KeeperFrameReader frames)
        : socket_(std::move(socket)), frames_(std::move(frames)), first_(std::move(first)) {}
    // Serves the runs its program hands it, each command to its end, until the
    // program is gone; the exit status (64: no request came).
    int run();

private:
    using Clock = std::chrono::steady_clock;

    bool readRequest();
    // One run, from its request to its end; the exit status.
    int serve();
    void resetRun();
    void send(const KeeperMessage& message);
    void readProgram();
    void takeMessages();
    void onMessage(const KeeperMessage& message);
    void programGone();
    void readOutput();
    void commandEnded();
    // Sends or records the result once the output is collected.
    void finishResult();
    // SIGTERM to the group (unless killAtOnce), then SIGKILL after the grace (0: at
    // once; negative: never). answer: the program waits to hear it is done.
    void close(CloseReason reason, std::int64_t graceMs, bool answer, bool killAtOnce = false);
    void endGrace();
    void reapWhenDone();
    bool done() const;
    // The deadline the loop next wakes for, if any.
    std::optional<Clock::time_point> nextWake() const;
    void recordStart();

    UniqueFd socket_;
    KeeperRequest request_;
    KeeperFrameReader frames_;
    std::optional<KeeperMessage> first_;
    Child child_;
    std::string process_;   // this process, named for good
    std::string identity_;  // the run's keeper, as the history names it
    int served_ = 0;        // runs before this one
    std::int64_t startMs_ = 0;

    bool programGone_ = false;  // the socket has reached its end
    bool programDone_ = false;  // the program recorded the run's end
    bool released_ = false;     // no close will come from the program
    bool startRecorded_ = false;
    std::optional<ChildEnd> end_;
    std::int64_t endMs_ = 0;
    bool reaped_ = false;
    std::string output_;
    bool outputCut_ = false;
    Clock::time_point collectUntil_{};
    bool resultDone_ = false;
    std::optional<CloseReason> closedWhileRunning_;
    bool closeDone_ = false;
    std::optional<Clock::time_point> graceUntil_;
    bool answerClose_ = false;
    bool closeExisted_ = false, closeRunning_ = false;
};

}  // namespace orvalo
