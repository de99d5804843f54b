// The X server's display power state (DPMS).
#pragma once

namespace fw {

// True when the display is asleep: DPMS capable and its power level is not DPMSModeOn. Not capable
// (as under Xvfb), or no X display: awake. Opens its own connection once; call from one thread only.
bool x11_display_asleep();

}  // namespace fw
