/*
 * Turns what a grabber delivers into a result for the caller: two functions copy pixels into the
 * caller's buffer, a third hands over the frame itself. Each waits on the grabber first, then
 * checks sizes and only then writes an output, so a 0 return leaves the caller's memory as it was.
 * A SampleRef holds the frame during the copy, so a newer frame arriving meanwhile cannot free it.
 */
#include "sck/snapshots.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace fw::native {

void copy_overlap(const FwSampleBuffer& src, uint8_t* dst, int dst_width, int dst_height, int64_t dst_stride) {
  const int rows = std::min(src.height, dst_height);
  // The destination stride also caps the row: widths of 100 and 80 with a stride of 300 give
  // min(320, 300) = 300 bytes, so a row never runs into the next one.
  const auto row_bytes = static_cast<std::size_t>(std::min<int64_t>(
      int64_t{std::min(src.width, dst_width)} * 4, dst_stride));
  for (int row = 0; row < rows; ++row)
    std::memcpy(dst + row * dst_stride, src.pixels.get() + static_cast<int64_t>(row) * src.stride, row_bytes);
}

int64_t packed_frame_bytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  // Widened before multiplying: 32768 × 32768 × 4 is 4294967296, which does not fit in 32 bits.
  return int64_t{width} * int64_t{height} * 4;
}

int32_t snapshot_exact(FrameGrabber& grabber, uint32_t window_number, int32_t width, int32_t height, uint8_t* dst,
                       int32_t dst_len, int32_t timeout_ms) {
  SampleRef frame;
  if (timeout_ms < 100) {
    frame = grabber.wait_fresh(timeout_ms);
  } else {
    frame = grabber.wait_strict_fresh(timeout_ms);
    if (!frame) {
      fmt::print(stderr, "[SCK-snap] Timed out waiting for strict fresh frame; using latest buffer\n");
      frame = grabber.latest();
    }
  }
  if (!frame) {
    fmt::print(stderr, "[SCK-snap] No buffer available for window {}\n", window_number);
    return 0;
  }
  const int64_t needed = packed_frame_bytes(width, height);
  if (dst_len < needed) {
    fmt::print(stderr, "[SCK-snap] Output buffer too small: {} < {}\n", dst_len, needed);
    return 0;
  }
  if (frame->width != width || frame->height != height) {
    fmt::print(stderr, "[SCK-snap] Exact buffer dimensions required: got {}x{}, expected {}x{}\n", frame->width,
               frame->height, width, height);
    return 0;
  }
  if (!frame->pixels || frame->stride < int64_t{width} * 4) {
    fmt::print(stderr, "[SCK-snap] Invalid locked stream buffer base/stride\n");
    return 0;
  }
  copy_overlap(*frame, dst, width, height, int64_t{width} * 4);
  return 1;
}

int32_t snapshot_after_counter(FrameGrabber& grabber, uint32_t window_number, uint64_t after, int32_t width,
                               int32_t height, uint8_t* dst, int32_t dst_len, int32_t timeout_ms) {
  auto frame = grabber.wait_after_counter(after, timeout_ms);
  if (!frame) {
    fmt::print(stderr, "[SCK-snap] No buffer available for window {}\n", window_number);
    return 0;
  }
  // Width and height must be positive here, which the exported caller checks, because the -1 for a
  // bad size would pass the length test below.
  const int64_t needed = packed_frame_bytes(width, height);
  if (dst_len < needed) {
    fmt::print(stderr, "[SCK-snap] Output buffer too small: {} < {}\n", dst_len, needed);
    return 0;
  }
  copy_overlap(*frame, dst, width, height, int64_t{width} * 4);
  return 1;
}

int32_t snapshot_unique_sample(FrameGrabber& grabber, uint64_t after, int32_t width, int32_t height,
                               int32_t timeout_ms, FwSampleBuffer** out_sample, uint64_t* out_counter,
                               int32_t* out_status) {
  uint64_t counter = 0;
  int32_t status = -1;
  auto sample = grabber.wait_strict_after_counter(after, timeout_ms, &counter, &status);
  // The starting values 0 and -1 fail this test, so a wait that sets neither ends in a 0 return.
  if (counter <= after || status < 0) return 0;
  // A status of 2 or more counts as success without a frame: *out_sample is not written and keeps
  // the null its exported caller stored.
  if (status >= 2) {
    *out_counter = counter;
    *out_status = status;
    return 1;
  }
  if (!sample) return 0;
  if (sample->width != width || sample->height != height) {
    fmt::print(stderr, "[SCK-unique-sample] Exact sample dimensions required\n");
    return 0;
  }
  *out_sample = sample.release();
  *out_counter = counter;
  *out_status = status;
  return 1;
}

}  // namespace fw::native
