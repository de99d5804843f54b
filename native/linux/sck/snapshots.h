// The grabber-side halves of the snapshot functions: which wait each uses, the size checks and the
// copies into the caller's memory. Any thread but the capture thread. Sizes in pixels, limits in ms.
#pragma once

#include <cstdint>

#include "sck/frame_grabber.h"

namespace fw::native {

// Copies min(src, dst) rows of min(src, dst) × 4 bytes, each with its own stride; the rest of dst
// keeps its contents.
void copy_overlap(const FwSampleBuffer& src, uint8_t* dst, int dst_width, int dst_height, int64_t dst_stride);

// Bytes of a packed w × h BGRA frame, in 64 bits; -1 for a size ≤ 0.
int64_t packed_frame_bytes(int32_t width, int32_t height);

// The body of sck_stream_snapshot_to_bgra once the stream runs (limit < 100: fresh wait; ≥ 100:
// strict wait, then the latest frame). 1 when exactly width × height was copied.
int32_t snapshot_exact(FrameGrabber& grabber, uint32_t window_number, int32_t width, int32_t height, uint8_t* dst,
                       int32_t dst_len, int32_t timeout_ms);
// The body of sck_snapshot_after_counter: overlap copy with a row stride of width × 4.
int32_t snapshot_after_counter(FrameGrabber& grabber, uint32_t window_number, uint64_t after, int32_t width,
                               int32_t height, uint8_t* dst, int32_t dst_len, int32_t timeout_ms);
// The body of sck_stream_snapshot_unique_sample after the outs are reset.
int32_t snapshot_unique_sample(FrameGrabber& grabber, uint64_t after, int32_t width, int32_t height,
                               int32_t timeout_ms, FwSampleBuffer** out_sample, uint64_t* out_counter,
                               int32_t* out_status);

}  // namespace fw::native
