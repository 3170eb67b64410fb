// The machine's limits on what a program may start: tasks (processes and threads,
// of the user and of the machine) and open descriptors. Read from getrlimit and
// /proc and /sys; thread-safe.
#pragma once

#include <cstddef>

namespace orvalo {

// The fewest tasks any limit allows: the user's process limit (not for root), the
// kernel's threads-max and pid_max, and the cgroup's pids.max.
std::size_t taskLimit();
// The soft limit on open descriptors (which commands inherit, so it is left as it is).
std::size_t openFileLimit();

}  // namespace orvalo
