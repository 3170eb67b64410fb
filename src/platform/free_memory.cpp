#include "platform/free_memory.h"

#include <malloc.h>
#include <pthread.h>

namespace orvalo {

void limitMemoryPools() { ::mallopt(M_ARENA_MAX, 2); }

void setThreadStackSize(std::size_t bytes) {
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) return;
    if (::pthread_attr_setstacksize(&attributes, bytes) == 0) ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace orvalo
