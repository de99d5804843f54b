// Freeze frames of editor windows and their geometry: the bounded capture size, the content crop,
// the blank test, and the three read-only services that parking needs (capture, geometry, focus).
// The services run on a task-pool thread, never on the main thread; each window reading blocks
// until the event loop answers. No lock of the editor windows is held by any of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <functional>

#include "sck.h"

namespace fw::editor {

// One captured picture: BGRA, rows top to bottom, no padding; bytes.size() == width × height × 4.
struct FreezeFrame {
  std::vector<std::uint8_t> bytes;
  std::uint64_t width = 0, height = 0;  // pixels, at least 1
};

// Outer frame position (top-left, title bar included) and content size, logical points.
struct EditorGeometry {
  double x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  friend bool operator==(const EditorGeometry&, const EditorGeometry&) = default;
};

struct PixelSize {
  std::uint64_t width = 0, height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Content rectangle inside the bounded picture, pixels.
struct ContentCrop {
  std::uint64_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ContentCrop&, const ContentCrop&) = default;
};

inline constexpr double kFreezeFrameLongestSide = 2800;
inline constexpr std::uint64_t kFreezeFrameByteCap = 25'165'824;
inline constexpr std::int32_t kFreezeFrameWaitMs = 400;
inline constexpr std::size_t kBlankSampleStride = 257;  // pixels

// "invalid editor scale factor <s>" unless finite and above 0.
std::expected<void, std::string> check_scale_factor(double scale);
// The capture size of an outer frame of w_o × h_o physical pixels: one to one up to the caps,
// otherwise scaled down uniformly.
std::expected<PixelSize, std::string> bounded_capture_size(double outer_width, double outer_height);
// The content area (inner size and position, physical) inside the bounded picture of the frame.
ContentCrop content_crop(PixelSize bounded, double outer_width, double inner_width, double inner_height,
                         double outer_x, double outer_y, double inner_x, double inner_y);
// The crop of a bw × bh snapshot; refused when it does not fit.
std::expected<std::vector<std::uint8_t>, std::string> crop_snapshot(const std::vector<std::uint8_t>& snapshot,
                                                                    PixelSize bounded, ContentCrop crop);
// Every 257th pixel, lit at max(B, G, R) ≥ 8; blank below 1 % lit or without a whole pixel.
bool freeze_frame_is_blank(const std::uint8_t* bytes, std::size_t length);
// Physical position and inner size divided by the scale factor.
EditorGeometry geometry_from_physical(double scale, std::int32_t outer_x, std::int32_t outer_y,
                                      std::uint32_t inner_width, std::uint32_t inner_height, bool maximized);

// What the services read of one editor window and of the application. Every reading blocks the
// calling thread until the main thread answers; the error is the platform's cause text.
class FreezeFrameWindow {
 public:
  virtual ~FreezeFrameWindow() = default;
  template <typename T>
  using Result = std::expected<T, std::string>;
  struct Size {
    std::uint32_t width = 0, height = 0;
  };
  struct Position {
    std::int32_t x = 0, y = 0;
  };
  virtual Result<double> scale_factor() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<Size> inner_size() = 0;
  virtual Result<Position> outer_position() = 0;
  virtual Result<Position> inner_position() = 0;
  virtual Result<bool> maximized() = 0;
  virtual Result<FwWindowRef> native_window() = 0;
  // sck_stream_snapshot_to_bgra and sck_teardown_stream; fakes replace them.
  virtual std::int32_t snapshot(FwWindowRef window, std::int32_t width, std::int32_t height, std::uint8_t* dst,
                                std::int32_t length, std::int32_t wait_ms) {
    return sck_stream_snapshot_to_bgra(window, width, height, dst, length, wait_ms);
  }
  virtual void teardown(FwWindowRef window) { sck_teardown_stream(window); }
};

std::expected<FreezeFrame, std::string> capture_editor_freeze_frame(FreezeFrameWindow& window);
std::expected<EditorGeometry, std::string> read_editor_geometry(FreezeFrameWindow& window);

// Posts a closure to the main thread (error: the cause of a failed post). The inspection's closure
// calls `is_active` there (none: not active) and answers; the caller waits until `limit` after
// posting. A closure dropped unrun ends the wait with "channel is empty and sending half is closed".
// Never call from the main thread: the closure could not run while it waits.
using MainPoster = std::function<std::expected<void, std::string>(std::function<void()> closure)>;
std::expected<bool, std::string> inspect_application_focus(const MainPoster& post, std::function<bool()> is_active,
                                                           std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace fw::editor
