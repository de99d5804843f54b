// Moving and resizing another application's top-level window: through the window manager
// (_NET_MOVERESIZE_WINDOW, static gravity, so the client rectangle lands on the origin) when it
// supports EWMH, else XMoveResizeWindow on the client.
#include <X11/Xlib.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "displays/global_points.h"
#include "displays/x11_connection.h"
#include "external_action/dialog_follow.h"
#include "external_action/x_session.h"
#include "framewell_external_action.h"

namespace ea = fw::native::external_action;

namespace fw::native::external_action {

// Touching edges count as inside, so a rectangle lies inside itself.
bool rect_inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Centres the dialog on the window, then pushes it back into the capture. None means leave it
// alone: it has no size, cannot fit, or already lies inside.
std::optional<std::pair<double, double>> dialog_origin(const Rect& window, const Rect& dialog, const Rect& capture) {
  // The size tests must come before std::clamp: a dialog wider than the capture would put the
  // upper bound below the lower one, which is undefined. Written as a negation, the first test
  // also rejects NaN.
  if (!(dialog.width > 0 && dialog.height > 0) || dialog.width > capture.width || dialog.height > capture.height ||
      rect_inside(dialog, capture)) {
    return std::nullopt;
  }
  const double cx = window.x + window.width / 2.0, cy = window.y + window.height / 2.0;
  // For a 100x100 window at 0,0 and a 300x200 dialog, centring asks for -100,-50. With a capture
  // of 800x600 at 0,0 the allowed ranges are 0 to 500 and 0 to 400, so the dialog goes to 0,0.
  return std::pair{std::clamp(cx - dialog.width / 2.0, capture.x, capture.x + capture.width - dialog.width),
                   std::clamp(cy - dialog.height / 2.0, capture.y, capture.y + capture.height - dialog.height)};
}

}  // namespace fw::native::external_action

namespace {

constexpr int32_t kDone = 0;
constexpr int32_t kNotTrusted = -100;
constexpr int32_t kNoWindow = -110;
constexpr int32_t kNotPlaced = -104;
constexpr double kFrameSlack = 2.0;
constexpr long kStaticGravity = 10;

// A difference of exactly 2 still matches, and NaN matches nothing.
bool near(double a, double b) { return std::fabs(a - b) <= kFrameSlack; }
// Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11 and -10.5 becomes -11. A
// plain cast would cut towards zero.
int whole(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

extern "C" {

// The caller names the window by the frame it last saw, not by an id, so a window that has moved
// since is not found and nothing is touched. Trust is tested before anything else, and a missing
// connection, an unmatched frame and an origin that is not finite share the answer kNoWindow.
int32_t framewell_external_action_place_window(int32_t pid, double current_x, double current_y, double current_width,
                                               double current_height, double new_x, double new_y, double new_width,
                                               double new_height) {
  if (framewell_external_action_is_trusted() != 1) return kNotTrusted;
  if (pid <= 0) return kNoWindow;
  auto session = ea::XSession::lock();
  if (!session) return kNoWindow;
  ::Display* dpy = session->display();
  // Frames arrive in global points; the window manager works in root pixels.
  const auto mapping = fw::native::points::PointMapping::read(dpy);
  const auto current = mapping.to_root(fw::native::points::Rect{current_x, current_y, current_width, current_height});
  current_x = current.x, current_y = current.y, current_width = current.width, current_height = current.height;
  // An origin that is not finite skips the conversion and is turned down after the window search.
  if (std::isfinite(new_x) && std::isfinite(new_y)) {
    const auto wanted = mapping.to_root(fw::native::points::Rect{new_x, new_y, new_width, new_height});
    new_x = wanted.x, new_y = wanted.y, new_width = wanted.width, new_height = wanted.height;
  }
  // Points into `owned`, which must stay unchanged for as long as `chosen` is used.
  const ea::OwnedWindow* chosen = nullptr;
  const auto owned = ea::windows_of_pid(dpy, pid);
  for (const auto& w : owned) {
    if (near(w.x, current_x) && near(w.y, current_y) && near(w.width, current_width) &&
        near(w.height, current_height)) {
      // When two windows share the same frame, the first one listed is taken.
      chosen = &w;
      break;
    }
  }
  if (chosen == nullptr) return kNoWindow;
  if (!std::isfinite(new_x) || !std::isfinite(new_y)) return kNoWindow;
  // A size that is zero, negative or not finite is no error: it asks for a move that keeps the
  // present size.
  const bool resize = new_width > 0 && new_height > 0 && std::isfinite(new_width) && std::isfinite(new_height);

  const Atom moveresize = XInternAtom(dpy, "_NET_MOVERESIZE_WINDOW", False);
  bool supported = false;
  // The root window lists what the running window manager understands. Without this entry the
  // message would have no effect, so the client is then moved directly.
  for (Atom atom : fw::native::x11::window_atoms(dpy, session->root(), "_NET_SUPPORTED")) supported |= atom == moveresize;
  if (supported) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = chosen->client;
    event.xclient.message_type = moveresize;
    // Format 32 makes Xlib read the data as longs. The first one comes to 0x2F0A with a resize and
    // 0x230A without: gravity 0xA, position 0x300, size 0xC00, source 0x2000.
    event.xclient.format = 32;
    // Gravity, the x and y flags, the size flags when resizing, source 2 (a pager).
    event.xclient.data.l[0] = kStaticGravity | (1L << 8) | (1L << 9) | (resize ? (1L << 10) | (1L << 11) : 0) | (2L << 12);
    event.xclient.data.l[1] = whole(new_x);
    event.xclient.data.l[2] = whole(new_y);
    event.xclient.data.l[3] = resize ? whole(new_width) : 0;
    event.xclient.data.l[4] = resize ? whole(new_height) : 0;
    // The message goes to the root window with the substructure masks, which is how a window
    // manager receives requests about other clients' windows. Success means only that the event
    // was sent, not that it was obeyed.
    if (!XSendEvent(dpy, session->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event)) {
      session->failed();
      return kNotPlaced;
    }
  } else if (resize) {
    XMoveResizeWindow(dpy, chosen->client, whole(new_x), whole(new_y), static_cast<unsigned>(whole(new_width)),
                      static_cast<unsigned>(whole(new_height)));
  } else {
    XMoveWindow(dpy, chosen->client, whole(new_x), whole(new_y));
  }
  // The window's new frame is not read back, so kDone says that the request went through without a
  // reported failure. The window manager may still place the window differently.
  return session->failed() ? kNotPlaced : kDone;
}

}  // extern "C"

namespace {

ea::Rect rect_of(const ea::OwnedWindow& w) { return {double(w.x), double(w.y), double(w.width), double(w.height)}; }

// Compares atoms, not names, and finds the value at whatever position it has in a property that
// can list several.
bool has_atom(::Display* dpy, ::Window window, const char* property, const char* value) {
  const Atom wanted = XInternAtom(dpy, value, False);
  for (Atom atom : fw::native::x11::window_atoms(dpy, window, property)) {
    if (atom == wanted) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Works out the dialogs again from the current windows on each call and moves only those that
// stick out of the capture. Nothing is remembered between calls, so it can be repeated while the
// dialogs come and go.
void framewell_external_action_follow_capture_dialogs(int32_t pid, uint32_t window_id, double x, double y,
                                                      double width, double height) {
  if (pid <= 0 || framewell_external_action_is_trusted() != 1) return;
  auto session = ea::XSession::lock();
  if (!session) return;
  ::Display* dpy = session->display();
  const auto owned = ea::windows_of_pid(dpy, pid);
  // The id must be a client window of this very pid, so an id from another process ends the call
  // without moving anything.
  const auto main = std::find_if(owned.begin(), owned.end(), [&](const auto& w) { return w.client == window_id; });
  // The capture rectangle arrives in global points.
  const auto root = fw::native::points::PointMapping::read(dpy).to_root(fw::native::points::Rect{x, y, width, height});
  const ea::Rect capture{root.x, root.y, root.width, root.height};
  // If the main window itself is not wholly inside the capture, its centre is no use as a target
  // and no dialog is moved.
  if (main == owned.end() || main->width <= 0 || main->height <= 0 || !ea::rect_inside(rect_of(*main), capture)) {
    session->failed();
    return;
  }
  // Depth 0: the pid's top-levels; below a visited window, the top-levels transient for it (sheets),
  // down to depth 3.
  struct Visit {
    // Points into `owned`, so that list must not change while the queue is in use.
    const ea::OwnedWindow* window;
    int depth;
  };
  std::vector<Visit> queue;
  for (const auto& w : owned) queue.push_back({&w, 0});
  std::vector<::Window> seen;
  // Runs by index because the body appends to the queue, which may reallocate and would invalidate
  // iterators. For the same reason the entry is copied out below and not held by reference.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const auto [w, depth] = queue[i];
    // Each window is handled at most once, so windows that are transient for one another cannot
    // keep the loop going.
    if (std::find(seen.begin(), seen.end(), w->client) != seen.end()) continue;
    seen.push_back(w->client);
    ::Window parent = 0;
    const bool sheet = XGetTransientForHint(dpy, w->client, &parent) && parent != 0 && depth > 0;
    const bool transient_for_main = parent == window_id;
    const bool dialog = sheet || transient_for_main ||
                        has_atom(dpy, w->client, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG") ||
                        has_atom(dpy, w->client, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    // The main window stays put even when it is marked as a dialog or modal itself, and dialogs
    // that are not mapped are left where they are.
    if (dialog && w->client != window_id && w->mapped) {
      if (auto at = ea::dialog_origin(rect_of(*main), rect_of(*w), capture)) {
        // Only the position changes. dialog_origin has already turned down dialogs too big for the
        // capture, so none is shrunk to fit.
        XMoveWindow(dpy, w->client, whole(at->first), whole(at->second));
      }
    }
    if (depth >= 3) continue;
    for (const auto& child : owned) {
      ::Window for_window = 0;
      if (XGetTransientForHint(dpy, child.client, &for_window) && for_window == w->client) {
        queue.push_back({&child, depth + 1});
      }
    }
  }
  // There is no status to return, so the result is dropped and the caller does not learn of a move
  // that failed.
  session->failed();
}

}  // extern "C"
