#include "keeper/keeper_spawner.h"

#include <csignal>
#include <unistd.h>

#include "keeper/command_keeper.h"
#include "platform/process_limits.h"
#include "platform/socket_io.h"

namespace orvalo {

int serveKeepers(UniqueFd control, const KeeperMessage& hello) {
    if (const auto files = numberField(hello, "nofile"); files && *files > 0)
        setOpenFileLimit(static_cast<std::size_t>(*files));
    // Keepers that end are reaped by the kernel: the spawner never waits for one.
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        ReceivedDescriptors received = receiveDescriptors(control.get());
        if (received.ended) return 0;
        for (UniqueFd& socket : received.descriptors) {
            const pid_t keeper = ::fork();
            if (keeper == 0) {
                control.reset();
                // The keeper waits for its command, so its end must not be reaped for it.
                std::signal(SIGCHLD, SIG_DFL);
                ::setsid();
                ::_exit(CommandKeeper(std::move(socket)).run());
            }
            // A keeper that could not be made closes its socket here: its run
            // hears it ended before it started.
        }
    }
}

}  // namespace orvalo
