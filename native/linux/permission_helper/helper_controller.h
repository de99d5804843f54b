// The helper panel's controller: one per process, made on the first show. Each show fills the
// texts for its pane and restarts the 0.4 s positioning ticks, which run on a detached thread of
// their own until the panel closes. Linux has no settings application, so by the panel's rules it
// is never shown: it stays hidden and closes 15 s after the last show.
#pragma once

#include <string>

#include "permission_helper/panel_rules.h"

namespace fw::native::permission_helper {

struct HelperSnapshot {
  bool exists = false;     // a show has happened in this process
  std::string pane;
  PanelTexts texts;
  bool draggable = false;
  bool visible = false;
  bool closed = false;     // closed by a tick; the next show opens it again
  bool ticking = false;    // the positioning ticks run
};

// The controller's state, for tests and diagnostics. Any thread.
HelperSnapshot helper_snapshot();

}  // namespace fw::native::permission_helper
