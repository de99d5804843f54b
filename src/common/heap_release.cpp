#include "common/heap_release.h"

#include <malloc.h>

namespace fw {

void bound_heap_retention() {
  // Setting the threshold also turns off glibc's dynamic threshold.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
}

void release_free_heap() {
  // Every arena, not only the main one: the freed frames and queues of a take's worker threads live
  // in arenas of their own.
  ::malloc_trim(0);
}

}  // namespace fw
