#include "common/heap_release.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace fw {
namespace {

void* volatile g_sink;

// A block written through, so neither the allocation nor its pages are optimised away.
void* touched_block(std::size_t bytes) {
  void* block = std::malloc(bytes);
  std::memset(block, 0x5a, bytes);
  g_sink = block;
  return block;
}

std::size_t kernel_backed_bytes() { return mallinfo2().hblkhd; }

// A take's pattern on a worker thread: a large encoder buffer is freed, then a frame-sized one is
// made. The frame must still be a block of its own that the free hands back, not arena memory.
TEST(HeapRetention, FrameSizedBlocksGoBackAfterLargerOnesWereFreed) {
  bound_heap_retention();
  constexpr std::size_t kFrame = 1920u * 1080u * 4u;
  std::thread worker([&] {
    std::free(touched_block(12u << 20));
    for (std::size_t bytes : {kFrame, kLargeBlockBytes}) {
      SCOPED_TRACE(bytes);
      const std::size_t before = kernel_backed_bytes();
      void* frame = touched_block(bytes);
      EXPECT_GE(kernel_backed_bytes(), before + bytes);
      std::free(frame);
      EXPECT_EQ(kernel_backed_bytes(), before);
    }
  });
  worker.join();
}

}  // namespace
}  // namespace fw
