// framewell_copy_software_cursor_windows over the stacking-order window list.
#include <cstring>

#include "displays/x11_connection.h"
#include "framewell_app_icon.h"
#include "framewell_capture.h"
#include "windows/window_list.h"

extern "C" FW_NATIVE_EXPORT uint64_t framewell_copy_software_cursor_windows(FwSoftwareCursorWindow* records,
                                                                            uint64_t capacity) {
  if (!records || capacity == 0) return 0;
  auto connection = fw::native::x11::Connection::open();
  if (!connection) return 0;
  uint64_t written = 0;
  for (const auto& window : fw::native::list_windows(connection->get(), FW_WINDOW_LIST_STACKING)) {
    if (written == capacity) break;
    if (window.layer == -2147483623) continue;  // desktop elements are not listed
    // The owner's name: its WM_CLASS, else the full command-line name (comm is cut at 15 bytes).
    const std::string& owner = window.app_name.empty() ? window.exe_name : window.app_name;
    if (window.title != "Software Cursor") continue;
    if (owner.find("Computer Use") == std::string::npos && window.exe_name.find("Computer Use") == std::string::npos) {
      continue;
    }
    FwSoftwareCursorWindow& record = records[written++];
    record.window_number = static_cast<uint32_t>(window.window);
    record.reserved = 0;
    record.x = window.x;
    record.y = window.y;
    record.width = window.width;
    record.height = window.height;
  }
  connection->take_error();
  return written;
}
