// The virtual capture display as its readers see it: one native status read per call, nothing
// cached. Any thread (the native layer serialises the read).
#pragma once

#include <cstdint>
#include <optional>

namespace fw::capture {

struct VirtualDisplayState {
  std::uint32_t display_id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // global points
  bool active = false, online = false;
};

// None when the status cannot be read.
std::optional<VirtualDisplayState> read_virtual_display_state();
// A status read succeeds with active set and a positive frame width.
bool virtual_capture_display_running();

}  // namespace fw::capture
