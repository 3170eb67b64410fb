#include "execution/keeper_source.h"

#include "execution/keeper_protocol.h"
#include "platform/child_process.h"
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

UniqueFd KeeperSource::take() {
    lastTake_ = std::chrono::steady_clock::now();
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

void KeeperSource::dropIfIdle(std::chrono::steady_clock::duration idle) {
    if (spawner_ && std::chrono::steady_clock::now() - lastTake_ >= idle) spawner_.reset();
}

}  // namespace orvalo
