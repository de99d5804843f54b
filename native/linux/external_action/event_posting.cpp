// Synthetic input into other applications' windows (framewell_external_action.h): XSendEvent for
// the process route, XTest for the session route, both over the group's one connection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "displays/global_points.h"
#include "external_action/input_tables.h"
#include "external_action/x_session.h"
#include "framewell_external_action.h"
#include "windows/window_list.h"

namespace ea = fw::native::external_action;

namespace {

// Zero is success and each failure is a negative code, so a nonzero check_post result can be
// tested as a condition and handed straight back to the caller.
constexpr int32_t kDone = 0;
constexpr int32_t kInvalid = -101;
constexpr int32_t kNoSource = -103;
constexpr int32_t kNoEvent = -104;
constexpr int32_t kNoKeysym = -110;
constexpr int32_t kNoApplication = -111;
constexpr int32_t kNotActivated = -112;

// Button 0 becomes X button 1 and any other value X button 3, so the middle button never comes
// out. button_mask has to keep the same split, because a release reports the mask of the very
// button named here.
unsigned int x_button(int32_t button) { return button == 0 ? Button1 : Button3; }
unsigned int button_mask(int32_t button) { return button == 0 ? Button1Mask : Button3Mask; }
// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A bare cast
// would cut towards zero and shift points by up to a pixel.
int coordinate(double v) { return static_cast<int>(std::lround(v)); }

// Global points (x, y) as whole root pixels.
std::pair<int, int> root_pixel(::Display* dpy, double x, double y) {
  // The mapping is read again for each conversion rather than kept, so no call works from the
  // display layout of an earlier one.
  const auto root = fw::native::points::PointMapping::read(dpy).to_root(fw::native::points::Point{x, y});
  return {coordinate(root.x), coordinate(root.y)};
}

// Ends a call: the server has handled every request; a trapped error (a vanished window) is -104.
int32_t finish(ea::XSession& session) { return session.failed() ? kNoEvent : kDone; }
// Ends a call that failed after it sent requests: their errors are taken with it.
int32_t refuse(ea::XSession& session, int32_t status) {
  // The result is dropped because the status is already decided; the call matters for its effect,
  // as an error left behind would be charged to the next call on this shared connection.
  session.failed();
  return status;
}

// Where a pointer event for `pid` at root (x, y) goes: the deepest mapped window under the point in
// the topmost mapped top-level of the pid that holds it, else the topmost mapped one, else the
// topmost one.
struct PointerTarget {
  Window window = 0;
  int x = 0, y = 0;  // relative to window
};

// The window is chosen in three falling steps, then followed down through its children. With a
// fallback window the point lies outside it, so the relative coordinates can be negative: root
// (50, 50) for a window at (100, 100) gives (-50, -50).
std::optional<PointerTarget> pointer_target(::Display* dpy, int32_t pid, int x, int y) {
  const auto owned = ea::windows_of_pid(dpy, pid);
  if (owned.empty()) return std::nullopt;
  const ea::OwnedWindow* chosen = nullptr;
  for (const auto& w : owned) {
    // The right and bottom edges are exclusive: a window at x 100 with width 400 holds 100 to 499.
    // Stopping at the first hit yields the topmost window only because the list runs from top to
    // bottom.
    if (w.mapped && x >= w.x && y >= w.y && x < w.x + w.width && y < w.y + w.height) {
      chosen = &w;
      break;
    }
  }
  // This has an effect only when no window held the point; the first mapped one sets chosen, and
  // the remaining rounds change nothing.
  for (const auto& w : owned) {
    if (chosen == nullptr && w.mapped) chosen = &w;
  }
  if (chosen == nullptr) chosen = &owned.front();
  const Window root = DefaultRootWindow(dpy);
  PointerTarget target{chosen->client, x - chosen->x, y - chosen->y};
  // Each round translates the root point into the current window and learns which mapped child
  // holds it; no child means the deepest window is reached. For a borderless window at (100, 100)
  // with a child at (20, 30), root (150, 160) gives (50, 60), then (30, 30) in the child. The
  // limit bounds the round trips to the server.
  for (int depth = 0; depth < 64; ++depth) {
    int wx = 0, wy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, root, target.window, x, y, &wx, &wy, &child)) break;
    target.x = wx;
    target.y = wy;
    if (child == 0) break;
    target.window = child;
  }
  return target;
}

// Where a key event for `pid` goes: the focused window when the pid owns it, else its topmost
// mapped top-level (else its topmost one).
std::optional<Window> key_target(::Display* dpy, int32_t pid) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // None and PointerRoot are special focus values, not windows, so they must be ruled out before
  // the owner is looked up.
  if (focus != None && focus != PointerRoot && ea::owner_of(dpy, focus) == pid) return focus;
  const auto owned = ea::windows_of_pid(dpy, pid);
  if (owned.empty()) return std::nullopt;
  for (const auto& w : owned) {
    if (w.mapped) return w.client;
  }
  return owned.front().client;
}

// The target is looked up anew for each event, so a press and its release may reach different
// windows if the stacking changes between them. The call ends itself through finish or refuse, and
// callers can return its status as it is.
int32_t send_button(ea::XSession& session, int32_t pid, unsigned int button, bool down, unsigned int state, double x,
                    double y) {
  ::Display* dpy = session.display();
  const auto [rx, ry] = root_pixel(dpy, x, y);
  const auto target = pointer_target(dpy, pid, rx, ry);
  if (!target) return refuse(session, kNoEvent);
  XEvent event{};
  XButtonEvent& b = event.xbutton;
  b.type = down ? ButtonPress : ButtonRelease;
  b.display = dpy;
  b.window = target->window;
  b.root = session.root();
  b.subwindow = None;
  // The server does not fill in the fields of a sent event, so the receiver sees this time as 0.
  b.time = CurrentTime;
  b.x = target->x;
  b.y = target->y;
  b.x_root = rx;
  b.y_root = ry;
  b.state = state;
  b.button = button;
  b.same_screen = True;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected. A zero result only means the event could not be encoded; a vanished window
  // shows up later, as the error that finish collects.
  if (!XSendEvent(dpy, target->window, False, 0, &event)) return refuse(session, kNoEvent);
  return finish(session);
}

// Unlike send_button, this does not wait for the server, so a whole text costs one wait at its
// end. The caller must therefore close with finish or refuse, or errors from these events stay
// uncollected.
int32_t send_key(ea::XSession& session, Window window, KeyCode keycode, bool down, unsigned int state) {
  ::Display* dpy = session.display();
  XEvent event{};
  XKeyEvent& k = event.xkey;
  k.type = down ? KeyPress : KeyRelease;
  k.display = dpy;
  k.window = window;
  k.root = session.root();
  k.subwindow = None;
  k.time = CurrentTime;
  k.x = k.y = k.x_root = k.y_root = 0;
  k.state = state;
  k.keycode = keycode;
  k.same_screen = True;
  return XSendEvent(dpy, window, False, 0, &event) ? kDone : kNoEvent;
}

bool trusted() { return framewell_external_action_is_trusted() == 1; }

// The text of a call; a null pointer stays null, and a count beyond 8 is kept beyond it.
std::span<const uint16_t> text_span(const uint16_t* units, uint32_t count) {
  return units == nullptr ? std::span<const uint16_t>() : std::span<const uint16_t>(units, count);
}

// The keycodes of text, one per code point; -101 for a lone surrogate, -110 without a keycode.
int32_t text_keycodes(ea::XSession& session, const uint16_t* units, uint32_t count, std::vector<KeyCode>& keycodes) {
  // All keycodes are resolved before the callers send anything, so a text with one character that
  // cannot be typed is refused whole instead of being typed halfway.
  const auto keysyms = ea::keysyms_for_utf16(std::span<const uint16_t>(units, count));
  if (!keysyms) return kInvalid;
  for (unsigned long keysym : *keysyms) {
    const KeyCode keycode = session.keycode_for(keysym);
    if (keycode == 0) return kNoKeysym;
    keycodes.push_back(keycode);
  }
  return kDone;
}

bool has_xtest(::Display* dpy) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor) == True;
}

// An empty down only moves the pointer; true presses and false releases after the move.
int32_t session_button(int32_t button, std::optional<bool> down, double x, double y) {
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  ::Display* dpy = session->display();
  if (!has_xtest(dpy)) return kNoEvent;
  const auto [rx, ry] = root_pixel(dpy, x, y);
  // The motion comes first because a faked button event carries no position and acts wherever the
  // pointer is. Screen -1 means the one the pointer is on. The last argument of the XTest calls is
  // a delay, so CurrentTime, being 0, means at once.
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  // The first test asks whether a button event is wanted at all, and *down then picks press or
  // release, so a release is not mistaken for a plain move.
  if (down && !XTestFakeButtonEvent(dpy, x_button(button), *down ? True : False, CurrentTime)) {
    return refuse(*session, kNoEvent);
  }
  return finish(*session);
}

// One accumulator serves all pids and outlasts each scroll call; a local in the scroll function
// would lose its state between calls.
ea::NotchAccumulator& notches() {
  static ea::NotchAccumulator* accumulator = new ea::NotchAccumulator();  // lives to the end of the process
  return *accumulator;
}

}  // namespace

extern "C" {

int32_t framewell_external_action_post_mouse(int32_t pid, int32_t button, int32_t down, int32_t click_count,
                                             double x, double y) {
  (void)click_count;  // X has no click count: a press is a press
  // A refused call returns here, before the shared connection is taken.
  if (const int32_t refused = ea::check_post(trusted(), {.pid = pid, .button = button, .point = {{x, y}}})) {
    return refused;
  }
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  // X reports the state before the event: a release still holds its button.
  return send_button(*session, pid, x_button(button), down != 0, down != 0 ? 0 : button_mask(button), x, y);
}

int32_t framewell_external_action_post_mouse_dragged(int32_t pid, int32_t button, double x, double y) {
  if (const int32_t refused = ea::check_post(trusted(), {.pid = pid, .button = button, .point = {{x, y}}})) {
    return refused;
  }
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  ::Display* dpy = session->display();
  const auto [rx, ry] = root_pixel(dpy, x, y);
  // The target is the window under the present point, not the one that received the press, so a
  // drag can pass from one window to another.
  const auto target = pointer_target(dpy, pid, rx, ry);
  if (!target) return refuse(*session, kNoEvent);
  XEvent event{};
  XMotionEvent& m = event.xmotion;
  m.type = MotionNotify;
  m.display = dpy;
  m.window = target->window;
  m.root = session->root();
  m.subwindow = None;
  m.time = CurrentTime;
  m.x = target->x;
  m.y = target->y;
  m.x_root = rx;
  m.y_root = ry;
  m.state = button_mask(button);
  m.is_hint = NotifyNormal;
  m.same_screen = True;
  if (!XSendEvent(dpy, target->window, False, 0, &event)) return refuse(*session, kNoEvent);
  return finish(*session);
}

int32_t framewell_external_action_post_unicode(int32_t pid, const uint16_t* units, uint32_t count) {
  if (const int32_t refused = ea::check_post(trusted(), {.pid = pid, .units = text_span(units, count)})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  std::vector<KeyCode> keycodes;
  if (const int32_t status = text_keycodes(*session, units, count, keycodes); status != kDone) {
    return refuse(*session, status);
  }
  // The window is chosen once for the whole text, so a focus change midway does not split it
  // between windows.
  const auto window = key_target(session->display(), pid);
  if (!window) return refuse(*session, kNoEvent);
  for (KeyCode keycode : keycodes) {
    if (send_key(*session, *window, keycode, true, 0) != kDone || send_key(*session, *window, keycode, false, 0) != kDone)
      return refuse(*session, kNoEvent);
  }
  return finish(*session);
}

int32_t framewell_external_action_post_key(int32_t pid, uint16_t key_code, uint64_t flags, int32_t down) {
  if (const int32_t refused = ea::check_post(trusted(), {.pid = pid, .key_code = key_code})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  const auto keysym = ea::keysym_for_key_code(key_code);
  // The table lookup needs no connection, so there is no error to collect yet; failures after
  // keycode_for go through refuse.
  if (!keysym) return kNoKeysym;
  const KeyCode keycode = session->keycode_for(*keysym);
  if (keycode == 0) return refuse(*session, kNoKeysym);
  const auto window = key_target(session->display(), pid);
  if (!window) return refuse(*session, kNoEvent);
  // The modifiers travel only in the event's state field; no separate modifier key events are
  // sent, unlike in the session route.
  if (send_key(*session, *window, keycode, down != 0, ea::state_for_flags(flags)) != kDone) {
    return refuse(*session, kNoEvent);
  }
  return finish(*session);
}

int32_t framewell_external_action_post_scroll(int32_t pid, int32_t horizontal_delta, int32_t vertical_delta, double x,
                                              double y) {
  if (const int32_t refused = ea::check_post(trusted(), {.pid = pid, .point = {{x, y}}})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  const auto [vertical, horizontal] = notches().take(pid, horizontal_delta, vertical_delta);
  // Vertical clicks go out before horizontal ones, each as a press and a release. An axis with
  // count 0 sends nothing. On a failure the clicks already sent stand, and the rest are dropped.
  for (const auto& axis : {vertical, horizontal}) {
    for (int i = 0; i < axis.count; ++i) {
      if (const int32_t status = send_button(*session, pid, axis.button, true, 0, x, y); status != kDone) return status;
      if (const int32_t status = send_button(*session, pid, axis.button, false, 0, x, y); status != kDone) return status;
    }
  }
  return finish(*session);
}

int32_t framewell_external_action_session_mouse(int32_t button, int32_t down, int32_t click_count, double x,
                                                double y) {
  (void)click_count;
  if (const int32_t refused = ea::check_post(trusted(), {.button = button, .point = {{x, y}}})) return refused;
  return session_button(button, down != 0, x, y);
}

int32_t framewell_external_action_session_mouse_dragged(int32_t button, double x, double y) {
  if (const int32_t refused = ea::check_post(trusted(), {.button = button, .point = {{x, y}}})) return refused;
  return session_button(button, std::nullopt, x, y);  // the held button moves with the pointer
}

int32_t framewell_external_action_session_mouse_moved(double x, double y) {
  if (const int32_t refused = ea::check_post(trusted(), {.point = {{x, y}}})) return refused;
  // The 0 is a filler: without a down value no button event is made.
  return session_button(0, std::nullopt, x, y);
}

int32_t framewell_external_action_session_scroll_lines(int32_t vertical_lines) {
  if (const int32_t refused = ea::check_post(trusted(), {})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  ::Display* dpy = session->display();
  if (!has_xtest(dpy)) return kNoEvent;
  // The wheel mapping: positive lines are button 4, negative button 5, one click per line.
  const unsigned int button = vertical_lines > 0 ? 4 : 5;
  // Widening before abs matters because the lowest 32-bit value has no positive counterpart in 32
  // bits. Lines of 3 give three clicks of button 4, -2 gives two of button 5, and 0 gives none;
  // larger counts stop at kMaxNotches.
  const std::int64_t clicks =
      std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(vertical_lines)), ea::NotchAccumulator::kMaxNotches);
  for (std::int64_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  }
  return finish(*session);
}

int32_t framewell_external_action_session_key(uint16_t key_code, uint64_t flags, int32_t down) {
  if (const int32_t refused = ea::check_post(trusted(), {.key_code = key_code})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  ::Display* dpy = session->display();
  if (!has_xtest(dpy)) return kNoEvent;
  const auto keysym = ea::keysym_for_key_code(key_code);
  if (!keysym) return kNoKeysym;
  const KeyCode keycode = session->keycode_for(*keysym);
  if (keycode == 0) return refuse(*session, kNoKeysym);
  // The flags' modifier keys that are not down yet, pressed around the key.
  std::vector<KeyCode> wrap;
  // A modifier key is sent bare. Wrapped in its own flag, a press of Shift would be followed by
  // the wrap's release, leaving the key up.
  if (!ea::is_modifier_keysym(*keysym)) {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (const ea::FlagModifier& m : ea::flag_modifiers()) {
      if (!(flags & m.flag)) continue;
      const KeyCode modifier = session->keycode_for(m.keysym);
      if (modifier == 0) return refuse(*session, kNoKeysym);
      // The keymap holds one bit per keycode: keycode 50 is bit 2 of byte 6. Keys already held are
      // left out, so the release below does not let go of a key the user is holding.
      if (!(keys[modifier / 8] & (1 << (modifier % 8)))) wrap.push_back(modifier);
    }
  }
  for (KeyCode modifier : wrap) XTestFakeKeyEvent(dpy, modifier, True, CurrentTime);
  XTestFakeKeyEvent(dpy, keycode, down != 0 ? True : False, CurrentTime);
  // Released in reverse order of pressing, and within the same call, so these modifiers do not
  // stay down between a key's press call and its release call.
  for (auto it = wrap.rbegin(); it != wrap.rend(); ++it) XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
  return finish(*session);
}

int32_t framewell_external_action_session_unicode(const uint16_t* units, uint32_t count) {
  if (const int32_t refused = ea::check_post(trusted(), {.units = text_span(units, count)})) return refused;
  auto session = ea::XSession::lock();
  if (!session) return kNoSource;
  ::Display* dpy = session->display();
  if (!has_xtest(dpy)) return kNoEvent;
  std::vector<KeyCode> keycodes;
  if (const int32_t status = text_keycodes(*session, units, count, keycodes); status != kDone) {
    return refuse(*session, status);
  }
  for (KeyCode keycode : keycodes) {
    XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
  }
  return finish(*session);
}

int32_t framewell_external_action_cursor_position(double* x, double* y) {
  if (x == nullptr || y == nullptr) return kInvalid;
  auto session = ea::XSession::lock();
  if (!session) return kNoEvent;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  // False means the pointer is on another screen than this root; x and y are then left untouched.
  if (!XQueryPointer(session->display(), session->root(), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
    return refuse(*session, kNoEvent);
  }
  const auto at = fw::native::points::PointMapping::read(session->display())
                      .to_points(fw::native::points::Point{static_cast<double>(root_x), static_cast<double>(root_y)});
  *x = at.x;
  *y = at.y;
  return kDone;
}

int32_t framewell_driven_take_frontmost_pid(void) {
  auto session = ea::XSession::lock();
  if (!session) return 0;
  ::Display* dpy = session->display();
  int32_t pid = 0;
  const auto active = fw::native::x11::window_list_property(dpy, session->root(), "_NET_ACTIVE_WINDOW");
  if (!active.empty() && active.front() != None) pid = ea::owner_of(dpy, active.front());
  // Reached without an active window and also when its owner is unknown; the input focus is the
  // second source. A result of 0 means no owner was found.
  if (pid == 0) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus != None && focus != PointerRoot) pid = ea::owner_of(dpy, focus);
  }
  session->failed();  // a window that vanished meanwhile just has no owner
  return pid;
}

int32_t framewell_driven_take_activate_app(int32_t pid) {
  if (pid < 1) return kInvalid;
  auto session = ea::XSession::lock();
  if (!session) return kNotActivated;
  ::Display* dpy = session->display();
  const auto owned = ea::windows_of_pid(dpy, pid);
  if (owned.empty()) return refuse(*session, kNoApplication);
  // The first window stands in when none is mapped, so an application with only unmapped windows
  // can still be activated.
  const ea::OwnedWindow* chosen = &owned.front();
  for (const auto& w : owned) {
    if (w.mapped) {
      chosen = &w;
      break;
    }
  }
  const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  bool supported = false;
  // The window manager lists the hints it honours in this root property. Without the property the
  // list is empty, and the direct path below is taken.
  for (Atom atom : fw::native::x11::window_atoms(dpy, session->root(), "_NET_SUPPORTED")) supported |= atom == active;
  if (supported) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = chosen->client;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, which the window manager obeys
    event.xclient.data.l[1] = CurrentTime;
    // The request goes to the root window with the substructure masks because that is where a
    // window manager listens for it.
    if (!XSendEvent(dpy, session->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event)) {
      return refuse(*session, kNotActivated);
    }
  } else {
    // Mapping comes first since X refuses focus to a window that is not viewable. The frame is
    // raised where there is one, because raising the client would only reorder it inside its
    // frame.
    if (!chosen->mapped) XMapRaised(dpy, chosen->client);
    XRaiseWindow(dpy, chosen->frame != 0 ? chosen->frame : chosen->client);
    XSetInputFocus(dpy, chosen->client, RevertToParent, CurrentTime);
  }
  // Success means the server accepted the requests; on the window manager path the activation
  // itself may still follow.
  return session->failed() ? kNotActivated : kDone;
}

}  // extern "C"
