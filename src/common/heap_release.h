// Hands the heap's free pages back to the system, so that the resident size falls once a large piece
// of work (a take, an export) has let go of its buffers. Any thread; takes the allocator's locks for
// a few milliseconds.
#pragma once

namespace fw {

void release_free_heap();

}  // namespace fw
