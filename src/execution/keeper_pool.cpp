#include "execution/keeper_pool.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "platform/socket_io.h"
#include "platform/descriptor_wait.h"
#include "platform/child_process.h"
#include "platform/program_folder.h"
#include "platform/system_error.h"

namespace orvalo {

namespace {

const std::filesystem::path& keeper() {
    static const std::filesystem::path program = keeperProgram();
    return program;
}

// A keeper that waits no more (it ended, or was ended) has closed its socket.
bool stillWaits(int fd) {
    pollfd state{fd, POLLIN, 0};
    return pollUntil({&state, 1}, std::chrono::steady_clock::now()) == 0;
}

}  // namespace

UniqueFd KeeperPool::startKeeper() {
    auto [ours, theirs] = socketPair();
    ChildOptions options;
    options.arguments = {keeper().string()};
    options.standardInput = theirs.get();
    options.quiet = true;
    options.environment = {"PATH=/usr/bin:/bin"};
    Child first;
    try {
        first = startChild(options);
    } catch (const SystemError& e) {
        throw SystemError(e.code(), "cannot start the keeper " + keeper().string());
    }
    // The keeper leaves this first process at once: it is reaped here, the keeper never.
    waitForChild(first, Deadline::max());
    return UniqueFd(ours.release());  // a structured binding is not moved from implicitly
}

UniqueFd KeeperPool::take() {
    {
        MutexLock lock(mutex_);
        if (ready_ && stillWaits(ready_.get())) return std::move(ready_);
        ready_.reset();
    }
    return startKeeper();
}

void KeeperPool::refill() {
    {
        MutexLock lock(mutex_);
        if (ready_) return;
    }
    UniqueFd next;
    try {
        next = startKeeper();
    } catch (const SystemError&) {
        return;
    }
    MutexLock lock(mutex_);
    if (ready_) return;  // another run was quicker: this one ends at once
    ready_ = std::move(next);
    readySince_ = std::chrono::steady_clock::now();
}

void KeeperPool::dropIfIdle(std::chrono::steady_clock::duration idle) {
    MutexLock lock(mutex_);
    if (ready_ && std::chrono::steady_clock::now() - readySince_ >= idle) ready_.reset();
}

}  // namespace orvalo
