#include "execution/keeper_link.h"

#include <poll.h>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/descriptor_wait.h"
#include "platform/process_limits.h"
#include "platform/program_folder.h"
#include "platform/socket_io.h"
#include "platform/system_error.h"

namespace orvalo {

namespace {

// A spawner that takes no socket for this long is taken for hung.
constexpr int kHandOverMs = 5000;

const std::filesystem::path& keeper() {
    static const std::filesystem::path program = keeperProgram();
    return program;
}

}  // namespace

UniqueFd KeeperSource::startKeeper() {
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

void KeeperSource::startSpawner() {
    UniqueFd control = startKeeper();
    // Commands get the limit on open descriptors the program started with.
    const KeeperMessage hello{{"kind", "spawner"}, {"nofile", std::to_string(startingOpenFileLimit())}};
    if (!sendAll(control.get(), encodeKeeperFrame(hello))) throw SystemError(EPIPE, "the keeper spawner ended");
    spawner_ = std::move(control);
}

UniqueFd KeeperSource::fromSpawner() {
    // A spawner that ended (killed, say) is started again, once per run.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!spawner_) startSpawner();
        } catch (const SystemError&) {
            break;
        }
        auto [ours, theirs] = socketPair();
        if (sendDescriptor(spawner_.get(), theirs.get(), kHandOverMs)) return UniqueFd(ours.release());
        spawner_.reset();
    }
    return startKeeper();
}

std::optional<KeeperSource::Taken> KeeperSource::take() {
    lastTake_ = std::chrono::steady_clock::now();
    while (!idle_.empty()) {
        UniqueFd socket = std::move(idle_.back().socket);
        idle_.pop_back();
        // One that ended while it waited (killed, say) has closed its end.
        pollfd state{socket.get(), POLLIN, 0};
        if (pollUntil({&state, 1}, std::chrono::steady_clock::now()) == 0) return Taken{std::move(socket), false};
    }
    if (onTheirWay_ >= kOnTheirWay) return std::nullopt;
    Taken taken{fromSpawner(), true};
    ++onTheirWay_;
    return taken;
}

void KeeperSource::prepare() {
    if (!idle_.empty()) return;
    lastTake_ = std::chrono::steady_clock::now();
    try {
        giveBack(fromSpawner());
    } catch (const SystemError&) {
    }
}

void KeeperSource::arrived() {
    if (onTheirWay_ > 0) --onTheirWay_;
}

void KeeperSource::giveBack(UniqueFd socket) { idle_.push_back({std::move(socket), std::chrono::steady_clock::now()}); }

void KeeperSource::dropIfIdle(std::chrono::steady_clock::duration idle) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(idle_, [&](const Idle& keeper) { return now - keeper.since >= idle; });
    if (spawner_ && now - lastTake_ >= idle) spawner_.reset();
}

void KeeperLink::send(const KeeperMessage& message) {
    // A keeper that is gone is told by the read side.
    if (open()) sendAll(socket_.get(), encodeKeeperFrame(message));
}

void KeeperLink::close(CloseReason reason, std::chrono::milliseconds grace) {
    ++closesAsked_;
    send({{"kind", "close"}, {"reason", closeReasonName(reason)}, {"grace", std::to_string(grace.count())}});
}

UniqueFd KeeperLink::handBack() {
    if (!open()) {
        socket_.reset();
        return {};
    }
    return std::move(socket_);
}

void KeeperLink::readAvailable() {
    char buffer[65536];
    while (open()) {
        const SocketRead got = readWaiting(socket_.get(), buffer, sizeof buffer);
        if (got.retry) return;
        if (got.ended) {
            gone_ = true;
            return;
        }
        frames_.feed(std::string_view(buffer, got.bytes));
        try {
            while (const auto message = frames_.next()) answers_.apply(*message);
        } catch (const Error&) {
            gone_ = true;
        }
    }
}

}  // namespace orvalo
