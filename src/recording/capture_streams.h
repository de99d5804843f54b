// The capture side of a take on X11: the windows a capture leaves out (this instance's windows,
// other instances' windows by title, computer-use tools), the main stream of a display area or of
// one window (XComposite), and one extra capture per extra area with its capture and encoder
// threads writing "recording-<n>.mp4". Progress lines on standard output, problems on standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/front_end.h"
#include "recording/capture_source.h"
#include "recording/recording_options.h"
#include "recording/take_media.h"
#include "recording_clock/recording_clock.h"

namespace fw::recording {

// Titles of this application's windows, by which another instance's windows are recognised.
bool is_own_app_title(const std::string& title);

struct WindowExclusion {
  std::vector<std::uint64_t> excluded_windows;     // windows left out
  std::set<std::int32_t> excluded_pids;            // their owners and computer-use tools
  std::vector<std::uint64_t> excepted_windows;     // other windows of those owners, let in again
};
// The display filter's lists over the windows (front to back) for this process id.
WindowExclusion collect_window_exclusion(const std::vector<capture::NativeWindow>& windows, std::int32_t own_pid,
                                         bool record_self, bool record_other_instances);

// The window targets an extra capture leaves out.
std::vector<capture::FrontEndTarget> extra_capture_excluded_targets(
    const std::vector<capture::FrontEndTarget>& targets, const std::set<std::uint32_t>& own_windows,
    bool record_other_instances, bool record_self, const std::vector<std::uint32_t>& camera_preview_windows);

// The windows of this process.
std::set<std::uint32_t> collect_own_window_ids(const std::vector<capture::NativeWindow>& windows, std::int32_t own_pid);

struct AreaOnDisplay {
  Rect relative;              // display-relative, 64-bit floats
  std::size_t display_index = 0;
  Rect display;               // the chosen display's rectangle (origin (0, 0) when none held the area)
};
// None when there is no display at all.
std::optional<AreaOnDisplay> resolve_area_to_display(const CaptureArea& area, const std::vector<Rect>& displays);

// This process's windows among the display filter's excluded ones: the windows display and area
// takes paint out of their frames (other instances' windows stay in the picture on X11).
std::vector<std::uint64_t> own_excluded_windows(const std::vector<capture::NativeWindow>& windows,
                                                const WindowExclusion& exclusion, std::int32_t own_pid);

// The main stream: the rectangle of a display (cropped, `excluded` windows painted out, and with
// `later_own_windows` this process's windows shown during the take) or one window through its
// XComposite stream.
std::expected<std::unique_ptr<VideoStream>, std::string> start_display_stream(
    const Rect& root_rect, std::uint32_t fps, bool show_cursor, screen_capture::CaptureStreamOutput output,
    Rect* captured, const std::vector<std::uint64_t>& excluded = {}, bool later_own_windows = false);
std::expected<std::unique_ptr<VideoStream>, std::string> start_window_stream(
    std::uint64_t window, std::uint32_t width, std::uint32_t height, screen_capture::CaptureStreamOutput output);
std::expected<std::unique_ptr<VideoStream>, std::string> start_system_audio(screen_capture::CaptureStreamOutput output);

// One started extra capture: its record for the take and its runtime.
struct StartedExtraCapture {
  ExtraCaptureRecord record;
  ExtraCaptureRuntime runtime;
};
std::optional<StartedExtraCapture> start_extra_capture(std::size_t index, const CaptureArea& area,
                                                       const std::vector<Rect>& displays,
                                                       const std::filesystem::path& recording_dir, std::uint32_t fps,
                                                       bool show_cursor, const RecordingClock& clock,
                                                       const std::vector<std::uint64_t>& excluded = {},
                                                       bool later_own_windows = false);

}  // namespace fw::recording
