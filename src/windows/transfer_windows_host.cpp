/*
 * Answers questions about a window's geometry, visibility, focus and stacking place, and emits
 * events and opens windows for the transfer. Each query passes a lambda to `with_window`, which
 * finds the window by label and hands back either the lambda's value or an error. Geometry goes
 * through `physical` with the scale from GDK, so content areas and frames can be compared in the
 * same pixels. No state is kept between calls besides the reference to the app, so two queries may
 * see the window at different moments.
 */
#include "windows/transfer_windows_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "windows/background_window_host.h"
#include "windows/window_stacking.h"

namespace fw {
namespace {

using editor_transfer::PhysicalRect;

// A widget that is not realised has no GdkWindow yet; the shell's own factor stands in until then.
double gdk_scale(webview::Window& w) {
  if (GdkWindow* gdk = gtk_widget_get_window(w.widget())) return gdk_window_get_scale_factor(gdk);
  return w.scale_factor();
}

// Each value is scaled and then rounded by itself, halves away from zero: x = 10.25 at scale 2
// gives 20.5 and so 21. A negative size becomes 0 before the cast, since it would wrap around as
// unsigned.
PhysicalRect physical(double x, double y, double width, double height, double s) {
  return PhysicalRect{static_cast<std::int32_t>(std::lround(x * s)), static_cast<std::int32_t>(std::lround(y * s)),
                      static_cast<std::uint32_t>(std::lround(std::max(0.0, width * s))),
                      static_cast<std::uint32_t>(std::lround(std::max(0.0, height * s)))};
}

// The X id of the root's child that holds `window` (its window manager frame, or itself).
XWindowId top_level_ancestor(Display* display, XWindowId window) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // A failed query gives 0, which `ordered_index` counts as not listed unless its error trap
    // reports the failure first.
    if (!XQueryTree(display, window, &root, &parent, &children, &n)) return 0;
    // Xlib allocates the child list on each turn, though only the parent is used here.
    if (children) XFree(children);
    // With client 30 inside frame 20 under root 10, the first turn climbs to 20 and the second
    // returns it.
    if (parent == 0 || parent == root) return window;
    window = parent;
  }
}

}  // namespace

std::expected<double, std::string> TransferWindowsHost::scale_factor(std::string_view label) {
  return with_window<double>(app_, label, [](webview::Window& w) -> std::expected<double, std::string> { return gdk_scale(w); });
}

std::expected<PhysicalRect, std::string> TransferWindowsHost::content_area(std::string_view label) {
  return with_window<PhysicalRect>(app_, label, [](webview::Window& w) -> std::expected<PhysicalRect, std::string> {
    const auto at = w.inner_position();
    const auto size = w.inner_size();
    return physical(at.x, at.y, size.width, size.height, gdk_scale(w));
  });
}

std::expected<PhysicalRect, std::string> TransferWindowsHost::outer_frame(std::string_view label) {
  return with_window<PhysicalRect>(app_, label, [](webview::Window& w) -> std::expected<PhysicalRect, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(w.widget());
    // Frame extents are asked for only once the window is mapped; before that the shell's own
    // position and size answer.
    if (!gdk || !gtk_widget_get_mapped(w.widget())) {
      const auto at = w.outer_position();
      const auto size = w.outer_size();
      return physical(at.x, at.y, size.width, size.height, gdk_scale(w));
    }
    GdkRectangle r{};
    gdk_window_get_frame_extents(gdk, &r);
    return physical(r.x, r.y, r.width, r.height, gdk_window_get_scale_factor(gdk));
  });
}

std::expected<bool, std::string> TransferWindowsHost::is_visible(std::string_view label) {
  return with_window<bool>(app_, label, [](webview::Window& w) -> std::expected<bool, std::string> { return w.is_visible(); });
}

std::expected<bool, std::string> TransferWindowsHost::is_focused(std::string_view label) {
  return with_window<bool>(app_, label, [](webview::Window& w) -> std::expected<bool, std::string> { return w.is_focused(); });
}

// The window manager's stacking list (bottom first) holds client windows; without one the root's
// children are frames, so the window is found by its top-level ancestor.
std::optional<std::expected<std::int64_t, std::string>> TransferWindowsHost::ordered_index(std::string_view label) {
  using Index = std::optional<std::expected<std::int64_t, std::string>>;
  auto found = with_window<Index>(app_, label, [](webview::Window& w) -> std::expected<Index, std::string> {
    GdkWindow* gdk = gtk_widget_get_window(w.widget());
    // Empty means there is no X11 window to rank, which callers can tell from an error and from 0.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return Index();
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = gdk_x11_display_get_xdisplay(display);
    const XWindowId id = gdk_x11_window_get_xid(gdk);
    gdk_x11_display_error_trap_push(display);
    const ClientStacking stacking = client_stacking_list(x);
    const XWindowId wanted = stacking.from_window_manager ? id : top_level_ancestor(x, id);
    // No path returns between push and pop, so the trap stays balanced and covers both the list
    // and the ancestor walk.
    if (const int error = gdk_x11_display_error_trap_pop(display); error != 0)
      return Index(std::unexpected(fmt::format("X error {} reading the stacking order", error)));
    const auto& list = stacking.bottom_to_top;
    const auto it = std::find(list.begin(), list.end(), wanted);
    if (it == list.end() || wanted == 0) return Index(std::int64_t{0});
    // Counted from the top, starting at 1: in a list of three, the last entry gives 3 - 2 = 1 and
    // the first gives 3.
    return Index(static_cast<std::int64_t>(list.end() - it));
  });
  if (!found) return Index(std::unexpected(found.error()));
  return *found;
}

std::expected<void, std::string> TransferWindowsHost::emit_to_all(std::string_view event, const json::Value& payload) {
  app_.emit(std::string(event), payload);
  return {};
}

std::expected<void, std::string> TransferWindowsHost::create_window(const editor_transfer::PlainWindowSpec& spec) {
  webview::WindowOptions options;
  options.label = spec.label;
  options.url = spec.url;
  options.title = spec.title;
  options.width = spec.width;
  options.height = spec.height;
  options.min_width = spec.min_width;
  options.min_height = spec.min_height;
  options.center = spec.center;
  options.visible = false;
  // The closure owns its copy of the options and points only at the app, so it holds nothing of
  // this call's stack.
  auto created = app_.call_on_main([app = &app_, options]() -> std::expected<void, std::string> {
    auto window = app->create_window(options);
    if (!window) return std::unexpected(window.error());
    return {};
  });
  // The outer error is from reaching the main thread, the inner one from creating the window.
  if (!created) return std::unexpected(created.error());
  return *created;
}

}  // namespace fw
