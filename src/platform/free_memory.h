// Handing memory the program no longer uses back to the system. A service's runs
// and page checks come in bursts of threads; the allocator keeps what they freed for
// the next burst, which an idle daemon should not hold resident.
#pragma once

namespace orvalo {

// Keeps the allocator to two pools of memory however many threads allocate (it
// makes one per thread up to eight per core otherwise). Call before threads start.
void limitMemoryPools();
// Returns the free memory of every pool to the system.
void returnFreeMemory();

}  // namespace orvalo
