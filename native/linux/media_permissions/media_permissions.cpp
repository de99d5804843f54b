// The permission stand-ins of the native layer (see media_permissions.h).
#include "media_permissions.h"
#include "framewell_screen_capture_access.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "camera_capture/synthetic_camera.h"
#include "camera_devices/camera_nodes.h"
#include "media_permissions/deny_list.h"
#include "mic_capture/pulse_connection.h"

namespace {

using fw::native::permissions::permission_denied;

// unique_ptr runs this for non-null pointers only, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool is_audio(const char* kind) { return kind != nullptr && std::strcmp(kind, "audio") == 0; }

// The deny list wins over a synthetic camera, and a synthetic camera wins over the real nodes. No
// node at all gives 0. When nodes exist, one that opened is enough for 3, and if none opened the
// answer is 2.
int32_t camera_status() {
  if (permission_denied("camera")) return 2;
  if (fw::native::camera::synthetic_camera_count() > 0) return 3;
  const auto nodes = fw::native::camera::find_camera_nodes();
  if (nodes.empty()) return 0;
  for (const auto& node : nodes) {
    if (node.opened) return 3;
  }
  return 2;
}

int32_t microphone_status() {
  if (permission_denied("microphone")) return 2;
  // The connection is a temporary, closed again before the function returns. A server that cannot
  // be reached gives 0, which keeps it apart from the 2 of a denial.
  return fw::native::mic::PulseConnection::open("Framewell permission check") ? 3 : 0;
}

}  // namespace

extern "C" {

int32_t media_permissions_auth_status(const char* kind) {
  return is_audio(kind) ? microphone_status() : camera_status();
}

// Prompts nobody: it takes the status afresh, so 0 and 2 both come out as 0.
int32_t media_permissions_request_access(const char* kind) { return media_permissions_auth_status(kind) == 3 ? 1 : 0; }

int32_t screen_capture_request(void) { return screen_capture_preflight(); }

int32_t screen_capture_platform_supported(void) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  int opcode = 0, event = 0, error = 0;
  // The opcode, event and error numbers are required outputs that go unused; only the presence of
  // the extension counts.
  auto has = [&](const char* name) { return XQueryExtension(display.get(), name, &opcode, &event, &error) == True; };
  const bool supported = has("MIT-SHM") && has("Composite") && has("DAMAGE") && (has("RANDR") || has("XINERAMA"));
  return supported ? 1 : 0;
}

int32_t media_permissions_listen_event_preflight(void) {
  // The deny list is read on every call; the X server's XInput2 is asked until a display answers
  // yes, and that answer is kept for the display's name.
  if (permission_denied("input-monitoring")) return 0;
  static std::mutex mutex;
  static std::string granted_display;  // guarded by mutex; the DISPLAY that offered XInput2
  const char* name = std::getenv("DISPLAY");
  const std::string display_name = name != nullptr ? name : "";
  {
    // The lock is released before the display is opened, so a slow X server does not hold up other
    // callers. Two threads may then both probe.
    std::lock_guard lock(mutex);
    if (!granted_display.empty() && granted_display == display_name) return 1;
  }
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return 0;
  int major = 2, minor = 0;
  // The version goes in as the one the client asks for, 2.0, and comes back as the one the server
  // offers.
  if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2) return 0;
  std::lock_guard lock(mutex);
  granted_display = display_name.empty() ? std::string(":") : display_name;
  return 1;
}

}  // extern "C"
