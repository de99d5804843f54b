// framewell_copy_software_cursor_windows over the stacking-order window list.
//
// A take's pointer polling asks every 15 ms, so the walk is the pipelined one of titled_windows over
// one XCB connection kept for the process: a new connection per call cost more than the walk. The
// connection is made again when it broke or DISPLAY names another server; nothing else is kept.
#include <cstdlib>
#include <mutex>
#include <string>

#include "framewell_app_icon.h"
#include "framewell_capture.h"
#include "windows/titled_windows.h"

namespace {

struct ScanConnection {
  std::mutex mutex;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  std::string display;  // the DISPLAY it was made for

  // The connection for DISPLAY as it is now, or null when the server cannot be reached. Under mutex.
  xcb_connection_t* current() {
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    if (connection && (xcb_connection_has_error(connection) || wanted != display)) {
      xcb_disconnect(connection);
      connection = nullptr;
    }
    if (connection) return connection;
    int screen_number = 0;
    xcb_connection_t* made = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(made)) {
      xcb_disconnect(made);
      return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(made));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
      xcb_disconnect(made);
      return nullptr;
    }
    connection = made;
    root = screens.data->root;
    display = wanted;
    return connection;
  }
};

ScanConnection& scan_connection() {
  static ScanConnection* kept = new ScanConnection();  // lives to the end of the process
  return *kept;
}

}  // namespace

extern "C" FW_NATIVE_EXPORT uint64_t framewell_copy_software_cursor_windows(FwSoftwareCursorWindow* records,
                                                                            uint64_t capacity) {
  if (!records || capacity == 0) return 0;
  ScanConnection& scan = scan_connection();
  std::lock_guard lock(scan.mutex);
  xcb_connection_t* connection = scan.current();
  if (!connection) return 0;
  uint64_t written = 0;
  for (const auto& window : fw::native::find_titled_windows(connection, scan.root, "Software Cursor")) {
    if (written == capacity) break;
    if (window.desktop) continue;  // desktop elements are not listed
    // The owner's name: its WM_CLASS, else the full command-line name (comm is cut at 15 bytes).
    const std::string& owner = window.app_name.empty() ? window.exe_name : window.app_name;
    if (owner.find("Computer Use") == std::string::npos && window.exe_name.find("Computer Use") == std::string::npos) {
      continue;
    }
    FwSoftwareCursorWindow& record = records[written++];
    record.window_number = window.window;
    record.reserved = 0;
    record.x = window.x;
    record.y = window.y;
    record.width = window.width;
    record.height = window.height;
  }
  return written;
}
