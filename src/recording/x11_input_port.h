// The poller's input on X11, on a connection of its own: XQueryPointer (buttons 1 → 1, 3 → 2, 2 → 4;
// Shift, Control, Mod1, Mod4 → modifier bits 0-3), one XQueryKeymap per key scan mapped onto
// virtual key codes, the software-cursor windows of the native layer, and the event tap: a
// process-wide thread on another connection that records XInput2 raw button presses and releases
// with their CLOCK_MONOTONIC time into the mouse event ring. Used by the polling thread only.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "recording/input_port.h"

namespace fw::recording {

// Error "cursor tracking: cannot open the X display" without a server.
std::expected<std::shared_ptr<InputPort>, std::string> open_x11_input_port();

}  // namespace fw::recording
