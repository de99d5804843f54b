/*
 * Clears the recorded areas of the shell's windows before a take and hands back the function that
 * undoes it. The hook has set_windows_aside move or hide the windows on the main thread, then
 * polls windows_off until the X server shows the result. The list of SetAside entries links the
 * steps: it is filled before any grab, read by the poll and kept inside the put-back closure.
 * Areas arrive in root pixels; moving works in GDK units, while the poll compares raw pixels.
 */
#include "windows/own_windows_aside.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/console_lines.h"
#include "overlay/selection_overlays.h"

namespace fw {
namespace {

using recording::Rect;

// Strict comparisons: rectangles that only share an edge do not overlap. place_clear_of depends on
// this, since its candidates touch the areas' edges: a frame at x 200, 100 wide, is clear of an
// area starting at 300.
bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool overlaps_any(const Rect& frame, const std::vector<Rect>& areas) {
  return std::any_of(areas.begin(), areas.end(), [&](const Rect& area) { return overlaps(frame, area); });
}

// A window set aside: its label, where gtk_window_move puts it back, whether it was hidden.
struct SetAside {
  std::string label;
  // The position as gtk_window_get_position gives it, not the frame's corner, so that it can go
  // back to gtk_window_move unchanged.
  int x = 0, y = 0;
  bool hidden = false;
  ::Window client = 0;
};

// Main thread. The areas and displays in GDK's units (root pixels over the screen's scale).
std::vector<SetAside> set_windows_aside(webview::App& app, const std::vector<Rect>& pixel_areas,
                                        const std::vector<std::uint64_t>& clients) {
  std::vector<SetAside> aside;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return aside;
  // With a scale of 2, an area at pixel x 600 and 800 wide becomes x 300 and 400 wide, matching
  // the monitor geometry and frame extents below.
  const double scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
  std::vector<Rect> areas;
  for (const Rect& a : pixel_areas) areas.push_back({a.x / scale, a.y / scale, a.width / scale, a.height / scale});
  std::vector<Rect> displays;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    displays.push_back({double(g.x), double(g.y), double(g.width), double(g.height)});
  }
  const std::vector<std::string> labels = app.labels();
  const std::vector<std::string> overlays = overlay::open_overlay_labels(labels);
  for (const std::string& label : labels) {
    if (std::find(overlays.begin(), overlays.end(), label) != overlays.end()) continue;
    webview::Window* window = app.window(label);
    GtkWidget* widget = window ? window->widget() : nullptr;
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    // A window that is not on screen is passed over. It gets no entry, so the put-back cannot show
    // a window that was hidden before the take.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_visible(widget) || !gdk_window_is_viewable(gdk)) continue;
    const ::Window client = GDK_WINDOW_XID(gdk);
    if (std::find(clients.begin(), clients.end(), client) == clients.end()) continue;
    GdkRectangle f{};
    gdk_window_get_frame_extents(gdk, &f);
    const Rect frame{double(f.x), double(f.y), double(f.width), double(f.height)};
    if (!overlaps_any(frame, areas)) continue;
    SetAside entry{label, 0, 0, false, client};
    gtk_window_get_position(GTK_WINDOW(widget), &entry.x, &entry.y);
    // `place` is for the outer frame, but gtk_window_move takes the window's own position, so the
    // window is shifted by the frame's travel: a frame going from x 310 to 200 moves entry.x by
    // -110.
    if (const auto place = place_clear_of(frame, areas, displays)) {
      gtk_window_move(GTK_WINDOW(widget), entry.x + static_cast<int>(place->x - frame.x),
                      entry.y + static_cast<int>(place->y - frame.y));
    } else {
      window->hide();
      entry.hidden = true;
    }
    aside.push_back(std::move(entry));
  }
  // Sends the queued moves and unmaps now, without waiting for their effect; windows_off checks
  // that afterwards.
  gdk_display_flush(display);
  return aside;
}

// Main thread. Whether every window set aside is off the areas (root pixels) on the server: its
// frame (the root's child holding it) unmapped, or clear of them.
bool windows_off(const std::vector<SetAside>& aside, const std::vector<Rect>& areas) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(x);
  bool off = true;
  // A window can be destroyed between two queries, and the X error from that would otherwise end
  // the process. The trap has to be popped on the way out, so the loop has no early return.
  gdk_x11_display_error_trap_push(display);
  for (const SetAside& entry : aside) {
    ::Window frame = entry.client;
    // Climbs from the client to the ancestor directly under the root, which is the window
    // manager's frame, or the client itself when it was not reparented. The count bounds the
    // climb.
    for (int guard = 0; guard < 16 && frame; ++guard) {
      ::Window found_root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(x, frame, &found_root, &parent, &children, &count)) {
        frame = 0;  // gone: off the screen
        break;
      }
      if (children) XFree(children);
      if (parent == root) break;
      frame = parent;
    }
    XWindowAttributes a{};
    // A window that is gone or not viewable covers nothing, so it counts as off.
    if (!frame || !XGetWindowAttributes(x, frame, &a) || a.map_state != IsViewable) continue;
    // The position is relative to the root, the frame's parent. X leaves the border out of the
    // size, so both sides are added: 100 wide with a border of 2 covers 104.
    const Rect rect{double(a.x), double(a.y), double(a.width + 2 * a.border_width), double(a.height + 2 * a.border_width)};
    if (overlaps_any(rect, areas)) off = false;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return off;
}

// Main thread. Each window that is still open goes back, and is shown again when it was hidden.
void put_windows_back(webview::App& app, const std::vector<SetAside>& aside) {
  for (const SetAside& entry : aside) {
    // Looked up again by label, because the window may have been closed during the take and a kept
    // pointer would dangle.
    webview::Window* window = app.window(entry.label);
    if (!window) continue;
    gtk_window_move(GTK_WINDOW(window->widget()), entry.x, entry.y);
    if (entry.hidden) window->show();
  }
  say(fmt::format("🪟 Put {} Framewell window(s) back after the take\n", aside.size()));
}

}  // namespace

// Tries every pairing of the candidate x and y positions on each display and keeps the nearest
// clear one. A frame that is clear already comes back unchanged, even if it lies across displays.
std::optional<Rect> place_clear_of(const Rect& frame, const std::vector<Rect>& areas, const std::vector<Rect>& displays) {
  if (!overlaps_any(frame, areas)) return frame;
  std::optional<Rect> best;
  double best_distance = 0;
  for (const Rect& d : displays) {
    // Besides skipping displays without room, this keeps the upper bounds given to std::clamp
    // below from falling under the lower ones, which would be undefined.
    if (frame.width > d.width || frame.height > d.height) continue;
    // A free place, slid towards the window's own as far as it goes, stops at an area's edge or the
    // display's: its top-left is among these.
    std::vector<double> xs{frame.x, d.x, d.x + d.width - frame.width};
    std::vector<double> ys{frame.y, d.y, d.y + d.height - frame.height};
    for (const Rect& a : areas) {
      xs.insert(xs.end(), {a.x - frame.width, a.x + a.width});
      ys.insert(ys.end(), {a.y - frame.height, a.y + a.height});
    }
    for (double x : xs) {
      for (double y : ys) {
        // Candidates beyond the display are pulled to its edge. On a display 1280 wide, a frame
        // 100 wide at x 1250 is tried at 1180.
        const Rect place{std::clamp(x, d.x, d.x + d.width - frame.width), std::clamp(y, d.y, d.y + d.height - frame.height),
                         frame.width, frame.height};
        if (overlaps_any(place, areas)) continue;
        const double distance = (place.x - frame.x) * (place.x - frame.x) + (place.y - frame.y) * (place.y - frame.y);
        // Squared distances order the same as real ones. On a tie the earlier candidate stays, so
        // the order of the displays and of the lists above decides.
        if (!best || distance < best_distance) {
          best = place;
          best_distance = distance;
        }
      }
    }
  }
  return best;
}

recording::OwnWindowsAside own_windows_aside_hook(webview::App& app) {
  return [&app](const std::vector<Rect>& areas, const std::vector<std::uint64_t>& clients) -> std::function<void()> {
    auto set = app.call_on_main([&app, areas, clients] { return set_windows_aside(app, areas, clients); },
                                std::chrono::seconds(2));
    // The empty function tells the caller that there is nothing to put back.
    if (!set) {
      warn(fmt::format("⚠️ Framewell's windows stay over the recorded area: {}\n", set.error()));
      return {};
    }
    if (set->empty()) return {};
    const auto hidden = std::count_if(set->begin(), set->end(), [](const SetAside& e) { return e.hidden; });
    say(fmt::format("🪟 No Composite extension: {} Framewell window(s) moved off the recorded area, {} hidden\n",
                    set->size() - static_cast<std::size_t>(hidden), hidden));
    // The window manager moves them; the first grab waits for it.
    if (!app.is_main_thread()) {
      // Polled off the main thread only, since sleeping there would hold up the main loop. Running
      // out of time gives a warning and the take goes on.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      bool off = false;
      while (!off && std::chrono::steady_clock::now() < deadline) {
        // No answer counts as not off yet. The list is copied for each round because the put-back
        // below still needs it.
        off = app.call_on_main([aside = *set, areas] { return windows_off(aside, areas); }).value_or(false);
        if (!off) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!off) warn("⚠️ Framewell's windows were not off the recorded area within 3 s\n");
    }
    return [&app, aside = std::move(*set)] { app.post([&app, aside] { put_windows_back(app, aside); }); };
  };
}

}  // namespace fw
