// The keepers' spawner: one orvalo-run that makes the keepers of a program's runs.
// A program that runs many commands starts it once (its first message is
// "spawner") and then hands it one end of a socket pair per run; the spawner forks
// a keeper for each, which reads its request from that socket as a keeper started
// on its own does. A fork of this small process is a fraction of the cost of
// starting orvalo-run anew, and the keeper is ready the moment its run is handed
// over. The keepers are reaped by the kernel; the spawner ends when the program
// closes its end (a stop, a crash), and its keepers carry on. One thread.
#pragma once

#include "execution/keeper_protocol.h"
#include "platform/unique_fd.h"

namespace orvalo {

// Serves the program at the other end of control until it closes it; the exit
// status. hello: the "spawner" message, with "nofile", the soft limit on open
// descriptors the commands get.
int serveKeepers(UniqueFd control, const KeeperMessage& hello);

}  // namespace orvalo
