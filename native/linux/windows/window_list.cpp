/*
 * Reads the X server's windows into WindowInfo records, front to back, and hands them out as JSON.
 * Three walks choose the windows: the root's viewable children, all of its children, or the window
 * manager's client list. The first two search each top-level for its client, the third starts from
 * clients and climbs to their top-levels, and all of them fill records through describe. The
 * exported call opens its own connection, converts the bounds and returns a string the caller must
 * give back to framewell_capture_free_string.
 */
#include "windows/window_list.h"

#include "displays/global_points.h"

#include <X11/extensions/XRes.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "displays/x11_connection.h"
#include "framewell_capture.h"

namespace fw::native {
namespace {

// Lower than every other value window_layer returns.
constexpr std::int64_t kDesktopLayer = -2147483623;

bool has_wm_state(::Display* display, ::Window window) {
  Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A read of zero longs still reports the property's type, which is None when the property is
  // absent, so presence is tested without fetching the value.
  int status = XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                  &after, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// The client window inside a window-manager frame: the first descendant with WM_STATE.
::Window find_client(::Display* display, ::Window window, int depth) {
  // The window itself is tested before its children, so an unframed client is its own answer. A
  // result of 0 makes the callers fall back to the top-level.
  if (has_wm_state(display, window)) return window;
  if (depth == 0) return 0;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  // Children are listed bottom to top, so counting down searches the topmost subtree first, depth
  // first, and stops at the first hit. The callers' depth of 3 covers the top-level and three
  // levels below it.
  for (unsigned int i = count; i-- > 0 && !found;) found = find_client(display, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::int32_t client_pid(::Display* display, ::Window window) {
  int event_base = 0, error_base = 0;
  // Asks the server which process owns the window's connection, so it works for clients that set
  // no _NET_WM_PID. A missing extension, a failed query or no positive pid all give 0.
  if (!XResQueryExtension(display, &event_base, &error_base)) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return 0;
  std::int32_t pid = 0;
  // XResGetClientPid gives -1 for an entry that holds no pid, so the loop goes on until it meets a
  // positive one.
  for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
  XResClientIdsDestroy(count, values);
  return pid > 0 ? pid : 0;
}

namespace {

// Fills `info` for a client inside `frame`; false when the window cannot be read (it vanished).
// With `fallbacks`, a window without _NET_WM_PID takes its X client's pid (X-Resource) and one
// without WM_CLASS the executable's name.
bool describe(::Display* display, ::Window client, ::Window frame, bool override_redirect, WindowInfo& info,
              bool fallbacks = false) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, client, &attributes)) return false;
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  // A window's own x and y are relative to its parent, which may be a frame, so its origin is
  // translated to the root. A borderless client at (4, 28) in a borderless frame at (100, 200) is
  // reported at (104, 228).
  if (!XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child)) {
    return false;
  }
  info.window = client;
  info.frame = frame;
  info.title = x11::window_title(display, client);
  info.x = root_x;
  info.y = root_y;
  info.width = attributes.width;
  info.height = attributes.height;
  info.pid = static_cast<std::int32_t>(x11::window_cardinal(display, client, "_NET_WM_PID").value_or(0));
  // The order matters from here: the pid must be settled before process_name uses it, and exe_name
  // must be set before it can stand in for an empty class.
  if (fallbacks && info.pid == 0) info.pid = client_pid(display, client);
  info.app_name = x11::window_class(display, client).second;
  info.exe_name = process_name(info.pid);
  if (fallbacks && info.app_name.empty()) info.app_name = info.exe_name;
  info.layer = window_layer(display, client, override_redirect);
  return true;
}

// Every child of the root, front to back, mapped or not (unmapped ones are minimised, withdrawn
// or not yet shown); input-only windows have no contents and are left out.
std::vector<WindowInfo> all_top_level_windows(::Display* display) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<WindowInfo> windows;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return windows;
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.c_class == InputOnly) continue;
    ::Window client = find_client(display, children[i], 3);
    // Without WM_STATE within reach, the top-level describes itself, so window and frame are the
    // same id.
    if (!client) client = children[i];
    WindowInfo info;
    // Override-redirect is taken from the top-level, not from the client found inside it. Only
    // this walk turns the fallbacks on, so the same window can show a pid here and 0 in the other
    // lists.
    if (describe(display, client, children[i], attributes.override_redirect, info, true)) {
      windows.push_back(std::move(info));
    }
  }
  if (children) XFree(children);
  return windows;
}

std::vector<WindowInfo> stacking_windows(::Display* display) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<WindowInfo> windows;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return windows;
  for (unsigned int i = count; i-- > 0;) {  // XQueryTree lists bottom to top
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    // Viewable means that the window and all its ancestors are mapped, so minimised windows drop
    // out here.
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
    ::Window client = find_client(display, children[i], 3);
    if (!client) client = children[i];
    WindowInfo info;
    if (describe(display, client, children[i], attributes.override_redirect, info)) windows.push_back(std::move(info));
  }
  if (children) XFree(children);
  return windows;
}

::Window top_level_of(::Display* display, ::Window window) {
  ::Window root_window = DefaultRootWindow(display);
  // Climbs until the parent is the root, which leaves the frame, or the window itself when it was
  // never reparented. A failed query or the 16-step cap returns the window reached so far.
  for (int guard = 0; guard < 16; ++guard) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root_window || parent == 0) return window;
    window = parent;
  }
  return window;
}

std::vector<WindowInfo> client_list_windows(::Display* display) {
  std::vector<WindowInfo> windows;
  auto clients = x11::window_list_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {  // the property lists bottom to top
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, *it, &attributes) || attributes.map_state != IsViewable) continue;
    WindowInfo info;
    // These windows already are the clients, so no search for WM_STATE is needed.
    // Override-redirect is passed as false, so their layer depends on type and state alone.
    if (describe(display, *it, top_level_of(display, *it), false, info)) windows.push_back(std::move(info));
  }
  return windows;
}

// Appends `text` as a JSON string, invalid UTF-8 bytes replaced by U+FFFD.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        out += fmt::format("\\u{:04x}", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The length check comes first, so a sequence cut off by the end of the text is rejected
    // before its missing bytes are read.
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
    if (valid && length == 3) {
      // Rejects three-byte forms of code points that fit in two bytes (E0 followed by less than
      // A0) and UTF-16 surrogates (ED followed by A0 or more).
      valid = !(c == 0xE0 && bytes[i + 1] < 0xA0) && !(c == 0xED && bytes[i + 1] >= 0xA0);
    }
    // Rejects four-byte forms of code points that fit in three bytes, and values above U+10FFFF.
    if (valid && length == 4) valid = !(c == 0xF0 && bytes[i + 1] < 0x90) && !(c == 0xF4 && bytes[i + 1] >= 0x90);
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      // Only one byte is consumed, so the next is judged afresh: E2 82 41 becomes two U+FFFD and
      // then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

}  // namespace

std::int64_t window_layer(::Display* display, ::Window client, bool override_redirect) {
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  // The first recognised type in the property's order wins, and type outranks override-redirect,
  // which outranks state. An override-redirect dock therefore gets 20, not 101, while a type not
  // named here falls through to the later tests.
  for (Atom type : x11::window_atoms(display, client, "_NET_WM_WINDOW_TYPE")) {
    if (type == atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return kDesktopLayer;
    if (type == atom("_NET_WM_WINDOW_TYPE_DOCK")) return 20;
    for (const char* popup : {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                              "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"}) {
      if (type == atom(popup)) return 101;
    }
  }
  if (override_redirect) return 101;
  for (Atom state : x11::window_atoms(display, client, "_NET_WM_STATE")) {
    if (state == atom("_NET_WM_STATE_ABOVE")) return 3;
    if (state == atom("_NET_WM_STATE_BELOW")) return -20;
  }
  return 0;
}

std::vector<WindowInfo> list_windows(::Display* display, int which) {
  if (which == FW_WINDOW_LIST_CLIENT_LIST) return client_list_windows(display);
  if (which == FW_WINDOW_LIST_ALL_TOP_LEVELS) return all_top_level_windows(display);
  // Any other value of `which` gives the stacking list rather than an error.
  return stacking_windows(display);
}

std::string process_name(std::int32_t pid) {
  if (pid <= 0) return {};
  std::ifstream cmdline(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
  std::string first;
  // Arguments in cmdline are separated by NUL, so reading up to the first one gives the whole of
  // argv[0], spaces included: "/opt/agent/Computer Use Agent" yields "Computer Use Agent". An
  // empty cmdline falls through to comm, which the kernel cuts to 15 bytes; when neither can be
  // read, the name is empty.
  if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) {
    auto slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
  }
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  if (comm) std::getline(comm, name);
  return name;
}

std::string windows_to_json(const std::vector<WindowInfo>& windows) {
  std::string out = "[";
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WindowInfo& w = windows[i];
    if (i) out += ',';
    // Doubled braces are fmt's escape for a literal one. Only the three text fields need
    // append_json_string.
    out += fmt::format("{{\"window\":{},\"frame\":{},\"title\":", w.window, w.frame);
    append_json_string(out, w.title);
    out += fmt::format(",\"x\":{},\"y\":{},\"width\":{},\"height\":{},\"pid\":{},\"app_name\":", w.x, w.y, w.width,
                       w.height, w.pid);
    append_json_string(out, w.app_name);
    out += ",\"exe_name\":";
    append_json_string(out, w.exe_name);
    out += fmt::format(",\"layer\":{}}}", w.layer);
  }
  out += ']';
  return out;
}

}  // namespace fw::native

extern "C" FW_NATIVE_EXPORT char* framewell_window_list_copy_json(int32_t which) {
  auto connection = fw::native::x11::Connection::open();
  // Null means no connection; a server with no matching windows gives "[]" instead.
  if (!connection) return nullptr;
  auto windows = fw::native::list_windows(connection->get(), which);
  // Bounds leave in global points.
  const auto mapping = fw::native::points::PointMapping::read(connection->get());
  for (auto& w : windows) mapping.rewrite_as_points(w.x, w.y, w.width, w.height);
  std::string json = fw::native::windows_to_json(windows);
  connection->take_error();  // a window that vanished mid-walk is simply missing
  // strdup allocates with malloc, which is why the release function below uses std::free.
  return strdup(json.c_str());
}

extern "C" FW_NATIVE_EXPORT void framewell_capture_free_string(char* text) { std::free(text); }
