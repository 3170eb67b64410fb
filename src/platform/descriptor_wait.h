// The one wait every loop that follows a child is built on (the launcher following
// its keeper, the keeper its command, the helper runner its helper, the waits for
// a program to end): poll over a few descriptors until one is ready or a deadline
// passes, across interruptions by signals. Thread-safe.
#pragma once

#include <chrono>
#include <poll.h>
#include <span>

namespace orvalo {

using Deadline = std::chrono::steady_clock::time_point;

// The number of descriptors ready, 0 when the deadline passed first
// (Deadline::max(): no deadline). A descriptor below 0 is passed over. Raises
// SystemError when poll fails for another reason than a signal.
int pollUntil(std::span<pollfd> descriptors, Deadline deadline);

// The poll timeout, in ms, that ends at the deadline: -1 for none.
int timeoutUntil(Deadline deadline);

}  // namespace orvalo
