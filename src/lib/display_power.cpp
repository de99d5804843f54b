/*
 * Asks the X server whether DPMS has powered the monitor down, answering awake when it cannot
 * tell.
 */
#include "lib/display_power.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace fw {

bool x11_display_asleep() {
  // Initialised once, so a failed open is not retried on later calls.
  static Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event_base = 0, error_base = 0;
  if (!DPMSQueryExtension(display, &event_base, &error_base) || !DPMSCapable(display)) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (!DPMSInfo(display, &level, &enabled)) return false;
  return level != DPMSModeOn;
}

}  // namespace fw
