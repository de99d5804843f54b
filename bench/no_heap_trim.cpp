// Preloaded into an instance by the soak bench's --no-trim run: glibc's malloc_trim does nothing, so
// the bench shows the resident size a take leaves when its freed heap is not handed back.
#include <cstddef>

extern "C" int malloc_trim(std::size_t) { return 0; }
