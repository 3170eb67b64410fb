#include "platform/free_memory.h"

#include <malloc.h>

namespace orvalo {

void limitMemoryPools() { ::mallopt(M_ARENA_MAX, 1); }

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace orvalo
