// Global points on X11: one mapping between the coordinates the core works in and root pixels.
// The primary monitor's top-left is (0, 0); every ordinary monitor is scale 1 and maps points to root
// pixels by that offset; the virtual capture display's monitor ("Framewell Retina Capture") is scale
// 2, its point frame at (floor(left - W), 0), where W is half its root width and left is the smallest
// point x of the other listed monitors (at most 0). Without a primary monitor and a virtual one the
// mapping is the identity. Pure values; any thread.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framewell_capture.h"

namespace fw::native::points {

inline constexpr std::string_view kVirtualMonitorName = "Framewell Retina Capture";

// One RandR monitor, in root pixels.
struct Monitor {
  std::string name;
  std::uint32_t atom = 0;  // the name atom
  std::int64_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
  bool automatic = false;          // made by the server from an output (not by XRRSetMonitor)
  std::uint32_t first_output = 0;  // 0 without outputs
  std::uint32_t mm_width = 0, mm_height = 0;
};

struct Point {
  double x = 0, y = 0;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The monitors in server order, without any automatic monitor whose rectangle contains another
// monitor's (Xvfb's whole-screen "screen" once monitors are set on it).
std::vector<Monitor> listed_monitors(std::span<const Monitor> monitors);

// RandR 1.5 active monitors of `display`; none without RandR 1.5 or when they cannot be read.
std::optional<std::vector<Monitor>> read_monitors(::Display* display);

class PointMapping {
 public:
  PointMapping() = default;  // the identity
  explicit PointMapping(std::span<const Monitor> monitors);
  // From the display's monitors; the identity when they cannot be read.
  static PointMapping read(::Display* display);

  // The monitor's frame in global points and its scale (2 for the virtual monitor, else 1).
  Rect point_frame(const Monitor& monitor) const;
  double scale_of(const Monitor& monitor) const;
  bool is_virtual(const Monitor& monitor) const { return monitor.name == kVirtualMonitorName; }

  Point to_root(Point point) const;
  Point to_points(Point root) const;
  // By the rectangle's top-left corner: its monitor's scale applies to the size.
  Rect to_root(Rect points) const;
  Rect to_points(Rect root) const;

  // Rewrites a root rectangle in place as global points.
  void rewrite_as_points(double& x, double& y, double& width, double& height) const {
    const Rect r = to_points(Rect{x, y, width, height});
    x = r.x, y = r.y, width = r.width, height = r.height;
  }

  bool identity() const { return m_.offset_x == 0 && m_.offset_y == 0 && !m_.has_virtual; }

  // The plain values, as framewell_point_mapping hands them out.
  const FwPointMapping& values() const { return m_; }

 private:
  FwPointMapping m_{};
  std::optional<Monitor> virtual_;  // the virtual monitor, when listed
};

}  // namespace fw::native::points
