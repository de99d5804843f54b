// The interface commands of the export state: render parameters, metrics and performance reports,
// the progress poll, the page signals and the cancel. The commands whose work lies with the video
// export, the composition render and the still export keep the router's "not available yet" until
// their owners register.
#pragma once

#include "export/export_host.h"
#include "shell/router.h"

namespace fw::exports {

// Registers the handlers; start-up, before the first invocation. `host` is kept for the process.
std::expected<void, std::string> register_commands(shell::Router& router, ExportHost host);

}  // namespace fw::exports
