// The top-level windows of one exact title, front to back, found with pipelined XCB requests: two
// round trips and a few requests per top-level when no window has the title, where list_windows
// describes every window and walks every frame's decorations. For scans that run many times a second.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fw::native {

struct TitledWindow {
  std::uint32_t window = 0;                      // the client window (with WM_STATE, else the top-level)
  double x = 0, y = 0, width = 0, height = 0;    // its rectangle in root coordinates
  std::int32_t pid = 0;                          // _NET_WM_PID, 0 when unknown
  std::string app_name;                          // WM_CLASS class
  std::string exe_name;                          // process_name(pid)
  bool desktop = false;                          // _NET_WM_WINDOW_TYPE_DESKTOP
};

// The mapped InputOutput children of `root` (front to back) whose client's title (_NET_WM_NAME,
// else WM_NAME) is exactly `title`, described as list_windows describes them. Windows that vanish
// during the walk are left out. Calling thread; `connection` belongs to it for the call.
std::vector<TitledWindow> find_titled_windows(xcb_connection_t* connection, xcb_window_t root, const std::string& title);

}  // namespace fw::native
