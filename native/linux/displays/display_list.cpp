/*
 * Lists the displays from the best source that answers, RandR, then Xinerama, then the whole root
 * window, and turns each into an FwDisplayRecord. enumerate_displays works in root pixels; the
 * exported function opens its own connection and converts the rectangles to global points just
 * before they leave.
 */
#include "displays/display_list.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "displays/global_points.h"
#include "displays/x11_connection.h"

namespace fw::native {
namespace {

// Fills a zeroed record. A negative width counts as 0 for the mode, since converting it straight
// to unsigned would not give a usable size.
FwDisplayRecord make_record(double x, double y, double width, double height, std::uint32_t id, bool builtin) {
  FwDisplayRecord record{};
  record.x = x;
  record.y = y;
  record.width = width;
  record.height = height;
  record.display_id = id;
  // Points are pixels on X11: the mode has as many pixels as points across.
  record.mode_pixel_width = static_cast<std::uint32_t>(std::max(width, 0.0));
  record.mode_point_width = record.mode_pixel_width;
  record.is_builtin = builtin ? 1 : 0;
  return record;
}

// Connector names begin with their type, so eDP-1 and LVDS1 match while DP-1 and HDMI-1 do not.
// The comparison is case-sensitive.
bool is_panel_output(std::string_view name) {
  for (std::string_view prefix : {"eDP", "LVDS", "DSI"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Root-pixel records of the listed monitors (primary first); none with fewer than two monitors.
std::vector<FwDisplayRecord> randr_monitors(::Display* display) {
  auto monitors = points::read_monitors(display);
  if (!monitors || monitors->size() < 2) return {};
  std::vector<FwDisplayRecord> records;
  std::vector<FwDisplayRecord> others;
  // Reads the server's present state without probing the hardware again, which could be slow. If
  // it returns null, the monitors are still listed, only none counts as built in.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  const points::PointMapping mapping(*monitors);
  for (const points::Monitor& m : points::listed_monitors(*monitors)) {
    const bool is_virtual = mapping.is_virtual(m);
    std::uint32_t id = m.first_output != 0 && !is_virtual ? m.first_output : m.atom;
    // Keeps the id from being 0 by using the one-based position: with two records already
    // collected, the third gets 3.
    if (id == 0) id = static_cast<std::uint32_t>(records.size() + others.size() + 1);
    bool builtin = false;
    if (resources && m.first_output != 0) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, m.first_output)) {
        builtin = is_panel_output(std::string_view(output->name, output->nameLen));
        XRRFreeOutputInfo(output);
      }
    }
    FwDisplayRecord record = make_record(m.x, m.y, m.width, m.height, id, builtin);
    // The pixel width stays whole and only the point width is halved: 3840 pixels across are 1920
    // points.
    if (is_virtual) record.mode_point_width = m.width / 2;
    (m.primary ? records : others).push_back(record);
  }
  // The output queries in the loop need these resources, so they are freed only after it.
  if (resources) XRRFreeScreenResources(resources);
  // Primary monitors come first; the others follow in the order the server gave.
  records.insert(records.end(), others.begin(), others.end());
  return records;
}

// An empty result sends the caller on to the root window. Xinerama names no outputs, so no head is
// marked as built in.
std::vector<FwDisplayRecord> xinerama_heads(::Display* display) {
  int event_base = 0, error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) return {};
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  if (!heads) return {};
  std::vector<FwDisplayRecord> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(make_record(heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height,
                                  static_cast<std::uint32_t>(heads[i].screen_number + 1), false));
  }
  XFree(heads);
  return records;
}

}  // namespace

std::vector<FwDisplayRecord> enumerate_displays(::Display* display) {
  // The count is tested again because listed_monitors may drop some: two monitors of which one is
  // automatic and contains the other leave a single record, and Xinerama is asked next.
  if (auto monitors = randr_monitors(display); monitors.size() >= 2) return monitors;
  if (auto heads = xinerama_heads(display); !heads.empty()) return heads;
  const int screen = DefaultScreen(display);
  return {make_record(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), 1, false)};
}

}  // namespace fw::native

// Returns the number of displays, not of records written, so a caller can pass null to learn the
// size and then call again with a buffer. Each call reads the displays anew, so the count may
// differ between the two. Returns 0 when no connection opens.
extern "C" FW_NATIVE_EXPORT uint64_t framewell_display_list(FwDisplayRecord* records, uint64_t capacity) {
  auto connection = fw::native::x11::Connection::open();
  if (!connection) return 0;
  auto displays = fw::native::enumerate_displays(connection->get());
  // Frames leave in global points.
  const auto mapping = fw::native::points::PointMapping::read(connection->get());
  // Only the rectangle is rewritten; ids and mode widths stay as enumerate_displays set them.
  for (auto& d : displays) mapping.rewrite_as_points(d.x, d.y, d.width, d.height);
  if (records) {
    for (std::size_t i = 0; i < displays.size() && i < capacity; ++i) records[i] = displays[i];
  }
  return displays.size();
}
