/*
 * Reads the RandR monitors and derives from them how root pixels and global points correspond.
 * Points have their origin at the corner of the primary monitor and are as large as pixels, except
 * on the virtual monitor, which has two pixels per point and is placed to the left of all others.
 * The constructor works this out once into m_, and the conversions hand m_ to the fw_ functions,
 * so a mapping describes the layout at the time it was read.
 */
#include "displays/global_points.h"

#include <X11/extensions/Xrandr.h>

#include "displays/x11_connection.h"

#include <algorithm>
#include <cmath>

namespace fw::native::points {
namespace {

// Shared edges count as inside, so a monitor also contains itself; listed_monitors skips that
// comparison.
bool contains(const Monitor& outer, const Monitor& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

// Only automatic monitors can drop out: an automatic one of 3840 x 1080 at 0,0 gives way to a
// defined one of 1920 x 1080 at the same corner, but a defined monitor stays even when it covers
// others.
std::vector<Monitor> listed_monitors(std::span<const Monitor> monitors) {
  std::vector<Monitor> listed;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    bool hides_another = false;
    if (monitors[i].automatic) {
      for (std::size_t j = 0; j < monitors.size() && !hides_another; ++j) {
        hides_another = j != i && contains(monitors[i], monitors[j]);
      }
    }
    if (!hides_another) listed.push_back(monitors[i]);
  }
  return listed;
}

std::optional<std::vector<Monitor>> read_monitors(::Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors came with RandR 1.5, so the version must be checked before the call. No value
  // means the monitors could not be read, which differs from an empty list.
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return std::nullopt;
  }
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (!infos) return std::nullopt;
  std::vector<Monitor> monitors;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = infos[i];
    Monitor monitor;
    if (char* name = XGetAtomName(display, m.name)) {
      monitor.name = name;
      XFree(name);
    }
    monitor.atom = static_cast<std::uint32_t>(m.name);
    monitor.x = m.x;
    monitor.y = m.y;
    // Clamped before the conversion, as a negative size would turn into a huge unsigned one.
    monitor.width = static_cast<std::uint32_t>(std::max(m.width, 0));
    monitor.height = static_cast<std::uint32_t>(std::max(m.height, 0));
    monitor.primary = m.primary != 0;
    monitor.automatic = m.automatic != 0;
    // 0 stands for a monitor without outputs, whose list must not be read.
    monitor.first_output = m.noutput > 0 ? static_cast<std::uint32_t>(m.outputs[0]) : 0;
    monitor.mm_width = static_cast<std::uint32_t>(std::max(m.mwidth, 0));
    monitor.mm_height = static_cast<std::uint32_t>(std::max(m.mheight, 0));
    monitors.push_back(std::move(monitor));
  }
  XRRFreeMonitors(infos);
  return monitors;
}

PointMapping::PointMapping(std::span<const Monitor> monitors) {
  const std::vector<Monitor> listed = listed_monitors(monitors);
  // The offset needs a pass of its own: the next loop measures every monitor against it, and the
  // primary may come last. Without a primary, or with a virtual one, it keeps its initial value.
  for (const Monitor& m : listed) {
    if (m.primary && !is_virtual(m)) {
      m_.offset_x = static_cast<double>(m.x);
      m_.offset_y = static_cast<double>(m.y);
    }
  }
  // Starting from 0 keeps the virtual monitor left of the origin even when nothing else lies
  // there.
  double left = 0;
  for (const Monitor& m : listed) {
    if (is_virtual(m)) {
      virtual_ = m;
    } else {
      left = std::min(left, static_cast<double>(m.x) - m_.offset_x);
    }
  }
  if (virtual_) {
    m_.has_virtual = 1;
    m_.virtual_root_x = static_cast<double>(virtual_->x);
    m_.virtual_root_y = static_cast<double>(virtual_->y);
    m_.virtual_root_width = virtual_->width;
    m_.virtual_root_height = virtual_->height;
    m_.virtual_width = virtual_->width / 2;
    m_.virtual_height = virtual_->height / 2;
    // Puts its right edge at the leftmost point in use. With the primary at 1920,0 and another
    // monitor at 0,0, the offset is 1920 and left is -1920; a virtual monitor 3840 pixels wide is
    // 1920 points wide and lands at -3840.
    m_.virtual_x = std::floor(left - m_.virtual_width);
    m_.virtual_y = 0;
  }
}

// Without a monitor list, the result is a default-constructed mapping rather than a failure.
PointMapping PointMapping::read(::Display* display) {
  auto monitors = read_monitors(display);
  return monitors ? PointMapping(*monitors) : PointMapping();
}

double PointMapping::scale_of(const Monitor& monitor) const { return is_virtual(monitor) ? 2.0 : 1.0; }

// The virtual monitor that this mapping placed gets its computed frame. Another virtual one has no
// place in the mapping, so it gets half its size at the origin; the rest are only shifted by the
// offset.
Rect PointMapping::point_frame(const Monitor& monitor) const {
  if (is_virtual(monitor) && virtual_ && virtual_->atom == monitor.atom) {
    return {m_.virtual_x, m_.virtual_y, m_.virtual_width, m_.virtual_height};
  }
  if (is_virtual(monitor)) return {0, 0, static_cast<double>(monitor.width / 2), static_cast<double>(monitor.height / 2)};
  return {static_cast<double>(monitor.x) - m_.offset_x, static_cast<double>(monitor.y) - m_.offset_y,
          static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
}

// The point is the function's own copy, which the call changes in place.
Point PointMapping::to_root(Point point) const {
  fw_points_to_root(&m_, &point.x, &point.y);
  return point;
}

Point PointMapping::to_points(Point root) const {
  fw_root_to_points(&m_, &root.x, &root.y);
  return root;
}

// The corner alone decides the scale for the whole rectangle: 100 x 50 points starting on the
// virtual monitor become 200 x 100 pixels, even if part of it reaches past the edge.
Rect PointMapping::to_root(Rect points) const {
  const double scale = fw_point_mapping_on_virtual_points(&m_, points.x, points.y) ? 2.0 : 1.0;
  const Point origin = to_root(Point{points.x, points.y});
  return {origin.x, origin.y, points.width * scale, points.height * scale};
}

// Reverses the above, but looks the corner up in root pixels, so it must be tested before it is
// converted.
Rect PointMapping::to_points(Rect root) const {
  const double scale = fw_point_mapping_on_virtual_root(&m_, root.x, root.y) ? 2.0 : 1.0;
  const Point origin = to_points(Point{root.x, root.y});
  return {origin.x, origin.y, root.width / scale, root.height / scale};
}

}  // namespace fw::native::points

// Returns 1 when the mapping was filled in. On any failure past the null check, the caller's
// struct is left value-initialized, never half written.
extern "C" FW_NATIVE_EXPORT int32_t framewell_point_mapping(FwPointMapping* mapping) {
  if (mapping == nullptr) return 0;
  *mapping = FwPointMapping{};
  auto connection = fw::native::x11::Connection::open();
  if (!connection) return 0;
  auto monitors = fw::native::points::read_monitors(connection->get());
  (void)connection->take_error();
  if (!monitors) return 0;
  *mapping = fw::native::points::PointMapping(*monitors).values();
  return 1;
}
