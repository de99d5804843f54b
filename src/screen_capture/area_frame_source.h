// The capture of an extra recording area on X11: a native display stream of the rectangle whose
// newest grab waits in a one-frame slot until the extra capture thread takes it (older grabs not
// taken in time are replaced). The capture thread of the stream fills the slot; the extra capture
// thread reads it.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encoder/extra_capture.h"
#include "encoder/sample_handle.h"
#include "screen_capture/display_capture.h"

namespace fw::screen_capture {

class AreaFrameSource : public encoder::ExtraFrameSource {
 public:
  // Error "display stream: ..." as for DisplayCaptureStream; `excluded` and `later_own_windows` as there.
  static std::expected<std::unique_ptr<AreaFrameSource>, std::string> start(
      CaptureRect rect, std::uint32_t fps, bool show_cursor, const std::vector<std::uint64_t>& excluded = {},
      bool later_own_windows = false);
  ~AreaFrameSource() override;
  std::optional<encoder::SourceFrame> next_frame() override;
  void stop() override;
  CaptureRect rect() const { return rect_; }

 private:
  AreaFrameSource() = default;
  static void on_frame(void* context, FwSampleBuffer* frame, std::int32_t status, std::uint64_t display_time_ns);
  static void on_error(void* context, const char* message);

  ::DisplayStream* stream_ = nullptr;
  CaptureRect rect_;
  std::mutex mutex;
  encoder::SampleHandle newest;        // guarded by mutex
  std::uint64_t newest_time_ns = 0;    // guarded by mutex
};

}  // namespace fw::screen_capture
