// The camera group's portable rules: the process-wide capture target, the session preset, the
// capture format and frame rate a device selection settles on, the size and bit rate of a camera
// file, and the centre-keeping resize of a preview. Pure functions, except the target, which is two
// atomics; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fw::native::camera {

// One frame-rate range of a capture format, frames per second (a discrete rate has min == max).
struct FrameRateRange {
  double min_rate = 0;
  double max_rate = 0;
};

// One capture format a device offers, in the device's order.
struct CaptureFormat {
  int width = 0, height = 0;          // pixels
  std::uint32_t pixel_format = 0;     // V4L2 fourcc; 0 for synthetic frames (BGRA)
  std::vector<FrameRateRange> rates;  // in the device's order
};

// --- The target ------------------------------------------------------------------------------------

struct TargetConfig {
  int long_edge = 1920;  // pixels, 320..3840
  int fps = 30;          // 1..120
};

// Long edge clamped to 320..3840; a frame rate below 2 becomes 1, above 120 becomes 120.
TargetConfig clamp_target_config(int long_edge, int fps);
// The process-wide target (each value stored and loaded atomically; defaults 1920 and 30).
void store_target_config(TargetConfig config);
TargetConfig load_target_config();

// --- Device selection ------------------------------------------------------------------------------

// The session preset for target long edge T: the smallest supported table preset whose long edge is
// at least T (352x288 … 3840x2160), else the largest supported one, else "High", "Medium", "Low" in
// that order of support ("Low" when nothing is supported). A table preset is supported when a format
// of exactly its size exists; the three named ones when the device offers any format.
std::string choose_session_preset(const std::vector<CaptureFormat>& formats, int target_long_edge);

// The index of the format to make active for target long edge T and frame rate F: the first of
// A (smallest area that fits and supports F), B (smallest that fits), C (largest that supports F),
// D (largest); an earlier format wins among equal areas. Fits: long edge >= T, short edge >= T×9/16
// (integer). None for an empty list.
std::optional<std::size_t> choose_capture_format(const std::vector<CaptureFormat>& formats, int target_long_edge,
                                                 int target_fps);

struct FrameRateChoice {
  int rate = 0;             // R, the rate the device is locked to (0: leave it as it is)
  double min_rate = 0;      // smallest minimum of the ranges (0 without ranges)
  double max_rate = 0;      // largest maximum of the ranges (0 without ranges)
  bool clamped_to_target = false;  // R == F
};
// R starts as F; at or above the largest maximum it becomes that maximum (truncated); below the
// smallest minimum it becomes the minimum rounded up.
FrameRateChoice choose_frame_rate(const std::vector<FrameRateRange>& ranges, int target_fps);

// --- Camera files ----------------------------------------------------------------------------------

struct FrameSize {
  int width = 0, height = 0;
};
// The file's size for an active format of w × h and the target long edge L at the recording's start:
// scaled down (never up) so the long edge is L, each side rounded to nearest (ties to even), made even
// by truncation, at least 2; 640 × 480 when the format has no positive size.
FrameSize recording_output_size(int format_width, int format_height, int target_long_edge);
// 30 × width × height × 0.12, truncated, clamped to 1,500,000..12,000,000 bits per second.
std::int64_t recording_bit_rate(int width, int height);

// --- Preview geometry ------------------------------------------------------------------------------

struct SquareFrame {
  int x = 0, y = 0, size = 0;  // origin and side, points
};
// A resize to `size` that keeps the centre: origin + old / 2 − size / 2 on each axis.
SquareFrame resize_keeping_centre(SquareFrame frame, int size);

}  // namespace fw::native::camera
