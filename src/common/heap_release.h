// The process's heap policy. bound_heap_retention() (once, at start, before threads) makes blocks
// of kLargeBlockBytes and more come straight from the kernel and go back to it when freed, whatever
// was freed before: glibc otherwise raises its threshold to the largest block freed so far, so the
// frame-sized buffers of every later take land in thread arenas, which keep their pages after the
// take. release_free_heap() hands the heap's free pages back to the system, so that the resident
// size falls once a large piece of work (a take, an export) has let go of its buffers. Any thread;
// takes the allocator's locks for a few milliseconds.
#pragma once

#include <cstddef>

namespace fw {

inline constexpr std::size_t kLargeBlockBytes = 1u << 20;

void bound_heap_retention();
void release_free_heap();

}  // namespace fw
