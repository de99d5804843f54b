#include "config/brotli.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

namespace fw::config {
namespace {

constexpr std::size_t kOutputWindow = 4096;

// The decoder's ring buffer (up to its stream's window, 4 MiB) is large enough that malloc maps and
// unmaps it for every file, and the fresh pages cost more than the decoding itself. Each thread
// therefore keeps a few freed decoder blocks (at most 8 MiB) for its next decode. Blocks carry their capacity in a
// 16-byte header, which keeps malloc's alignment.
class DecoderBlocks {
 public:
  ~DecoderBlocks() {
    for (std::size_t i = 0; i < count_; ++i) std::free(blocks_[i]);
  }

  void* allocate(std::size_t size) {
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t capacity = capacity_of(blocks_[i]);
      if (capacity >= size && capacity <= 2 * size + kHeader) {
        void* block = blocks_[i];
        blocks_[i] = blocks_[--count_];
        kept_bytes_ -= capacity;
        return static_cast<char*>(block) + kHeader;
      }
    }
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    return static_cast<char*>(block) + kHeader;
  }

  void release(void* address) {
    if (address == nullptr) return;
    void* block = static_cast<char*>(address) - kHeader;
    if (count_ < kKept && kept_bytes_ + capacity_of(block) <= kMostKeptBytes) {
      kept_bytes_ += capacity_of(block);
      blocks_[count_++] = block;
    } else {
      std::free(block);
    }
  }

 private:
  static constexpr std::size_t kHeader = 16;
  static constexpr std::size_t kKept = 16;
  static constexpr std::size_t kMostKeptBytes = std::size_t{8} << 20;  // one 4 MiB window and the rest
  static std::size_t capacity_of(void* block) { return *static_cast<std::size_t*>(block); }

  void* blocks_[kKept] = {};
  std::size_t count_ = 0;
  std::size_t kept_bytes_ = 0;
};

thread_local DecoderBlocks decoder_blocks;

void* allocate_block(void*, std::size_t size) { return decoder_blocks.allocate(size); }
void release_block(void*, void* address) { decoder_blocks.release(address); }

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t expected_size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(allocate_block, release_block, nullptr));
  if (!decoder) return std::nullopt;

  // The stream is in memory, so the decoder sees all of it at once: fed in small input windows it
  // falls back to its careful bit reader and runs several times slower (bench/bundle_bench).
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  // Growing the output by reallocation makes malloc hand heap pages back and fault them in again on
  // every file; the bundle knows each file's size, so one allocation holds it.
  std::vector<std::uint8_t> out;
  out.reserve((expected_size != 0 ? expected_size : stream.size()) + kOutputWindow);
  std::size_t written = 0;
  BrotliDecoderResult result;
  do {
    out.resize(written + kOutputWindow);
    std::size_t available_out = kOutputWindow;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written += kOutputWindow - available_out;
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  out.resize(written);

  // Needs more input: truncated. Success with input left over: not one clean stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace fw::config
