// The five selection-overlay commands of the interface over an OverlayHost.
#pragma once

#include "overlay/selection_overlays.h"
#include "shell/router.h"

namespace fw::overlay {

// `host` is kept for the process: the tracking task and the agent bridge reach it later.
void register_commands(shell::Router& router, OverlayHost host);
// close_overlay_windows over the host given to register_commands; nothing before that. Any thread
// but the main one (the agent bridge's stop).
void close_registered_overlay_windows();

}  // namespace fw::overlay
