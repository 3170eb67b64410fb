// Reaping the children a process inherits. A service that runs as PID 1 (a
// container without an init) or as a child subreaper becomes the parent of every
// orphan below it: the keepers of commands whose spawner has gone, a command's
// daemonised children. Nobody waits for those, so each would stay a zombie and hold
// a pid for good. Children this program started itself (child_process.h) are left
// to whoever holds them. Thread-safe.
#pragma once

#include <cstddef>

namespace orvalo {

// Makes this process the one orphans below it are handed to, unless it is PID 1
// (which they reach anyway); false when the system refuses.
bool becomeChildSubreaper();

// Reaps every ended child this program did not start itself; how many it reaped.
// Called on SIGCHLD, and now and then for one that came while none was watched.
std::size_t reapAdoptedChildren();

}  // namespace orvalo
