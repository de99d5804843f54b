/*
 * Reads pointer, buttons, keys and software-cursor windows from X11 and turns root pixels into
 * global points. The port answers the poller on one connection, while a detached thread with a
 * second connection waits for raw button events and puts them into the mouse event ring, from
 * which the port hands them out. The two sides share the ring, the tap flags and a cached point
 * mapping guarded by a mutex. The key table is built when the port is constructed, and later key
 * scans rely on it.
 */
#include "recording/x11_input_port.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <mutex>
#include <ctime>
#include <thread>

#include "framewell_app_icon.h"
#include "framewell_capture.h"
#include "media_permissions.h"
#include "permissions/click_tap_flags.h"

namespace fw::recording {
namespace {

// The X server's point mapping, read again at most every 500 ms. Any thread.
FwPointMapping current_point_mapping() {
  // The mutex stays held during the refresh, so the polling thread and the tap thread never see a
  // half-written mapping. `read` forces the first load whatever the clock says.
  static std::mutex mutex;
  static FwPointMapping mapping{};
  static std::chrono::steady_clock::time_point read_at{};
  static bool read = false;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (!read || now - read_at >= std::chrono::milliseconds(500)) {
    framewell_point_mapping(&mapping);
    read_at = now;
    read = true;
  }
  return mapping;
}

// Root pixels to global points, in place.
void root_to_points(double& x, double& y) {
  const FwPointMapping mapping = current_point_mapping();
  fw_root_to_points(&mapping, &x, &y);
}

// CLOCK_MONOTONIC is also what the recording clock reads, so button times and recording times
// share one base. For example, 2 s and 5 ns give 2'000'000'005.
std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Body of the event-tap thread; never returns while the connection lives.
void run_mouse_event_tap() {
  Display* display = XOpenDisplay(nullptr);
  // `major` and `minor` go in as the version this client supports, 2.0, and come back as what the
  // server offers.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    if (display) XCloseDisplay(display);
    permissions::click_tap_unavailable.store(true);
    EVENT_TAP_STARTED.store(false);
    return;
  }
  const Window root = DefaultRootWindow(display);
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawButtonPress);
  XISetMask(bits.data(), XI_RawButtonRelease);
  // Slave devices: the master pointer does not report every raw release on XI 2.0.
  XIEventMask mask{XIAllDevices, static_cast<int>(bits.size()), bits.data()};
  XISelectEvents(display, root, &mask, 1);
  // Waits until the server has handled the selection, so the running flag is not raised before
  // button events can arrive.
  XSync(display, False);
  permissions::click_tap_running.store(true);
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    // Xlib may already hold events it has read from the socket, which `poll` would not notice; so
    // its queue is checked first, and the wait happens only when that is empty.
    if (XPending(display) == 0) {
      // A negative result, such as an interrupting signal, just tries again. The one-second
      // timeout also leads back to the top of the loop.
      if (poll(&fd, 1, 1000) < 0) continue;
      if (fd.revents & (POLLERR | POLLHUP)) break;
      if (XPending(display) == 0) continue;
    }
    XEvent ev;
    XNextEvent(display, &ev);
    // The body of a generic event has to be fetched separately, and fetched data has to be freed.
    // The needed fields are therefore copied out before `XFreeEventData`.
    if (ev.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(display, &ev.xcookie)) continue;
    const int type = ev.xcookie.evtype;
    const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
    const int button = raw->detail;
    // An event from a physical device names the same device twice, while the master's copy names
    // the master and its source. Dropping the copies keeps one click from being recorded twice.
    const bool from_slave = raw->deviceid == raw->sourceid;
    XFreeEventData(display, &ev.xcookie);
    // Buttons 4 to 7 are the scroll directions, which X reports as presses; they are not clicks.
    if (!from_slave || (type != XI_RawButtonPress && type != XI_RawButtonRelease) || (button >= 4 && button <= 7)) continue;
    // Taken before the pointer query, so that its round trip does not delay the recorded time.
    const std::uint64_t at = monotonic_ns();
    Window r, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    // Raw events carry no position on the root window, so the pointer is asked for it. The answer
    // is where the pointer is now, which can be slightly past the place of a fast click.
    XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &state);
    double px = rx, py = ry;
    root_to_points(px, py);
    mouse_event_ring().record({px, py, type == XI_RawButtonPress, at});
  }
  permissions::click_tap_running.store(false);
  XCloseDisplay(display);
}

class X11InputPort : public InputPort {
 public:
  // Takes over the connection and closes it in the destructor. Keycodes are resolved once here, so
  // a keyboard layout changed later is not picked up by this port.
  explicit X11InputPort(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    int min_code = 8, max_code = 255;
    XDisplayKeycodes(display_, &min_code, &max_code);
    for (int code = min_code; code <= max_code && code < 256; ++code) {
      // Group 0, level 0 is the unshifted symbol, so a key keeps one virtual code whether or not
      // Shift is held. Keys without a virtual code stay at -1.
      const KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0);
      if (auto vk = virtual_key_for_keysym(sym)) virtual_key_[code] = static_cast<int>(*vk);
    }
    // Raw key events tell when the key state can have changed; without XInput 2 every read asks.
    int event = 0, error = 0, major = 2, minor = 0;
    if (XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error) &&
        XIQueryVersion(display_, &major, &minor) == Success) {
      std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
      XISetMask(bits.data(), XI_RawKeyPress);
      XISetMask(bits.data(), XI_RawKeyRelease);
      XIEventMask mask{XIAllDevices, static_cast<int>(bits.size()), bits.data()};
      // Stays false when the selection fails, and `keys` then queries the keymap on every call.
      key_events_ = XISelectEvents(display_, root_, &mask, 1) == Success;
    }
  }
  ~X11InputPort() override { XCloseDisplay(display_); }

  std::optional<PointerReading> pointer() override {
    Window r, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    // False only says the pointer is on another screen's root; its root coordinates still hold.
    XQueryPointer(display_, root_, &r, &child, &rx, &ry, &wx, &wy, &state);
    PointerReading p;
    p.x = rx;
    p.y = ry;
    root_to_points(p.x, p.y);
    // X numbers the middle button 2 and the right one 3, so those bits are swapped here. A right
    // button held with Shift gives buttons 2 and modifiers 1.
    if (state & Button1Mask) p.buttons |= 1;
    if (state & Button3Mask) p.buttons |= 2;
    if (state & Button2Mask) p.buttons |= 4;
    if (state & ShiftMask) p.modifiers |= 1;
    if (state & ControlMask) p.modifiers |= 2;
    if (state & Mod1Mask) p.modifiers |= 4;
    if (state & Mod4Mask) p.modifiers |= 8;
    return p;
  }

  // The key state is read again only after a key event (or on the first call): the events arrive
  // with the pointer queries' replies, so a quiet keyboard costs no round trip.
  KeyStates keys() override {
    if (key_events_) {
      bool changed = !keys_read_;
      // Empties the whole queue, even after a change was found: events left behind would pile up
      // and cause needless keymap reads later.
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_ &&
            (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease))
          changed = true;
      }
      if (!changed) return last_keys_;
    }
    KeyStates states{};
    char map[32] = {};
    XQueryKeymap(display_, map);
    // The keymap holds one bit per keycode: code 38 is byte 4, bit 6. When two keycodes share a
    // virtual key, either one held down marks it as pressed.
    for (int code = 0; code < 256; ++code) {
      if (virtual_key_[code] < 0 || !(map[code / 8] & (1 << (code % 8)))) continue;
      states[static_cast<std::size_t>(virtual_key_[code])] = true;
    }
    // Kept for the quiet calls, which return it without asking the server.
    last_keys_ = states;
    keys_read_ = true;
    return states;
  }

  std::vector<SoftwareCursorRect> software_cursor_windows(std::size_t capacity) override {
    std::vector<FwSoftwareCursorWindow> records(capacity);
    const auto count = framewell_copy_software_cursor_windows(records.data(), capacity);
    std::vector<SoftwareCursorRect> out;
    // Root pixels to global points, the size by the scale of the monitor where the window starts.
    const FwPointMapping mapping = current_point_mapping();
    // Bounded by both numbers, so a count above the capacity cannot read past the records.
    for (std::size_t i = 0; i < count && i < capacity; ++i) {
      const auto& w = records[i];
      // The scale divides the size alone; the position goes through the mapping. With a scale of
      // 2, a window 64 pixels wide becomes 32 points wide.
      const double scale = fw_point_mapping_on_virtual_root(&mapping, w.x, w.y) ? 2.0 : 1.0;
      double x = w.x, y = w.y;
      fw_root_to_points(&mapping, &x, &y);
      out.push_back({w.window_number, x, y, w.width / scale, w.height / scale});
    }
    return out;
  }

  // The permission stand-in decides: with Input Monitoring denied no listener is installed.
  bool can_listen() override { return media_permissions_listen_event_preflight() == 1; }
  // True means that the thread was launched, not that the tap works: the thread may still fail to
  // open its connection. `tap_running` tells whether it is listening.
  bool start_event_tap() override {
    try {
      std::thread(run_mouse_event_tap).detach();
      return true;
    } catch (...) {
      return false;
    }
  }
  std::vector<MouseEventSample> take_ring() override { return mouse_event_ring().take(); }
  bool tap_running() override { return permissions::click_tap_running.load(); }

 private:
  Display* display_;
  Window root_;
  int xi_opcode_ = 0;
  bool key_events_ = false;  // raw key events are selected on root
  bool keys_read_ = false;
  KeyStates last_keys_{};
  // Filled with -1 because `keys` treats 0 as a valid virtual key code.
  std::array<int, 256> virtual_key_ = [] {
    std::array<int, 256> a{};
    a.fill(-1);
    return a;
  }();
};

}  // namespace

// The display passes to the port, which closes it when the last shared pointer goes.
std::expected<std::shared_ptr<InputPort>, std::string> open_x11_input_port() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("cursor tracking: cannot open the X display"));
  return std::shared_ptr<InputPort>(std::make_shared<X11InputPort>(display));
}

}  // namespace fw::recording
