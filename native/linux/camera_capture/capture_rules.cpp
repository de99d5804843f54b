/*
 * Turns a device's format list and the process-wide target into concrete capture and file
 * settings. The target is clamped by one function and stored by another, so callers clamp before
 * storing. Preset and format are chosen separately from the same list; the frame rate is then
 * meant to come from the chosen format's ranges. The remaining functions are plain arithmetic for
 * file size, bit rate and preview position, and only the two target atomics hold state.
 */
#include "camera_capture/capture_rules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace fw::native::camera {
namespace {

std::atomic<int> g_target_long_edge{1920};
std::atomic<int> g_target_fps{30};

struct TablePreset {
  const char* name;
  int width, height;
};
// Must stay in ascending order of width: choose_session_preset() takes the first match as the
// smallest and the last one seen as the largest.
constexpr std::array<TablePreset, 6> kPresets = {{
    {"352x288", 352, 288},
    {"640x480", 640, 480},
    {"960x540", 960, 540},
    {"1280x720", 1280, 720},
    {"1920x1080", 1920, 1080},
    {"3840x2160", 3840, 2160},
}};

bool has_size(const std::vector<CaptureFormat>& formats, int width, int height) {
  return std::any_of(formats.begin(), formats.end(), [&](const CaptureFormat& f) {
    // Either orientation counts, so a 720x1280 format supports the 1280x720 preset.
    return (f.width == width && f.height == height) || (f.width == height && f.height == width);
  });
}

bool supports_rate(const CaptureFormat& format, int fps) {
  return std::any_of(format.rates.begin(), format.rates.end(),
                     [&](const FrameRateRange& r) { return r.min_rate <= fps && fps <= r.max_rate; });
}

int even_side(double scaled) {
  int side = static_cast<int>(std::nearbyint(scaled));  // default rounding: nearest, ties to even
  // Integer division drops the odd pixel: 563 becomes 562. Results below 3, including 0, end as 2.
  side = side / 2 * 2;
  return side < 3 ? 2 : side;
}

}  // namespace

TargetConfig clamp_target_config(int long_edge, int fps) {
  return TargetConfig{std::clamp(long_edge, 320, 3840), fps < 2 ? 1 : std::min(fps, 120)};
}

void store_target_config(TargetConfig config) {
  g_target_long_edge.store(config.long_edge);
  g_target_fps.store(config.fps);
}

TargetConfig load_target_config() { return TargetConfig{g_target_long_edge.load(), g_target_fps.load()}; }

std::string choose_session_preset(const std::vector<CaptureFormat>& formats, int target_long_edge) {
  const TablePreset* largest = nullptr;
  for (const auto& preset : kPresets) {
    if (!has_size(formats, preset.width, preset.height)) continue;
    // Same as target <= width: 1280 still takes 1280x720, while 1281 moves on to the next
    // supported preset.
    if (target_long_edge < preset.width + 1) return preset.name;
    largest = &preset;
  }
  if (largest) return largest->name;
  return formats.empty() ? "Low" : "High";
}

std::optional<std::size_t> choose_capture_format(const std::vector<CaptureFormat>& formats, int target_long_edge,
                                                 int target_fps) {
  // Multiplied before dividing, in integers: 1920 gives 1080, and 1000 gives 562 rather than
  // 562.5.
  const int min_short_edge = target_long_edge * 9 / 16;
  std::optional<std::size_t> a, b, c, d;
  std::int64_t area_a = 0, area_b = 0, area_c = 0, area_d = 0;
  const auto keep_smaller = [](std::optional<std::size_t>& slot, std::int64_t& best, std::size_t i, std::int64_t area) {
    // The strict comparison keeps the earlier format when areas are equal. The empty-slot test
    // lets the first candidate in, since the best area starts at 0.
    if (!slot || area < best) slot = i, best = area;
  };
  const auto keep_larger = [](std::optional<std::size_t>& slot, std::int64_t& best, std::size_t i, std::int64_t area) {
    if (!slot || area > best) slot = i, best = area;
  };
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const CaptureFormat& f = formats[i];
    const int long_edge = std::max(f.width, f.height);
    const int short_edge = std::min(f.width, f.height);
    // Widened before multiplying so that large sizes do not overflow int.
    const std::int64_t area = static_cast<std::int64_t>(f.width) * f.height;
    const bool rate = supports_rate(f, target_fps);
    const bool fits = long_edge >= target_long_edge && short_edge >= min_short_edge;
    if (fits && rate) keep_smaller(a, area_a, i, area);
    if (fits) keep_smaller(b, area_b, i, area);
    if (rate) keep_larger(c, area_c, i, area);
    // Every format competes here, so a non-empty list always yields an index.
    keep_larger(d, area_d, i, area);
  }
  if (a) return a;
  if (b) return b;
  if (c) return c;
  return d;
}

FrameRateChoice choose_frame_rate(const std::vector<FrameRateRange>& ranges, int target_fps) {
  // Starting values that any ordinary range replaces; if they survive, the checks below leave the
  // target rate alone.
  double max_rate = 0, min_rate = 1e9;
  for (const auto& r : ranges) {
    max_rate = std::max(max_rate, r.max_rate);
    min_rate = std::min(min_rate, r.min_rate);
  }
  FrameRateChoice choice;
  int rate = target_fps;
  // Compared with the truncated maximum: for a maximum of 29.97, a target of 30 becomes 29.
  if (max_rate > 0 && target_fps >= static_cast<int>(max_rate)) rate = static_cast<int>(max_rate);
  // Adding 0.999 before truncating rounds up: a target of 1 against a minimum of 7.5 gives 8,
  // while a whole 15 stays 15.
  if (min_rate < 1e9 && rate < static_cast<int>(min_rate)) rate = static_cast<int>(min_rate + 0.999);
  choice.rate = rate;
  choice.max_rate = max_rate;
  choice.min_rate = ranges.empty() ? 0 : min_rate;
  choice.clamped_to_target = rate == target_fps;
  return choice;
}

FrameSize recording_output_size(int format_width, int format_height, int target_long_edge) {
  if (format_width <= 0 || format_height <= 0) return FrameSize{640, 480};
  const int long_edge = std::max(format_width, format_height);
  // Capped at 1.0, so a small format is never enlarged; 1920 wide with a target of 1280 scales by
  // two thirds.
  const double scale = target_long_edge < long_edge ? static_cast<double>(target_long_edge) / long_edge : 1.0;
  return FrameSize{even_side(format_width * scale), even_side(format_height * scale)};
}

std::int64_t recording_bit_rate(int width, int height) {
  // 1280x720 gives 3,317,760. 640x480 would give 1,105,920 and is raised to the lower bound.
  const auto rate = static_cast<std::int64_t>(30.0 * width * height * 0.12);
  return std::clamp<std::int64_t>(rate, 1'500'000, 12'000'000);
}

SquareFrame resize_keeping_centre(SquareFrame frame, int size) {
  // Halved as doubles so an odd size difference keeps its half point until lround, which rounds
  // halves away from zero.
  const double shift = frame.size / 2.0 - size / 2.0;
  return SquareFrame{static_cast<int>(std::lround(frame.x + shift)), static_cast<int>(std::lround(frame.y + shift)),
                     size};
}

}  // namespace fw::native::camera
