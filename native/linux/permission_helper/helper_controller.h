// The helper panel's controller: one per process, made on the first show, kept to the end of the
// process. The panel is a GTK window (title "Allow <app>", the application's tile, the instruction
// text) built on the first show and reused; each show fills it for its pane and restarts the 0.4 s
// positioning ticks on the GTK main loop, which place, show, hide or close it by the panel's rules
// (panel_rules.h). Linux has no settings application: the permission stand-in decides when the
// panel is wanted (the pane's permission is refused by FRAMEWELL_DENY_PERMISSIONS), and the
// application's own frontmost window stands in for the settings window it sits under.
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
  bool closed = false;     // closed by a tick or its close button; the next show opens it again
  bool ticking = false;    // the positioning ticks run
  double x = 0, y = 0;     // the panel frame's top-left corner when last placed, desktop points
  std::string tile_name;   // the name drawn on the tile
  std::string drag_uri;    // what a drag of the tile carries ("file://…" of the executable)
};

// The controller's state, for tests and diagnostics. Any thread.
HelperSnapshot helper_snapshot();

}  // namespace fw::native::permission_helper
