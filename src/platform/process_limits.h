// The machine's limits on what a program may start: tasks (processes and threads,
// of the user and of the machine) and open descriptors. Read from getrlimit and
// /proc and /sys; thread-safe.
#pragma once

#include <cstddef>

namespace orvalo {

// The fewest tasks any limit allows: the user's process limit (not for root), the
// kernel's threads-max and pid_max, and the cgroup's pids.max.
std::size_t taskLimit();
// The soft limit on open descriptors.
std::size_t openFileLimit();
// Raises this process's soft limit on open descriptors to its hard limit (a program
// that follows thousands of runs holds a socket for each) and returns the soft
// limit it had, which commands get back (setOpenFileLimit in their keeper): a
// program that still uses select() breaks above 1,024.
std::size_t raiseOpenFileLimit();
// The soft limit this process had before it raised it (the current one until then).
std::size_t startingOpenFileLimit();
void setOpenFileLimit(std::size_t soft);

}  // namespace orvalo
