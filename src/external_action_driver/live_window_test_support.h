// Test helper of the external action driver: live windows as `list_shareable_windows` lists them.
// Included by *_test.cpp only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_types.h"

namespace fw::external_action::testing {

// A window entry: the frame's size from `bounds` (0 without), `is_window` true unless told otherwise.
inline capture::CaptureTarget live_window(std::uint32_t id, std::int32_t owner_pid, std::string app_name,
                                          std::string title, std::optional<CaptureArea> bounds,
                                          bool is_window = true) {
  capture::CaptureTarget window;
  window.id = id;
  window.owner_pid = owner_pid;
  window.app_name = std::move(app_name);
  window.title = std::move(title);
  window.bounds = bounds;
  window.width = bounds ? bounds->width : 0;
  window.height = bounds ? bounds->height : 0;
  window.is_window = is_window;
  return window;
}

}  // namespace fw::external_action::testing
