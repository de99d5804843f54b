// The interface command of the still-image export: `start_browser_snapshot {options}`. The export
// runs on the blocking pool, which answers the written path or the error text.
#pragma once

#include <memory>

#include "export/render_window_host.h"
#include "shell/router.h"

namespace fw::exports {

// Start-up. `host` is kept for the process; the Images library folder, the local time and
// FRAMEWELL_RENDER_DEBUG are read afresh for every export.
std::expected<void, std::string> register_still_export_commands(shell::Router& router,
                                                                std::shared_ptr<RenderWindowHost> host);

}  // namespace fw::exports
