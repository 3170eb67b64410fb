/*
 * Serves run requests that its program sends over a socket. For each request it starts the
 * command, sends started, ended and result messages, and handles close, release and done messages.
 * serve polls the socket, the command's output pipe and its pidfd, with timers for a close's
 * grace, for collecting output after the end, and for a kill time. If the program goes away before
 * done, the keeper writes the run's start and end to the history database itself. After each run,
 * resetRun clears the per-run state, and the next request is read from the same frame buffer.
 */
#include "keeper/command_keeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "execution/run_history.h"
#include "platform/clock.h"
#include "platform/socket_io.h"
#include "platform/process_identity.h"
#include "platform/system_error.h"
#include "platform/user_account.h"

namespace orvalo {

namespace {

// While a close's grace runs, the group is looked at this often.
constexpr std::chrono::milliseconds kGraceStep{100};
// What the command's output pipe still brings after its end is read this long.
constexpr std::chrono::seconds kCollectAfterEnd{1};

// The steady clock, which request_.killAtMs is compared against, so wall-clock jumps do not move
// the kill time.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With a user, uid, gid and supplementary groups are resolved here, before the spawn.
CommandSpawn spawnOf(const RunContext& c) {
    CommandSpawn spawn;
    spawn.commandLine = c.commandLine;
    spawn.shell = c.shell;
    spawn.program = c.program;
    spawn.arguments = c.arguments;
    spawn.folder = c.folder;
    spawn.environment = c.environment;
    spawn.umask = c.umask;
    spawn.input = c.input;
    if (c.user) {
        spawn.uid = c.user->uid;
        spawn.gid = c.user->gid;
        spawn.groups = userGroups(*c.user);
    }
    return spawn;
}

}  // namespace

// Decodes buffered frames before reading again, so a request that came after a previous run's done
// is used at once. A frame error or end of socket gives nullopt.
std::optional<KeeperMessage> readFirstMessage(int socket, KeeperFrameReader& frames) {
    char buffer[65536];
    for (;;) {
        try {
            if (auto message = frames.next()) return message;
        } catch (const Error&) {
            return std::nullopt;
        }
        const SocketRead got = readSome(socket, buffer, sizeof buffer);
        if (got.retry) continue;
        if (got.ended) return std::nullopt;
        frames.feed(std::string_view(buffer, got.bytes));
    }
}

bool CommandKeeper::readRequest() {
    // first_ holds a message that has been read but not yet decoded.
    if (!first_) first_ = readFirstMessage(socket_.get(), frames_);
    if (!first_) return false;
    const std::optional<KeeperRequest> request = decodeKeeperRequest(*first_);
    first_.reset();
    // A message that does not decode as a request returns false, which ends run.
    if (request) request_ = *request;
    return request.has_value();
}

void CommandKeeper::send(const KeeperMessage& message) {
    // Once the program is gone, messages are dropped.
    if (programGone_) return;
    const std::string frame = encodeKeeperFrame(message);
    // A failed send marks the program gone, which may make the keeper record the run itself.
    if (!sendAll(socket_.get(), frame)) programGone();
}

int CommandKeeper::run() {
    // 64 survives only if no request was ever read; serve returns 0 or 1.
    int status = 64;  // no request came
    while (readRequest()) {
        status = serve();
        // A poll failure (1) or a departed program ends the keeper after this run.
        if (status != 0 || programGone_) return status;
        // The run is recorded: the keeper waits for the next one its program hands it.
        resetRun();
    }
    // Example: one run served, then the socket closes, returns 0.
    return status == 64 ? 64 : 0;
}

void CommandKeeper::resetRun() {
    // served_ grows, so the next run's identity gets a numeric suffix.
    ++served_;
    request_ = KeeperRequest();
    child_ = Child();
    startMs_ = 0;
    programDone_ = false;
    released_ = false;
    startRecorded_ = false;
    end_.reset();
    endMs_ = 0;
    reaped_ = false;
    output_.clear();
    outputCut_ = false;
    collectUntil_ = {};
    resultDone_ = false;
    closedWhileRunning_.reset();
    closeDone_ = false;
    graceUntil_.reset();
    answerClose_ = false;
    closeExisted_ = closeRunning_ = false;
}

int CommandKeeper::serve() {
    const auto asked = SystemClock::instance().now().time_since_epoch();
    try {
        // A spawn failure answers "failed" with the error code and returns 0, so run waits for the
        // next request.
        child_ = startCommandChild(spawnOf(request_.context));
    } catch (const SystemError& e) {
        send({{"kind", "failed"}, {"code", std::to_string(e.code())}, {"what", e.context()}});
        return 0;
    }
    // One name per run: a keeper that serves runs one after another names each.
    if (process_.empty()) process_ = thisProcessIdentity();
    // Example: the first run is named P and the second P.1.
    identity_ = served_ == 0 ? process_ : process_ + "." + std::to_string(served_);
    const auto started = SystemClock::instance().now().time_since_epoch();
    startMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(started).count();
    // askedUs is taken before the spawn and startUs after it, both in the keeper's clock.
    send({{"kind", "started"},
          {"pid", std::to_string(child_.pid)},
          {"keeper", identity_},
          {"start", std::to_string(startMs_)},
          {"startUs", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(started).count())},
          {"askedUs", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(asked).count())}});

    // Messages that came with the request.
    try {
        // Messages that came in the same read as the request are handled before polling.
        takeMessages();
    } catch (const Error&) {
        programGone();
    }
    while (!done()) {
        // A descriptor of -1 makes poll skip it: the socket once the program is gone, the pidfd
        // once the command has ended.
        pollfd fds[3] = {{programGone_ ? -1 : socket_.get(), POLLIN, 0},
                         {child_.output.get(), POLLIN, 0},
                         {end_ ? -1 : child_.pidfd.get(), POLLIN, 0}};
        try {
            // With no timer pending, the wait has no limit.
            pollUntil(fds, nextWake().value_or(Deadline::max()));
        } catch (const SystemError&) {
            return 1;
        }
        if (fds[0].revents != 0) readProgram();
        if (fds[1].revents != 0) readOutput();
        if (fds[2].revents != 0) commandEnded();

        const auto now = Clock::now();
        // The grace ends at its deadline, or earlier once the group is gone.
        if (graceUntil_ && (now >= *graceUntil_ || !processGroupAlive(child_.pid))) endGrace();
        // The result goes out once the pipe is closed, or when the one-second collect window after
        // the end passes.
        if (end_ && !resultDone_ && (!child_.output || now >= collectUntil_)) finishResult();
        // The kill time applies only without a program; a present program sends close itself.
        if (programGone_ && request_.killAtMs && !closeDone_ && !graceUntil_ && steadyMs() >= *request_.killAtMs)
            close(CloseReason::KillTime, request_.closeGraceMs, false);
        reapWhenDone();
    }
    return 0;
}

std::optional<CommandKeeper::Clock::time_point> CommandKeeper::nextWake() const {
    std::optional<Clock::time_point> wake;
    const auto earliest = [&](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
    // While a grace runs, the group is checked again every 100 ms.
    if (graceUntil_) earliest(std::min(*graceUntil_, Clock::now() + kGraceStep));
    if (end_ && !resultDone_ && child_.output) earliest(collectUntil_);
    if (programGone_ && request_.killAtMs && !closeDone_ && !graceUntil_)
        earliest(Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, *request_.killAtMs - steadyMs())));
    return wake;
}

void CommandKeeper::readProgram() {
    char buffer[4096];
    const SocketRead got = readSome(socket_.get(), buffer, sizeof buffer);
    if (got.retry) return;
    if (got.ended) return programGone();
    frames_.feed(std::string_view(buffer, got.bytes));
    try {
        takeMessages();
    } catch (const Error&) {
        programGone();  // no program of ours speaks like that
    }
}

// Handling stops at done, so the next run's frames stay in frames_.
void CommandKeeper::takeMessages() {
    // What follows "done" is the next run's request: it waits in frames_.
    while (!programDone_)
        if (const auto message = frames_.next()) onMessage(*message);
        else break;
}

void CommandKeeper::onMessage(const KeeperMessage& message) {
    const std::string kind = textField(message, "kind");
    if (kind == "close") {
        const auto reason = closeReasonOf(textField(message, "reason"));
        // An unknown reason counts as KillTime, and a missing grace of 0 kills at once.
        // signal=kill skips SIGTERM.
        close(reason.value_or(CloseReason::KillTime), numberField(message, "grace").value_or(0), true,
              textField(message, "signal") == "kill");
    } else if (kind == "release") {
        released_ = true;
    } else if (kind == "done") {
        programDone_ = true;
    }
}

void CommandKeeper::programGone() {
    if (programGone_) return;
    programGone_ = true;
    // The socket is closed at once, so the poll and send paths skip it from here on.
    socket_.reset();
    // After done, the program owns the recording, so nothing is written here.
    if (programDone_) return;
    // Whoever asked for the run can no longer record it: the keeper does, from now.
    recordStart();
    // A result already sent is recorded too, because the program left before done.
    if (resultDone_) finishResult();
}

void CommandKeeper::readOutput() {
    if (child_.output) drainPipe(child_.output, output_, request_.context.keepBytes, outputCut_);
}

void CommandKeeper::commandEnded() {
    // Setting end_ drops the pidfd from later polls and starts the collect window.
    end_ = endOfEndedChild(child_);
    endMs_ = RunHistory::nowMs();
    collectUntil_ = Clock::now() + kCollectAfterEnd;
    send({{"kind", "ended"},
          {"signaled", end_->signaled ? "1" : "0"},
          {"value", std::to_string(end_->value)},
          {"end", std::to_string(endMs_)}});
}

void CommandKeeper::finishResult() {
    resultDone_ = true;
    if (!programGone_) {
        send({{"kind", "result"},
              {"output", output_},
              {"cut", outputCut_ ? "1" : "0"},
              {"closed", closedWhileRunning_ ? closeReasonName(*closedWhileRunning_) : ""}});
        // A send that failed inside marks the program gone; the keeper then records the run below.
        if (!programGone_) return;
    }
    // Without a database, or after done, there is nothing for the keeper to record.
    if (request_.database.empty() || programDone_) return;
    RunEnd e;
    e.endMs = endMs_;
    if (end_->signaled) e.signal = end_->value;
    else e.exitCode = end_->value;
    // An empty closedWhileRunning_ compares unequal to every reason, so all three flags stay
    // false.
    e.killed = closedWhileRunning_ == CloseReason::KillTime;
    e.stopped = closedWhileRunning_ == CloseReason::Stop;
    e.replaced = closedWhileRunning_ == CloseReason::Replaced;
    e.output = output_;
    e.outputTruncated = outputCut_;
    // recordStart runs first, so begin always comes before finishKept for this identity.
    recordStart();
    RunHistory(request_.database, RunHistory::Role::Keeper).finishKept(identity_, e);
}

void CommandKeeper::recordStart() {
    if (startRecorded_ || request_.database.empty()) return;
    startRecorded_ = true;
    RunStart start = request_.start;
    start.startMs = startMs_;
    start.keeper = identity_;
    RunHistory(request_.database, RunHistory::Role::Keeper).begin(start);
}

void CommandKeeper::close(CloseReason reason, std::int64_t graceMs, bool answer, bool killAtOnce) {
    const bool running = !end_;
    // A reaped child's group id may no longer be ours, so it is never signalled.
    const bool existed = !reaped_ && processGroupAlive(child_.pid);
    // Only the first close made while running sets the reason recorded.
    if (running && !closedWhileRunning_) closedWhileRunning_ = reason;
    if (existed) {
        // killAtOnce skips SIGTERM; a grace of 0 sends SIGKILL right away.
        if (!killAtOnce) signalGroup(child_.pid, SIGTERM);
        if (graceMs == 0) signalGroup(child_.pid, SIGKILL);
    }
    closeExisted_ = existed;
    closeRunning_ = running;
    answerClose_ = answer;
    // With a grace, the closed answer waits for endGrace.
    if (existed && graceMs > 0) {
        graceUntil_ = Clock::now() + std::chrono::milliseconds(graceMs);
        return;
    }
    closeDone_ = true;
    if (answer) send({{"kind", "closed"}, {"existed", existed ? "1" : "0"}, {"running", running ? "1" : "0"}});
}

void CommandKeeper::endGrace() {
    // A group still alive when the grace ends is killed.
    if (processGroupAlive(child_.pid)) signalGroup(child_.pid, SIGKILL);
    graceUntil_.reset();
    closeDone_ = true;
    if (answerClose_)
        send({{"kind", "closed"}, {"existed", closeExisted_ ? "1" : "0"}, {"running", closeRunning_ ? "1" : "0"}});
}

void CommandKeeper::reapWhenDone() {
    if (!end_ || reaped_ || graceUntil_) return;
    // While a close may still come, the zombie keeps the group's id ours.
    const bool closeMayCome = programGone_ ? (request_.killAtMs && !closeDone_) : !(released_ || closeDone_);
    if (closeMayCome) return;
    reapChild(child_);
    reaped_ = true;
}

bool CommandKeeper::done() const {
    // Every condition must hold: reaped, result handled, pipe closed, no grace, and either done or
    // no program.
    return reaped_ && resultDone_ && !child_.output && !graceUntil_ && (programGone_ || programDone_);
}

}  // namespace orvalo
