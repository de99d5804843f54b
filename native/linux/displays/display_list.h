// The X server's active displays, in display order. Calling thread; uses the given connection.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "framewell_capture.h"

namespace fw::native {

// RandR 1.5 monitors (primary first) when there are at least two, else active Xinerama heads, else
// the root window (display id 1); rectangles in root pixels. Automatic monitors that contain another
// monitor are left out (points::listed_monitors). Xinerama heads take ids screen_number + 1; RandR
// monitors their first output's XID (without outputs, and always for the virtual capture display,
// their name atom); the virtual capture display's mode is twice as many pixels as points across.
std::vector<FwDisplayRecord> enumerate_displays(::Display* display);

}  // namespace fw::native
