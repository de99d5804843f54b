/*
 * Opens X connections whose protocol errors are kept for the caller, and reads window properties
 * into plain C++ values. Opening installs one process-wide Xlib handler and registers the display
 * in a shared map; the handler stores the first error there, and take_error hands it over and
 * clears it. The mutex guards that map, since connections on several threads share it. The
 * property readers go through one helper and copy the data out before Xlib's buffer is freed.
 */
#include "displays/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace fw::native::x11 {
namespace {

// The process-wide trap: the first error of each registered connection.
struct ErrorTrap {
  std::mutex mutex;
  std::map<::Display*, std::optional<std::string>> errors;
  XErrorHandler previous = nullptr;
};

// Never destroyed, because Xlib can still call the handler while static objects are being torn
// down.
ErrorTrap& trap() {
  static ErrorTrap* instance = new ErrorTrap();  // lives to the end of the process
  return *instance;
}

int trap_handler(::Display* display, XErrorEvent* event) {
  ErrorTrap& t = trap();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.errors.find(display);
    if (it != t.errors.end()) {
      if (!it->second) {
        it->second = fmt::format("X error {} (request {}.{})", static_cast<int>(event->error_code),
                                 static_cast<int>(event->request_code), static_cast<int>(event->minor_code));
      }
      return 0;
    }
    // Copied here and called after the lock is released, so foreign code never runs while the trap
    // is locked.
    previous = t.previous;
  }
  return previous ? previous(display, event) : 0;
}

void install_trap() {
  static std::once_flag once;
  std::call_once(once, [] {
    ErrorTrap& t = trap();
    // Held across the exchange so that an error on another thread waits until previous is stored.
    std::lock_guard lock(t.mutex);
    t.previous = XSetErrorHandler(trap_handler);
  });
}

}  // namespace

std::expected<Connection, std::string> Connection::open() {
  install_trap();
  const char* name = std::getenv("DISPLAY");
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(fmt::format("cannot open X display {}", name ? name : ""));
  return Connection(display);
}

Connection::Connection(::Display* display) : display_(display) {
  ErrorTrap& t = trap();
  std::lock_guard lock(t.mutex);
  t.errors[display_] = std::nullopt;
}

// The map is keyed by the Display, so a move needs no new entry; the null left behind makes the
// other destructor do nothing.
Connection::Connection(Connection&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }

Connection::~Connection() {
  if (!display_) return;
  XSync(display_, False);
  XCloseDisplay(display_);
  ErrorTrap& t = trap();
  std::lock_guard lock(t.mutex);
  t.errors.erase(display_);
}

std::optional<std::string> Connection::take_error() {
  // Must come before the lock: XSync can run trap_handler on this thread for a pending error, and
  // that takes the same non-recursive mutex.
  XSync(display_, False);
  ErrorTrap& t = trap();
  std::lock_guard lock(t.mutex);
  auto& slot = t.errors[display_];
  std::optional<std::string> error = std::move(slot);
  // A moved-from optional still holds a value, so without the reset the next call would report an
  // error again.
  slot.reset();
  return error;
}

namespace {

struct PropertyData {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~PropertyData() {
    if (data) XFree(data);
  }
};

// max_longs counts 32-bit units, so the default reads up to 4 MiB; a longer value comes back cut
// to that.
bool read_property(::Display* display, ::Window window, const char* name, Atom type, PropertyData& out,
                   long max_longs = 1 << 20) {
  Atom property = XInternAtom(display, name, False);
  unsigned long after = 0;
  int status = XGetWindowProperty(display, window, property, 0, max_longs, False, type, &out.type, &out.format,
                                  &out.count, &after, &out.data);
  return status == Success && out.data && out.type != None;
}

}  // namespace

std::string window_title(::Display* display, ::Window window) {
  {
    PropertyData p;
    if (read_property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), p) &&
        p.format == 8) {
      return std::string(reinterpret_cast<char*>(p.data), p.count);
    }
  }
  PropertyData p;
  if (read_property(display, window, "WM_NAME", AnyPropertyType, p) && p.format == 8) {
    return std::string(reinterpret_cast<char*>(p.data), p.count);
  }
  return {};
}

std::vector<unsigned long> window_cardinals(::Display* display, ::Window window, const char* property) {
  PropertyData p;
  if (!read_property(display, window, property, XA_CARDINAL, p) || p.format != 32) return {};
  const auto* values = reinterpret_cast<const unsigned long*>(p.data);  // format 32 is long-sized
  return std::vector<unsigned long>(values, values + p.count);
}

std::optional<long> window_cardinal(::Display* display, ::Window window, const char* property) {
  PropertyData p;
  // One unit is enough for one item. A property can exist with no items, so the count is checked
  // before the first is read.
  if (!read_property(display, window, property, XA_CARDINAL, p, 1) || p.format != 32 || p.count < 1) {
    return std::nullopt;
  }
  return *reinterpret_cast<const long*>(p.data);
}

std::vector<::Atom> window_atoms(::Display* display, ::Window window, const char* property) {
  PropertyData p;
  if (!read_property(display, window, property, XA_ATOM, p) || p.format != 32) return {};
  const auto* values = reinterpret_cast<const ::Atom*>(p.data);
  return std::vector<::Atom>(values, values + p.count);
}

std::vector<::Window> window_list_property(::Display* display, ::Window window, const char* property) {
  PropertyData p;
  if (!read_property(display, window, property, XA_WINDOW, p) || p.format != 32) return {};
  const auto* values = reinterpret_cast<const ::Window*>(p.data);
  return std::vector<::Window>(values, values + p.count);
}

std::pair<std::string, std::string> window_class(::Display* display, ::Window window) {
  PropertyData p;
  if (!read_property(display, window, "WM_CLASS", XA_STRING, p) || p.format != 8) return {};
  // For the bytes xterm NUL XTerm NUL, the first cut gives xterm and the rest up to the next NUL
  // gives XTerm; without a NUL the whole text is the instance.
  std::string all(reinterpret_cast<char*>(p.data), p.count);
  auto nul = all.find('\0');
  if (nul == std::string::npos) return {all, {}};
  std::string instance = all.substr(0, nul);
  std::string klass = all.substr(nul + 1);
  if (auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
  return {instance, klass};
}

}  // namespace fw::native::x11
