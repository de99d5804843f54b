// The recording stream of a display or an area on X11: a native capture thread grabs the rectangle
// (root pixels, clipped to the screen) at the recording's frame rate, and every grab goes to the
// screen output of a `CaptureStreamOutput` as a sample stamped with the grab's CLOCK_MONOTONIC time.
// When the stream ends on its own (its display is gone), it says why on standard error and reports
// the stop to the native stream-stop hook (`sck_capture_stream_did_stop`, domain "display-capture",
// the stream being this object). Owned by the recording session; stopping (or destroying) it joins
// the capture thread, after which the handler copy it holds is gone.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "screen_capture/capture_stream_output.h"

struct DisplayStream;

namespace fw::screen_capture {

// The stream-stop hook's domain of a display stream that ended on its own.
inline constexpr const char* kDisplayCaptureDomain = "display-capture";

struct CaptureRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

class DisplayCaptureStream {
 public:
  // Error "display stream: ..." when nothing of the rectangle is on the screen or X cannot be reached.
  // `excluded`: client windows (of this process) left out of every frame; `later_own_windows`: the
  // windows of this process that appear during the capture too.
  static std::expected<std::unique_ptr<DisplayCaptureStream>, std::string> start(
      CaptureRect rect, std::uint32_t fps, bool show_cursor, CaptureStreamOutput output,
      const std::vector<std::uint64_t>& excluded = {}, bool later_own_windows = false);
  // Whether `excluded` windows can be painted out of the frames on this X server (Composite).
  static bool leaves_out_windows();
  ~DisplayCaptureStream();
  DisplayCaptureStream(const DisplayCaptureStream&) = delete;
  DisplayCaptureStream& operator=(const DisplayCaptureStream&) = delete;

  // The rectangle actually captured at the start (the frames' size).
  CaptureRect rect() const;
  // Stops the capture thread and drops the handler copy (closing its channels when it was the last).
  void stop();

 private:
  explicit DisplayCaptureStream(CaptureStreamOutput output) : output_(std::move(output)) {}
  static void on_frame(void* context, FwSampleBuffer* frame, std::int32_t status, std::uint64_t display_time_ns);
  static void on_error(void* context, const char* message);

  CaptureStreamOutput output_;  // used by the capture thread only while it runs
  ::DisplayStream* stream_ = nullptr;
};

}  // namespace fw::screen_capture
