#include "platform/free_memory.h"

#include <malloc.h>

namespace orvalo {

namespace {
constexpr int kOwnMapping = 128 * 1024;  // the allocator's own default
}  // namespace

void limitMemoryPools() {
    ::mallopt(M_ARENA_MAX, 1);
    // Fixed, the allocator maps a list's saved text of its own and unmaps it after;
    // it would otherwise raise the bar past the text once one was freed, and keep the
    // text's pages in the main pool after each save.
    ::mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    ::mallopt(M_TRIM_THRESHOLD, kOwnMapping);
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace orvalo
