// The calling thread's timed waits end on time: the kernel lets a sleeping
// thread's wake-up slip by its timer slack (50 µs by default) to group wake-ups,
// which a thread that fires events at their moment does not want.
#pragma once

namespace orvalo {

void endTimedWaitsOnTime();

}  // namespace orvalo
