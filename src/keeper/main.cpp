// orvalo-run: the keeper of one run (command_keeper.h), or the spawner of the
// keepers of many (keeper_spawner.h). The service, the window and orvaloctl start
// it with a socket as its standard input: its first message is either the request
// of a run or "spawner". It leaves its starter at once (a process of its own, in a
// session of its own), so a stop or an update of the program that started it does
// not end its commands.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "keeper/command_keeper.h"
#include "keeper/keeper_spawner.h"
#include "platform/socket_io.h"

int main(int argc, char**) {
    if (argc != 1 || ::isatty(STDIN_FILENO)) {
        std::fputs("orvalo-run is started by Orvalo for each command it runs; it takes no arguments.\n", stderr);
        return 64;
    }
    // A program gone before its command ends must not end us through a write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    // The starter waits only for this first process, which ends at once; the keeper
    // goes on as its child, so the starter never has a keeper to reap.
    if (!orvalo::leaveStarter()) return 1;
    orvalo::UniqueFd socket(STDIN_FILENO);
    orvalo::KeeperFrameReader frames;
    const std::optional<orvalo::KeeperMessage> first = orvalo::readFirstMessage(socket.get(), frames);
    if (!first) return 64;
    if (orvalo::textField(*first, "kind") == "spawner") return orvalo::serveKeepers(std::move(socket), *first);
    return orvalo::CommandKeeper(std::move(socket), *first, std::move(frames)).run();
}
