// The X server's top-level windows, front to back, with what the capture targets need of each.
// Calling thread; uses the given connection; reads fresh state on every call.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fw::native {

struct WindowInfo {
  ::Window window = 0;  // the client window (the one with WM_STATE, or the top-level itself)
  ::Window frame = 0;   // its top-level ancestor, a child of the root
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;  // the client's rectangle in root coordinates
  std::int32_t pid = 0;                         // _NET_WM_PID, 0 when unknown
  std::string app_name;                         // WM_CLASS class
  std::string exe_name;                         // basename of the command line's first word
  std::int64_t layer = 0;                       // 0 normal; see window_layer
};

// Layers in the spirit of the window levels: desktop windows far below, docks 20, menus, tooltips
// and notifications 101, "above" 3, "below" -20, override-redirect windows 101.
std::int64_t window_layer(::Display* display, ::Window client, bool override_redirect);

// which: FW_WINDOW_LIST_STACKING, FW_WINDOW_LIST_CLIENT_LIST or FW_WINDOW_LIST_ALL_TOP_LEVELS
// (framewell_capture.h).
std::vector<WindowInfo> list_windows(::Display* display, int which);

// The pid of the X client that created `window` (X-Resource); 0 when unknown.
std::int32_t client_pid(::Display* display, ::Window window);

// The executable's name of a process: basename of /proc/<pid>/cmdline's first word, else comm.
std::string process_name(std::int32_t pid);

// JSON text of a list (the form framewell_window_list_copy_json answers).
std::string windows_to_json(const std::vector<WindowInfo>& windows);

}  // namespace fw::native
