// video_encoder_add_frame_from_webview_snapshot_with_timestamp: a frame of a window, taken from the
// window's capture stream (copied without scaling, the overlapping top-left part) or, without one,
// from a one-shot grab scaled to the target size. Owner thread of the handle.
#include <fmt/format.h>

#include "sck/snapshots.h"
#include "sck/stream_cache.h"
#include "video_encoder.h"
#include "video_encoder/encoder_handle.h"

namespace {

using Clock = std::chrono::steady_clock;
using fw::native::SampleRef;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// An empty result is not an error for the caller: it means no stream, no grabber or no buffer, and
// the caller then tries the one-shot grab.
SampleRef frame_from_stream(VideoEncoder& encoder, FwWindowRef window, int width, int height) {
  if (!fw::native::ensure_stream_for_window(window, width, height, false)) return {};
  auto grabber = fw::native::grabber_for_window(window);
  if (!grabber) return {};
  SampleRef frame;
  // Later frames settle for wait_fresh with a limit of 16. The first uses the strict wait with a
  // limit of 250 and, if that runs out, takes whatever the grabber holds, so the video can still
  // begin with a stream frame.
  if (encoder.frames_written > 0) {
    frame = grabber->wait_fresh(16);
  } else {
    frame = grabber->wait_strict_fresh(250);
    if (!frame) {
      fmt::print(stderr, "[SCK-stream] Timed out waiting for post-load first frame; using latest buffer\n");
      frame = grabber->latest();
    }
  }
  if (!frame) fmt::print(stderr, "[SCK-stream] No buffer available, falling back to screenshot\n");
  return frame;
}

}  // namespace

extern "C" int video_encoder_add_frame_from_webview_snapshot_with_timestamp(
    VideoEncoder* encoder, FwWindowRef window, int target_width, int target_height, int64_t timestamp_ms,
    double* readiness_wait_ms, double* capture_ms, double* copy_ms, double* append_ms, double* total_ms) {
  const auto start = Clock::now();
  if (!encoder || !window || target_width <= 0 || target_height <= 0) return 0;
  if (!encoder->start_writing()) return 0;
  // Waiting for the writer before capturing keeps the picture from ageing while the input is busy,
  // and nothing is captured for a frame that could not be queued.
  if (!encoder->wait_video_ready()) {
    fmt::print(stderr, "Writer input not ready for more data after 3 seconds\n");
    return 0;
  }
  const auto ready = Clock::now();
  const bool first = encoder->frames_written == 0;

  SampleRef source = frame_from_stream(*encoder, window, target_width, target_height);
  const bool from_stream = bool(source);
  if (!from_stream) {
    source = fw::native::cached_one_shot_for_window(window, target_width, target_height);
    if (!source) {
      fmt::print(stderr, "[SCK-video] ScreenCaptureKit capture failed\n");
      return 0;
    }
  }
  const auto captured = Clock::now();
  // Must stay ahead of the move below, which can leave `source` empty.
  if (first)
    fmt::print(stderr, "{} = {}x{}, target = {}x{}\n", from_stream ? "[SCK-stream] CVPixelBuffer" : "[SCK-video] CGImage",
               source->width, source->height, target_width, target_height);

  const auto& settings = encoder->settings;
  SampleRef frame;
  // Only a one-shot grab of exactly the encoder's size skips the copy; a stream frame is copied
  // into a pool frame even when the sizes match.
  if (!from_stream && source->width == settings.width && source->height == settings.height) {
    frame = std::move(source);  // already a frame of its own at the encoder's size
  } else {
    frame = encoder->pool.acquire();
    if (!frame) {
      fmt::print(stderr, "Pixel buffer pool is NULL\n");
      return 0;
    }
    // The smaller size wins on each axis: a 1920x1080 target with a 1280x720 encoder copies at
    // most 1280x720.
    fw::native::copy_overlap(*source, frame->pixels.get(), std::min(target_width, settings.width),
                             std::min(target_height, settings.height), frame->stride);
  }
  const auto copied = Clock::now();
  if (!encoder->queue_video(std::move(frame), timestamp_ms,
                            from_stream ? "Failed to append stream pixel buffer" : "Failed to append snapshot pixel buffer"))
    return 0;
  const auto appended = Clock::now();
  // Timings are written only on success, and any pointer may be null. The four steps share their
  // end points, so they add up to the total: marks at 0, 2, 12, 13 and 15 ms give 2, 10, 1 and 2,
  // total 15.
  if (readiness_wait_ms) *readiness_wait_ms = ms_between(start, ready);
  if (capture_ms) *capture_ms = ms_between(ready, captured);
  if (copy_ms) *copy_ms = ms_between(captured, copied);
  if (append_ms) *append_ms = ms_between(copied, appended);
  if (total_ms) *total_ms = ms_between(start, appended);
  return 1;
}
