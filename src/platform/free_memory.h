// Handing memory the program no longer uses back to the system. A service's runs
// and page checks come in bursts of threads; the allocator keeps what they freed for
// the next burst, which an idle daemon should not hold resident.
#pragma once

#include <cstddef>

namespace orvalo {

// Keeps the allocator to two pools of memory however many threads allocate (it
// makes one per thread up to eight per core otherwise). Call before threads start.
void limitMemoryPools();
// Gives threads started from now on stacks of this size instead of the stack limit
// (8 MiB as a rule): the C library keeps up to 40 MiB of ended threads' stacks for
// reuse, so a burst of a hundred runs reuses small stacks instead of mapping and
// unmapping a hundred large ones, each unmapping stalling every core.
void setThreadStackSize(std::size_t bytes);
// Returns the free memory of every pool to the system.
void returnFreeMemory();

}  // namespace orvalo
