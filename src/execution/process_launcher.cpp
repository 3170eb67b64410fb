/*
 * Drives one command through its keeper over a socket: run() sends the request and reads until the
 * keeper says it started, and later calls send close, release or done messages. Every read goes
 * through readUntil, which polls the socket and an optional stop descriptor against a deadline,
 * feeds the bytes to the frame reader and applies each message to the answers until a caller's
 * predicate holds. The socket's end, a frame that fails to parse, detach() or finish() reset the
 * socket, after which the keeper counts as gone. Sends hold a mutex, so frames from
 * closeFromAnotherThread never interleave with the owner's.
 */
#include "execution/process_launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/error.h"
#include "platform/socket_io.h"
#include "platform/program_folder.h"

namespace orvalo {

namespace {

// A keeper answers its start at once; one that does not within this time is lost.
constexpr std::chrono::seconds kStartLimit{30};

// The deadline as a count of steady-clock milliseconds, the form the request carries.
std::int64_t steadyMs(ProcessLauncher::Deadline at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

void ProcessLauncher::setRecord(std::filesystem::path database, RunStart start) {
    database_ = database.string();
    start_ = std::move(start);
}

void ProcessLauncher::setKillDeadline(Deadline at, std::chrono::milliseconds grace) {
    killAtMs_ = steadyMs(at);
    graceMs_ = grace.count();
}

// The answers, the close count and the frame reader are reset first, so nothing from an earlier
// run can satisfy this run's waits.
void ProcessLauncher::run() {
    if (running()) throw Error("Cannot perform this operation when process is running");
    detach();
    answers_ = KeeperAnswers();
    endTold_ = false;
    closesAsked_ = 0;
    frames_ = KeeperFrameReader();
    if (context_.commandLine.empty()) throw SystemError(EINVAL);

    KeeperRequest request;
    request.context = context_;
    request.database = database_;
    request.start = start_;
    request.killAtMs = killAtMs_;
    request.closeGraceMs = graceMs_;
    socket_ = KeeperSource::startKeeper();
    frames_ = KeeperFrameReader();
    send(encodeKeeperRequest(request));
    // No stop descriptor here: only the start, a failure, the keeper's loss or kStartLimit ends
    // the wait; a passed deadline sets none of them and ends in the same error as a lost keeper.
    readUntil([&] { return answers_.started || answers_.failure || !keeperOpen(); },
              std::chrono::steady_clock::now() + kStartLimit, -1);
    if (answers_.started) return;
    socket_.reset();
    if (answers_.failure) throw *answers_.failure;
    throw Error("The keeper " + keeperProgram().string() + " ended before it started the command");
}

// The frame is built before the lock is taken, so the lock covers only the write.
void ProcessLauncher::send(const KeeperMessage& message) {
    const std::string frame = encodeKeeperFrame(message);
    MutexLock lock(sendMutex_);
    // A keeper that is gone is told by the read side.
    if (socket_) sendAll(socket_.get(), frame);
}

template <typename Done>
ProcessLauncher::WaitResult ProcessLauncher::readUntil(Done done, Deadline deadline, int stopFd) {
    // The predicate is checked before each poll, so an answer already applied returns at once.
    // Ended is also returned when the socket is gone, so callers tell a real end from a lost
    // keeper by the answers.
    while (!done()) {
        if (!keeperOpen()) return WaitResult::Ended;
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = pollUntil(fds, deadline);
        // Socket data is handled before the stop descriptor and the deadline, so answers that are
        // already waiting are applied first.
        if (fds[0].revents != 0) {
            char buffer[65536];
            const SocketRead got = readSome(socket_.get(), buffer, sizeof buffer);
            if (got.retry) continue;
            if (got.ended) {
                keeperLost();
                continue;
            }
            frames_.feed(std::string_view(buffer, got.bytes));
            try {
                while (const auto message = frames_.next()) answers_.apply(*message);
            } catch (const Error&) {
                keeperLost();
            }
            continue;
        }
        // The fd check keeps a stopFd of -1 from ever counting as a stop.
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) return WaitResult::Stopped;
        if (ready == 0) return WaitResult::DeadlinePassed;
    }
    return WaitResult::Ended;
}

void ProcessLauncher::keeperLost() {
    // A keeper killed from outside: its command's end is unknown here.
    MutexLock lock(sendMutex_);
    socket_.reset();
}

ProcessLauncher::WaitResult ProcessLauncher::wait(Deadline deadline, int stopFd) {
    // An end that came with another answer is still told once.
    if (answers_.ended && !endTold_) {
        endTold_ = true;
        return WaitResult::Ended;
    }
    if (answers_.ended || !keeperOpen()) {
        // Nothing more to see of the command: only the deadline or the stop ends this.
        pollfd stop{stopFd, POLLIN, 0};
        return pollUntil({&stop, 1}, deadline) > 0 ? WaitResult::Stopped : WaitResult::DeadlinePassed;
    }
    const WaitResult result = readUntil([&] { return answers_.ended; }, deadline, stopFd);
    if (result == WaitResult::Ended) endTold_ = true;
    return result;
}

ProcessLauncher::WaitResult ProcessLauncher::collectOutput(Deadline deadline, int stopFd) {
    return readUntil([&] { return answers_.collected; }, deadline, stopFd);
}

bool ProcessLauncher::close(CloseReason reason, std::chrono::milliseconds grace) {
    if (!keeperOpen()) return false;
    // The count numbers this request: waiting until closesAnswered reaches it keeps an answer to
    // an earlier close, also one from closeFromAnotherThread, from being taken for this one. A
    // keeper lost meanwhile leaves the count short, and the result is false.
    const int asked = ++closesAsked_;
    send({{"kind", "close"}, {"reason", closeReasonName(reason)}, {"grace", std::to_string(grace.count())}});
    readUntil([&] { return answers_.closesAnswered >= asked; }, Deadline::max(), -1);
    return answers_.closesAnswered >= asked && answers_.lastCloseRunning;
}

void ProcessLauncher::closeFromAnotherThread(CloseReason reason, std::chrono::milliseconds grace) {
    // Counted atomically, so the owner's next close waits for one answer more.
    ++closesAsked_;
    send({{"kind", "close"}, {"reason", closeReasonName(reason)}, {"grace", std::to_string(grace.count())}});
}

void ProcessLauncher::requireRunning() const {
    if (!running()) throw Error("Process is not running");
}

bool ProcessLauncher::requestClose() {
    requireRunning();
    // A negative grace means SIGTERM only, never SIGKILL; the result is whether the group existed,
    // not whether the command ran.
    close(CloseReason::Test, std::chrono::milliseconds(-1));
    return answers_.lastCloseExisted;
}

bool ProcessLauncher::kill() {
    requireRunning();
    const int asked = ++closesAsked_;
    // Grace "0" with signal "kill" asks for SIGKILL at once; an answer saying the group no longer
    // existed throws ESRCH.
    send({{"kind", "close"}, {"reason", closeReasonName(CloseReason::Test)}, {"grace", "0"}, {"signal", "kill"}});
    readUntil([&] { return answers_.closesAnswered >= asked; }, Deadline::max(), -1);
    if (!answers_.lastCloseExisted) throw SystemError(ESRCH);
    return true;
}

void ProcessLauncher::promiseNoClose() { send({{"kind", "release"}}); }

void ProcessLauncher::detach() {
    MutexLock lock(sendMutex_);
    socket_.reset();
}

void ProcessLauncher::finish() {
    // The lock is taken again only for the reset, after send() has released its own.
    if (!keeperOpen()) return;
    send({{"kind", "done"}});
    MutexLock lock(sendMutex_);
    socket_.reset();
}

}  // namespace orvalo
