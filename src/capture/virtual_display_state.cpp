/*
 * Converts one native status read into an optional value; the running check builds on it, so a
 * failed read counts as not running.
 */
#include "capture/virtual_display_state.h"

#include "framewell_virtual_capture_display.h"

namespace fw::capture {

std::optional<VirtualDisplayState> read_virtual_display_state() {
  VirtualCaptureDisplayStatus status{};
  if (framewell_virtual_capture_display_status(&status) != 0) return std::nullopt;
  return VirtualDisplayState{status.displayId, status.frameX,     status.frameY, status.frameWidth,
                             status.frameHeight, status.active != 0, status.online != 0};
}

bool virtual_capture_display_running() {
  const auto state = read_virtual_display_state();
  // The optional is tested first, which makes the two dereferences valid.
  return state && state->active && state->width > 0;
}

}  // namespace fw::capture
