/*
 * Wraps two native stream copies so that callers get either a filled BGRA pixel vector or an error
 * text. Both wrappers take the same path: the size is checked and narrowed first, a zeroed buffer
 * of that length is made or reused, and only then is the copy function called with it. An
 * oversized request therefore returns before the native layer is asked for anything. Nothing is
 * shared between calls; the buffer is moved in and moved out again on success.
 */
#include "export/stream_snapshot.h"

#include <algorithm>
#include <limits>

namespace fw::exports {
namespace {

constexpr const char* kOverflow = "Snapshot buffer size overflow";

// width × height × 4 when the native call can take it (its sizes are signed 32-bit).
std::expected<std::int32_t, std::string> buffer_length(std::uint32_t width, std::uint32_t height) {
  // Two 32-bit sizes times 4 can reach nearly 2^66, which would wrap in 64 bits. 70000 × 70000 × 4
  // gives 19,600,000,000 here and is refused.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * height * 4;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int32_t>::max());
  // The sides are tested on their own because a zero side makes the product 0 and would let a
  // width such as 0xFFFFFFFF through to the signed cast.
  if (bytes > kMax || width > kMax || height > kMax) return std::unexpected(std::string(kOverflow));
  return static_cast<std::int32_t>(bytes);
}

std::int32_t clamp_timeout(std::uint32_t timeout_ms) {
  // Limited before the cast, since a value above 2147483647 would turn negative.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(timeout_ms, std::numeric_limits<std::int32_t>::max()));
}

// A zero-filled buffer of `length` bytes: the caller's when it has that size (its pages are mapped
// already), else a new one.
std::vector<std::uint8_t> sized(std::vector<std::uint8_t> buffer, std::int32_t length) {
  // A new vector is already zeroed by its constructor, and no old pixels are copied as a resize
  // could do.
  if (buffer.size() != static_cast<std::size_t>(length)) return std::vector<std::uint8_t>(static_cast<std::size_t>(length));
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  return buffer;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> snapshot_stream_bgra(FwWindowRef window, std::uint32_t width,
                                                                           std::uint32_t height,
                                                                           std::uint32_t timeout_ms, StreamCopy copy,
                                                                           std::vector<std::uint8_t> buffer) {
  auto length = buffer_length(width, height);
  if (!length) return std::unexpected(length.error());
  std::vector<std::uint8_t> pixels = sized(std::move(buffer), *length);
  // Only an answer of 1 counts as a frame; on any other the buffer is dropped, including one the
  // caller handed in.
  if (copy(window, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), pixels.data(), *length,
           clamp_timeout(timeout_ms)) != 1) {
    return std::unexpected(std::string("SCStream snapshot failed"));
  }
  return pixels;
}

std::expected<std::vector<std::uint8_t>, std::string> snapshot_stream_after_counter(FwWindowRef window,
                                                                                    std::uint64_t counter,
                                                                                    std::uint32_t width,
                                                                                    std::uint32_t height,
                                                                                    StreamCopyAfter copy,
                                                                                    std::vector<std::uint8_t> buffer) {
  auto length = buffer_length(width, height);
  if (!length) return std::unexpected(length.error());
  std::vector<std::uint8_t> pixels = sized(std::move(buffer), *length);
  // Here 0 alone means failure, and any other answer returns the pixels.
  if (copy(window, counter, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), pixels.data(),
           *length, kAfterCounterTimeoutMs) == 0) {
    return std::unexpected(std::string("SCStream snapshot (after counter) failed"));
  }
  return pixels;
}

}  // namespace fw::exports
