// The screen-capture front end over the native layer: its capture targets (displays first, then the
// titled windows, front to back), the window lists of the window-under-pointer passes, one-shot
// frames and the screen-capture preflight. Backend is the seam tests replace. Any thread; nothing
// is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/displays.h"

namespace fw::capture {

// One window as the native layer lists it.
struct NativeWindow {
  std::uint64_t window = 0;  // client window
  std::uint64_t frame = 0;   // top-level frame
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;
  std::int32_t pid = 0;
  std::string app_name;  // WM_CLASS class
  std::string exe_name;
  std::int64_t layer = 0;
};

// One capture target of the front end.
struct FrontEndTarget {
  bool is_display = false;
  std::uint32_t display_id = 0;  // displays
  CaptureArea rect;              // displays: their rectangle
  std::uint64_t window = 0;      // windows: the client window
  std::int32_t pid = 0;          // windows: _NET_WM_PID
  std::string title;
};

// What one frame is taken with (frame rate, pointer and scaling are fixed: no pointer, native size).
struct CaptureOptions {
  std::optional<FrontEndTarget> target;  // none: the main display
  std::optional<CaptureArea> crop;       // relative to the target's top-left corner
  std::vector<FrontEndTarget> excluded;  // windows left out of the picture
};

enum class PixelLayout { Bgra, Rgb, Other };

struct Frame {
  std::uint32_t width = 0, height = 0;
  PixelLayout layout = PixelLayout::Bgra;
  std::vector<std::uint8_t> bytes;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool screen_capture_allowed() const = 0;
  // The windows of the two passes of the window under the pointer, front to back.
  virtual std::expected<std::vector<NativeWindow>, std::string> stacking_windows() const = 0;
  virtual std::expected<std::vector<NativeWindow>, std::string> client_list_windows() const = 0;
  // Every top-level window, mapped or not, front to back (the live window list's source), or the
  // cause of the failure ("timed out" when the X server kept it waiting 5 s). Blocking.
  virtual std::expected<std::vector<NativeWindow>, std::string> live_windows() const { return stacking_windows(); }
  virtual std::expected<std::vector<FrontEndTarget>, std::string> targets() const = 0;
  // "Failed to create capturer: <cause>" or "Failed to capture frame: <cause>". `progress` runs
  // with the step names "create", "start", "frame", "captured" just before each of them.
  virtual std::expected<Frame, std::string> capture_one_frame(
      const CaptureOptions& options, const std::function<void(std::string_view)>& progress = {}) const = 0;
  virtual const DisplaySystem& displays() const = 0;
};

// The X server through libframewell-native.
const Backend& native_backend();

// The front end's display target for a display index: the one with that display's identifier, else
// (with a warning line) the one at that position; none when there are not that many.
std::optional<FrontEndTarget> resolve_display_capture_target(std::size_t display_index,
                                                             const Backend& backend = native_backend());

// Prints `line` and a line break to standard output (the native log receives it).
void say(std::string_view line);

}  // namespace fw::capture
