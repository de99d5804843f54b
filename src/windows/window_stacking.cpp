/*
 * Keeps this process's floating windows ordered by level through raises alone.
 * register_window_level records a level, starts watching the root window once and restacks; later
 * changes of the stacking property queue an idle restack through watch_root.
 * restack_floating_windows reads the current stacking, lets floating_raise_order work out the
 * raises and performs them. Raises change the stacking in turn, and the cycle settles because an
 * ordered list asks for no raise.
 */
#include "windows/window_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "windows/window_properties.h"

namespace fw {
namespace {

// Main thread only.
struct Registry {
  // Holds only levels of 3 and above; register_window_level erases the rest.
  std::map<XWindowId, std::int64_t> levels;
  bool watching = false;
  bool restack_scheduled = false;
  Atom stacking_atom = None;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

Display* default_xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

std::vector<XWindowId> stacking_list(Display* display) { return client_stacking_list(display).bottom_to_top; }

gboolean run_scheduled_restack(gpointer) {
  // Cleared before restacking, so that a change arriving later can queue the next run.
  registry().restack_scheduled = false;
  restack_floating_windows();
  return G_SOURCE_REMOVE;
}

GdkFilterReturn watch_root(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(xevent);
  Registry& r = registry();
  // One pending restack serves a whole burst of changes, and it runs from idle, outside the event
  // filter.
  if (event->type == PropertyNotify && event->xproperty.atom == r.stacking_atom && !r.restack_scheduled && !r.levels.empty()) {
    r.restack_scheduled = true;
    g_idle_add(&run_scheduled_restack, nullptr);
  }
  return GDK_FILTER_CONTINUE;
}

void start_watching(Display* display) {
  Registry& r = registry();
  if (r.watching) return;
  GdkWindow* root = gdk_get_default_root_window();
  // Leaves watching false, so the next registration tries again.
  if (!root) return;
  r.stacking_atom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  // Adds to the mask already there, since setting it replaces the events selected on the root
  // before.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, &watch_root, nullptr);
  r.watching = true;
}

}  // namespace

ClientStacking client_stacking_list(Display* display) {
  ClientStacking stacking;
  const Window root = DefaultRootWindow(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  if (XGetWindowProperty(display, root, atom, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    stacking.bottom_to_top.assign(ids, ids + count);
  }
  if (data) XFree(data);
  if (!stacking.bottom_to_top.empty()) {
    stacking.from_window_manager = true;
    return stacking;
  }
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  // XQueryTree also lists bottom to top, so both sources share one order.
  if (XQueryTree(display, root, &root_return, &parent, &children, &n)) stacking.bottom_to_top.assign(children, children + n);
  if (children) XFree(children);
  return stacking;
}

std::vector<XWindowId> floating_raise_order(const std::vector<XWindowId>& bottom_to_top,
                                            const std::map<XWindowId, std::int64_t>& levels) {
  std::vector<std::pair<XWindowId, std::int64_t>> present;
  for (XWindowId window : bottom_to_top) {
    auto it = levels.find(window);
    if (it != levels.end() && stacking_for_level(it->second) == Stacking::KeepAbove) present.emplace_back(window, it->second);
  }
  const auto by_level = [](const auto& a, const auto& b) { return a.second < b.second; };
  if (std::is_sorted(present.begin(), present.end(), by_level)) return {};
  // Raising puts a window on top, so the lowest level goes first. With levels 1:3, 2:24, 3:25,
  // 4:24 and the list 2, 4, 3, 1, the order is 1, 2, 4, 3; the stable sort keeps 2 below 4.
  std::stable_sort(present.begin(), present.end(), by_level);
  std::vector<XWindowId> order;
  for (const auto& [window, level] : present) order.push_back(window);
  return order;
}

void register_window_level(XWindowId window, std::int64_t level) {
  if (window == 0) return;
  Display* display = default_xdisplay();
  if (!display) return;
  start_watching(display);
  if (stacking_for_level(level) == Stacking::KeepAbove) {
    registry().levels[window] = level;
  } else {
    registry().levels.erase(window);
  }
  restack_floating_windows();
}

void restack_floating_windows() {
  Display* display = default_xdisplay();
  Registry& r = registry();
  if (!display || r.levels.empty()) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  for (auto it = r.levels.begin(); it != r.levels.end();) {
    // Drops ids that GDK no longer knows; erase returns the next iterator, so the walk stays
    // valid.
    it = gdk_x11_window_lookup_for_display(gdk_display, it->first) ? std::next(it) : r.levels.erase(it);
  }
  // Our other windows kept above (such as "main", always on top from its configuration) float at 3.
  const std::vector<XWindowId> stacked = stacking_list(display);
  // A copy, so the assumed level 3 lasts for this pass only and is judged afresh from the window
  // state next time.
  std::map<XWindowId, std::int64_t> levels = r.levels;
  for (XWindowId window : stacked) {
    GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_display, window);
    if (gdk && !levels.contains(window) && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE)) levels[window] = 3;
  }
  // A window can vanish between the listing and its raise; the trap swallows that X error.
  gdk_x11_display_error_trap_push(gdk_display);
  for (XWindowId window : floating_raise_order(stacked, levels)) {
    if (GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_display, window)) gdk_window_raise(gdk);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

}  // namespace fw
