// orvalo-run: the keeper of one run (command_keeper.h). The service, the window and
// orvaloctl start one for every command they run, with a socket as its standard
// input that carries the request and everything after it. It leaves its starter at
// once (a process of its own, in a session of its own), so a stop or an update of
// the program that started it does not end its command.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "keeper/command_keeper.h"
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
    return orvalo::CommandKeeper(orvalo::UniqueFd(STDIN_FILENO)).run();
}
