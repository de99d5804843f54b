// The live window list as the external action driver sees it: one plain record per window of any
// running application, in the order the capture layer lists them. The X11 capture layer fills it
// (one fresh listing per preflight or start); compilation only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/capture_area.h"

namespace fw::external_action {

using fw::CaptureArea;

struct LiveWindow {
  std::uint32_t id = 0;          // system-wide window number
  std::int32_t owner_pid = 0;    // 0 when no owning application is known
  std::string app_name;          // empty when unknown
  std::string title;             // empty when the window has none
  std::optional<CaptureArea> bounds;  // the window's frame; absent when it cannot be read
  bool is_window = true;
  std::int32_t layer = 0;        // stacking layer as listed; compilation does not use it
  bool on_screen = true;         // off-screen windows are listed too; compilation does not use it
};

}  // namespace fw::external_action
