// The interface commands of the export state: render parameters, metrics and performance reports,
// the progress poll, the page signals and the cancel, with those of the composition render, the
// render audio and (when the host has render windows) the still and video exports' starts.
#pragma once

#include "export/export_host.h"
#include "shell/router.h"

namespace fw::exports {

// Registers the handlers; start-up, before the first invocation. `host` is kept for the process.
std::expected<void, std::string> register_commands(shell::Router& router, ExportHost host);

}  // namespace fw::exports
