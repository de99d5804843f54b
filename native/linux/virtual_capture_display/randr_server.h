// The DisplayServer of the application's X display (DISPLAY) through RandR 1.5 monitors, on one
// connection of its own, opened on first use and kept (tried again while it cannot be opened).
#pragma once

#include <memory>

#include "virtual_capture_display/display_server.h"

namespace fw::native::virtual_display {

std::unique_ptr<DisplayServer> make_randr_display_server();

}  // namespace fw::native::virtual_display
