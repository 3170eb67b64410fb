// Handing memory the program no longer uses back to the system. A service's runs
// and page checks come in bursts of threads; the allocator keeps what they freed for
// the next burst, which an idle daemon should not hold resident.
#pragma once

namespace orvalo {

// Keeps the allocator to one pool of memory however many threads allocate (it
// makes one per thread up to eight per core otherwise): only the main pool gives
// its free top back, and a run's copies of a large list would stay in another.
// Blocks of 128 kB and more are mapped apart and given back when freed. Call before
// threads start.
void limitMemoryPools();
// Returns the free memory of every pool to the system.
void returnFreeMemory();

}  // namespace orvalo
