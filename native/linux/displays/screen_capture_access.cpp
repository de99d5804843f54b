// screen_capture_preflight: the stand-in for the system's screen-capture consent on X11.
#include <X11/Xutil.h>

#include <cstdlib>
#include <string_view>

#include "displays/x11_connection.h"
#include "framewell_screen_capture_access.h"

namespace {

// True when the comma list in FRAMEWELL_DENY_PERMISSIONS names `permission` (blanks around names
// are ignored).
bool permission_denied(std::string_view permission) {
  // The list is read anew on each call, so a change in the environment shows at the next
  // preflight; an unset variable denies nothing.
  const char* list = std::getenv("FRAMEWELL_DENY_PERMISSIONS");
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Without a comma find gives npos, and substr then takes the whole rest as the last name.
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name == permission) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// Answers 1 only when one pixel of the root window can really be read; a denied permission, no
// display or an X error gives 0.
extern "C" FW_NATIVE_EXPORT int32_t screen_capture_preflight(void) {
  if (permission_denied("screen-recording")) return 0;
  auto connection = fw::native::x11::Connection::open();
  if (!connection) return 0;
  XImage* image = XGetImage(connection->get(), connection->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
  const bool failed = connection->take_error().has_value();
  if (image) XDestroyImage(image);
  return image && !failed ? 1 : 0;
}
