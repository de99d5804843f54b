#include "external_action/x_session.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <deque>
#include <map>

#include "framewell_capture.h"
#include "windows/window_list.h"

namespace fw::native::external_action {
namespace {

struct Shared {
  std::mutex mutex;
  std::optional<x11::Connection> connection;  // guarded by mutex, as everything below
  bool spares_read = false;
  std::vector<KeyCode> spares;             // keycodes without keysyms, not yet borrowed
  std::map<unsigned long, KeyCode> lent;   // keysym -> borrowed keycode
  std::deque<KeyCode> lent_order;          // oldest first
};

Shared& shared() {
  static Shared* instance = new Shared();  // lives to the end of the process
  return *instance;
}

// Gives the borrowed keycodes back (no keysyms) when the process exits.
void give_back_keycodes() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.connection || s.lent.empty()) return;
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (const auto& [keysym, keycode] : s.lent) XChangeKeyboardMapping(s.connection->get(), keycode, 2, none, 1);
  s.lent.clear();
  s.connection->take_error();
}

void read_spares(Shared& s, ::Display* display) {
  s.spares_read = true;
  int min_keycode = 0, max_keycode = 0, per = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), max_keycode - min_keycode + 1, &per);
  if (map == nullptr) return;
  for (int code = min_keycode; code <= max_keycode; ++code) {
    bool empty = true;
    for (int i = 0; i < per && empty; ++i) empty = map[(code - min_keycode) * per + i] == NoSymbol;
    if (empty) s.spares.push_back(static_cast<KeyCode>(code));
  }
  XFree(map);
  std::atexit(give_back_keycodes);
}

// The first keysym the server maps `keycode` to.
unsigned long first_keysym(::Display* display, KeyCode keycode) {
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(display, keycode, 1, &per);
  if (syms == nullptr) return NoSymbol;
  const unsigned long first = per > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return first;
}

}  // namespace

std::optional<XSession> XSession::lock() {
  Shared& s = shared();
  std::unique_lock lock(s.mutex);
  if (!s.connection) {
    auto opened = x11::Connection::open();
    if (!opened) return std::nullopt;
    s.connection.emplace(std::move(*opened));
  }
  return XSession(std::move(lock), &*s.connection);
}

KeyCode XSession::keycode_for(unsigned long keysym) {
  Shared& s = shared();  // its mutex is held by this session
  ::Display* dpy = display();
  if (auto it = s.lent.find(keysym); it != s.lent.end()) return it->second;
  const KeyCode own = XKeysymToKeycode(dpy, keysym);
  if (own != 0 && first_keysym(dpy, own) == keysym) return own;
  if (!s.spares_read) read_spares(s, dpy);
  KeyCode keycode = 0;
  if (!s.spares.empty()) {
    keycode = s.spares.back();
    s.spares.pop_back();
  } else if (!s.lent_order.empty()) {
    keycode = s.lent_order.front();
    s.lent_order.pop_front();
    std::erase_if(s.lent, [keycode](const auto& entry) { return entry.second == keycode; });
  } else {
    return 0;
  }
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy, keycode, 2, syms, 1);
  XSync(dpy, False);
  s.lent[keysym] = keycode;
  s.lent_order.push_back(keycode);
  return keycode;
}

std::vector<OwnedWindow> windows_of_pid(::Display* display, std::int32_t pid) {
  std::vector<OwnedWindow> owned;
  for (const WindowInfo& w : list_windows(display, FW_WINDOW_LIST_ALL_TOP_LEVELS)) {
    if (w.pid != pid) continue;
    XWindowAttributes attributes{};
    const bool readable = XGetWindowAttributes(display, w.window, &attributes) != 0;
    owned.push_back({w.window, w.frame, static_cast<int>(w.x), static_cast<int>(w.y), static_cast<int>(w.width),
                     static_cast<int>(w.height), readable && attributes.map_state == IsViewable});
  }
  return owned;
}

std::int32_t owner_of(::Display* display, ::Window window) {
  const ::Window root = DefaultRootWindow(display);
  // Up to the child of the root, noting the first window with WM_STATE (the client) on the way.
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  ::Window client = 0;
  for (int guard = 0; guard < 32 && window != 0 && window != root; ++guard) {
    if (client == 0) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          type != None)
        client = window;
      if (data) XFree(data);
    }
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) {
      if (client == 0) client = window;
      break;
    }
    window = parent;
  }
  if (client == 0) return 0;
  if (auto pid = x11::window_cardinal(display, client, "_NET_WM_PID"); pid && *pid > 0) {
    return static_cast<std::int32_t>(*pid);
  }
  return client_pid(display, client);
}

}  // namespace fw::native::external_action
