/*
 * Tells whether a person is pressing a button or key at the agent preview, reports a window's
 * bounds together with the pointer, and raises a window found by its bounds. The first gesture
 * query starts a detached thread that turns raw device events, read on its own X connection, into
 * the held-down flags of one shared PhysicalInput. The gesture query then joins those flags with
 * focus and pointer facts read through the locked XSession. The window query keeps the last
 * window's bounds and point mapping for 50 ms but reads the pointer at each call. The session lock
 * must be given up before calling anything that takes it itself.
 */
#include "external_action/human_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "displays/global_points.h"
#include "displays/x11_connection.h"
#include "external_action/x_session.h"
#include "framewell_external_action.h"
#include "framewell_human_handoff.h"

namespace fw::native::external_action {

// Folds one event into the held-down flags; synthetic XTest events are dropped unless this object
// was built to count them. A flag holds the latest change, not a count, so with two devices
// pressing, the first release already clears it.
void PhysicalInput::raw(RawInput type, int button, GestureKey key, bool from_xtest) {
  if (from_xtest && !count_xtest_) return;
  const bool down = type == RawInput::PointerDown || type == RawInput::KeyDown;
  if (type == RawInput::PointerDown || type == RawInput::PointerUp) {
    // Other buttons change nothing, and the return keeps the key argument from mattering for a
    // pointer event.
    if (button == 1) left_.store(down);
    return;
  }
  if (key == GestureKey::Return) return_.store(down);
  if (key == GestureKey::Space) space_.store(down);
}

// Without focus on the preview nothing counts. With it, a left press counts only inside the
// preview, while Return or Space counts wherever the pointer is, even during a press outside.
int gesture_answer(const GestureFacts& facts, const PhysicalInput& input) {
  if (!facts.preview_focused) return 0;
  if (facts.pointer_inside && input.left_down()) return 1;
  return input.return_down() || input.space_down() ? 1 : 0;
}

// Packs the buttons as left 1, right 2, middle 4, which is not X's order: Button1Mask with
// Button3Mask gives 3. Other bits, such as modifiers, are ignored.
double handoff_buttons(unsigned int state) {
  return (state & Button1Mask ? 1.0 : 0.0) + (state & Button3Mask ? 2.0 : 0.0) + (state & Button2Mask ? 4.0 : 0.0);
}

}  // namespace fw::native::external_action

namespace ea = fw::native::external_action;

namespace {

// Statuses of framewell_human_reveal_window: the first for a bad pid, no session or a failed
// request, the second when no window has the given bounds.
constexpr int32_t kAxFailure = -25200;
constexpr int32_t kAxNoValue = -25212;
// Compared with the whole window title, so it must stay equal to the title the preview is given.
constexpr char kAgentPreviewTitle[] = "Framewell agent";

// Outside the test rig's builds the environment has no say; within them only the exact value 1
// makes XTest input count.
bool count_xtest_as_physical() {
#if defined(FRAMEWELL_TEST_RIG)
  const char* value = std::getenv("FRAMEWELL_TEST_XTEST_IS_PHYSICAL");
  return value != nullptr && std::strcmp(value, "1") == 0;
#else
  return false;
#endif
}

// Constructed once, even if the listener thread and a caller get here together, so the XTest
// setting is fixed at first use.
ea::PhysicalInput& physical_input() {
  static ea::PhysicalInput input(count_xtest_as_physical());
  return input;
}

// The raw-event listener: its own connection, every device's raw buttons and keys.
void listen_raw_input() {
  Display* display = XOpenDisplay(nullptr);
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  // The version request has to come before other XInput 2 calls. If it fails the thread ends and
  // the flags keep their starting values.
  if (display == nullptr || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    if (display != nullptr) XCloseDisplay(display);
    return;
  }
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawButtonPress);
  XISetMask(bits.data(), XI_RawButtonRelease);
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  // Raw events are delivered on the root window. Selecting all devices reports a press for both
  // the physical device and its master, which the loop sorts out.
  XIEventMask mask{XIAllDevices, static_cast<int>(bits.size()), bits.data()};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  std::unordered_map<int, bool> xtest;  // source device -> its name says XTEST
  // Events carry only a device id, so the name is asked for once per id and remembered.
  const auto is_xtest = [&](int device) {
    auto found = xtest.find(device);
    if (found != xtest.end()) return found->second;
    int count = 0;
    bool named = false;
    if (XIDeviceInfo* info = XIQueryDevice(display, device, &count)) {
      named = count > 0 && info[0].name != nullptr && std::strstr(info[0].name, "XTEST") != nullptr;
      XIFreeDeviceInfo(info);
    }
    return xtest.emplace(device, named).first->second;
  };
  // Raw key events carry keycodes, so the keysyms are translated once before the loop.
  const KeyCode return_code = XKeysymToKeycode(display, XK_Return);
  const KeyCode kp_enter_code = XKeysymToKeycode(display, XK_KP_Enter);
  const KeyCode space_code = XKeysymToKeycode(display, XK_space);
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    // Xlib may already have read events into its own queue; polling first would then sleep on a
    // quiet socket while they wait.
    if (XPending(display) == 0) {
      if (poll(&fd, 1, 1000) < 0) continue;
      if (fd.revents & (POLLERR | POLLHUP)) break;
      if (XPending(display) == 0) continue;
    }
    XEvent ev;
    XNextEvent(display, &ev);
    // XGetEventData comes last because its success must be paired with XFreeEventData; the tests
    // before it skip events that would need no freeing.
    if (ev.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(display, &ev.xcookie)) continue;
    const int type = ev.xcookie.evtype;
    const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
    // Copied out now, since raw points into memory that XFreeEventData releases.
    const int detail = raw->detail;
    const int source = raw->sourceid;
    // The master's copy of an event has the master in deviceid and the physical device in
    // sourceid; the two are equal only in the device's own report.
    const bool from_slave = raw->deviceid == raw->sourceid;
    XFreeEventData(display, &ev.xcookie);
    if (!from_slave) continue;  // each event once, from its own device
    ea::RawInput kind;
    switch (type) {
      case XI_RawButtonPress: kind = ea::RawInput::PointerDown; break;
      case XI_RawButtonRelease: kind = ea::RawInput::PointerUp; break;
      case XI_RawKeyPress: kind = ea::RawInput::KeyDown; break;
      case XI_RawKeyRelease: kind = ea::RawInput::KeyUp; break;
      default: continue;
    }
    ea::GestureKey key = ea::GestureKey::Other;
    // Keypad Enter counts as Return; a keycode of 0 means that the keyboard has no such key. For
    // pointer events detail is a button number, and raw() returns before it looks at key.
    if (detail == return_code || (kp_enter_code != 0 && detail == kp_enter_code)) key = ea::GestureKey::Return;
    else if (detail == space_code) key = ea::GestureKey::Space;
    physical_input().raw(kind, detail, key, is_xtest(source));
  }
  XCloseDisplay(display);
}

// The top-level (child of the root) holding `window`, 0 when none.
Window top_level_of(Display* dpy, Window window) {
  // Climbs until the parent is the root, so under a reparenting window manager the result is the
  // frame, not the client. The root itself, or a window that vanishes on the way, gives 0.
  const Window root = DefaultRootWindow(dpy);
  for (int depth = 0; window != 0 && window != root && depth < 64; ++depth) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &r, &parent, &children, &count)) return 0;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return 0;
}

// Holds one window; asking for another id replaces it. A failed lookup is kept too, with used set
// and valid clear, so a missing window is not searched for again within 50 ms.
struct BoundsCache {
  std::uint32_t window_id = 0;
  std::chrono::steady_clock::time_point refreshed{};
  bool used = false;
  bool valid = false;
  double x = 0, y = 0, width = 0, height = 0;  // global points
  fw::native::points::PointMapping mapping;      // read with the bounds
};

BoundsCache& bounds_cache() {
  static BoundsCache cache;
  return cache;
}

}  // namespace

extern "C" {

int32_t framewell_human_physical_gesture(void) {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(listen_raw_input).detach(); });
  auto session = ea::XSession::lock();
  if (!session) return 0;
  Display* dpy = session->display();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  ea::GestureFacts facts;
  // None and PointerRoot are special values rather than windows, so there is no tree to climb from
  // them.
  if (focus != None && focus != PointerRoot) {
    const Window top = top_level_of(dpy, focus);
    // The top-level or its client carries the title and pid; every top-level of ours is a candidate.
    for (const auto& w : ea::windows_of_pid(dpy, static_cast<std::int32_t>(::getpid()))) {
      if (w.frame != top && w.client != top && w.client != focus) continue;
      if (fw::native::x11::window_title(dpy, w.client) != kAgentPreviewTitle) continue;
      facts.preview_focused = true;
      Window r = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int state = 0;
      if (XQueryPointer(dpy, session->root(), &r, &child, &rx, &ry, &wx, &wy, &state)) {
        // The far edges are outside: a window at x = 100 with width 200 covers 100 to 299. Both
        // sides are root pixels, so no mapping is needed.
        facts.pointer_inside = rx >= w.x && ry >= w.y && rx < w.x + w.width && ry < w.y + w.height;
      }
      break;
    }
  }
  session->failed();
  return ea::gesture_answer(facts, physical_input());
}

// values needs room for eight doubles: bounds, pointer, buttons and whether pid is frontmost. On a
// return of 0 it is left untouched.
int32_t framewell_human_window_input(uint32_t window_id, int32_t pid, double* values) {
  if (values == nullptr) return 0;
  BoundsCache& cache = bounds_cache();
  const auto now = std::chrono::steady_clock::now();
  auto session = ea::XSession::lock();
  if (!session) return 0;
  Display* dpy = session->display();
  if (!cache.used || cache.window_id != window_id || now - cache.refreshed >= std::chrono::milliseconds(50)) {
    cache.used = true;
    cache.window_id = window_id;
    cache.refreshed = now;
    cache.valid = false;
    cache.mapping = fw::native::points::PointMapping::read(dpy);
    for (const auto& w : ea::windows_of_pid(dpy, pid)) {
      if (w.client != window_id) continue;
      cache.valid = true;
      cache.x = w.x;
      cache.y = w.y;
      cache.width = w.width;
      cache.height = w.height;
      cache.mapping.rewrite_as_points(cache.x, cache.y, cache.width, cache.height);
      break;
    }
  }
  if (!cache.valid) {
    session->failed();
    return 0;
  }
  Window r = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int state = 0;
  const bool read = XQueryPointer(dpy, session->root(), &r, &child, &rx, &ry, &wx, &wy, &state);
  session->failed();
  if (!read) return 0;
  values[0] = cache.x;
  values[1] = cache.y;
  values[2] = cache.width;
  values[3] = cache.height;
  // Uses the mapping that was read with the bounds, so pointer and window stay in the same
  // coordinates for the life of the cache entry.
  const auto pointer = cache.mapping.to_points(fw::native::points::Point{static_cast<double>(rx), static_cast<double>(ry)});
  values[4] = pointer.x;
  values[5] = pointer.y;
  values[6] = ea::handoff_buttons(state);
  session.reset();  // the frontmost lookup takes the connection itself
  values[7] = framewell_driven_take_frontmost_pid() == pid ? 1.0 : 0.0;
  return 1;
}

int32_t framewell_human_reveal_window(int32_t pid, double x, double y, double width, double height) {
  if (pid < 1) return kAxFailure;
  {
    auto session = ea::XSession::lock();
    if (!session) return kAxFailure;
    Display* dpy = session->display();
    const auto owned = ea::windows_of_pid(dpy, pid);
    // Allows for small differences on each of the four values: 102.9 matches 100, 103 does not.
    const auto near = [](double a, double b) { return std::fabs(a - b) < 3.0; };
    const ea::OwnedWindow* match = nullptr;
    for (const auto& w : owned) {
      if (near(w.x, x) && near(w.y, y) && near(w.width, width) && near(w.height, height)) {
        match = &w;
        break;
      }
    }
    if (match == nullptr) {
      session->failed();
      return kAxNoValue;
    }
    // Stacking is decided among the root's children, so the frame has to be raised when there is
    // one; raising the client would only reorder it inside the frame.
    XRaiseWindow(dpy, match->frame != 0 ? match->frame : match->client);
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    // Raising changes the stacking only; this message asks the window manager to make the window
    // active as well.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = match->client;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(dpy, session->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event) ||
        session->failed()) {
      return kAxFailure;
    }
  }
  // The request went out without an error; the window manager's response is not waited for.
  return 0;
}

}  // extern "C"
