// The external-action group's one X connection: opened on first use (DISPLAY), kept for the process,
// used under one mutex, X errors trapped on it. Keysyms the keyboard lacks borrow spare keycodes,
// which are given back when the process exits.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "displays/x11_connection.h"

namespace fw::native::external_action {

// A locked use of the connection; `display` is valid while it lives.
class XSession {
 public:
  // None when no X display can be opened (tried again on the next call).
  static std::optional<XSession> lock();

  ::Display* display() const { return connection_->get(); }
  ::Window root() const { return connection_->root(); }
  // XSync and the first trapped X error since the last call (see x11::Connection::take_error).
  bool failed() { return connection_->take_error().has_value(); }

  // A keycode whose first keysym is `keysym`: the keyboard's own, else a spare keycode mapped to
  // it (kept for later calls; the oldest borrowed one is remapped when none is spare). 0 when the
  // keyboard has no spare keycode.
  KeyCode keycode_for(unsigned long keysym);

 private:
  XSession(std::unique_lock<std::mutex> lock, x11::Connection* connection)
      : lock_(std::move(lock)), connection_(connection) {}
  std::unique_lock<std::mutex> lock_;
  x11::Connection* connection_;
};

// The top-level windows of `pid`, front to back: client window, its frame, root rectangle, mapped.
struct OwnedWindow {
  ::Window client = 0;
  ::Window frame = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
};
std::vector<OwnedWindow> windows_of_pid(::Display* display, std::int32_t pid);
// The pid owning `window` (any window inside a top-level): _NET_WM_PID of its client, else its X
// client's pid; 0 when unknown.
std::int32_t owner_of(::Display* display, ::Window window);

}  // namespace fw::native::external_action
