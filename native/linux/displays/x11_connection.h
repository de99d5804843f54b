// An owned X connection whose protocol errors are trapped instead of ending the process.
//
// Each Connection belongs to one thread at a time. The trap is one process-wide Xlib error handler,
// installed on first use: errors on a registered connection are recorded on it; errors on any other
// connection go to the handler that was installed before (GDK's, or Xlib's default).
#pragma once

#include <X11/Xlib.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fw::native::x11 {

class Connection {
 public:
  // Opens DISPLAY. Error "cannot open X display <name>".
  static std::expected<Connection, std::string> open();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  ::Display* get() const { return display_; }
  ::Window root() const { return DefaultRootWindow(display_); }

  // Waits for the server to handle every request sent so far and answers the first error trapped
  // since the previous call ("X error <code> (request <major>.<minor>)"), clearing it.
  std::optional<std::string> take_error();

 private:
  explicit Connection(::Display* display);
  ::Display* display_ = nullptr;
};

// Properties of a window; empty / none when absent or unreadable.
std::string window_title(::Display* display, ::Window window);  // _NET_WM_NAME, else WM_NAME
std::optional<long> window_cardinal(::Display* display, ::Window window, const char* property);
std::vector<unsigned long> window_cardinals(::Display* display, ::Window window, const char* property);
std::vector<::Atom> window_atoms(::Display* display, ::Window window, const char* property);
std::vector<::Window> window_list_property(::Display* display, ::Window window, const char* property);
// WM_CLASS: instance and class.
std::pair<std::string, std::string> window_class(::Display* display, ::Window window);

}  // namespace fw::native::x11
