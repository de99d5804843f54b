// The library's interface commands, registered with the router at start-up. The bundle and save
// commands are synchronous: they run on the main thread inside the router's call.
#pragma once

#include <expected>
#include <string>

#include "shell/router.h"

namespace fw::library {

// `load_framewell_project`, `save_project_state`, `list_project_saves`, `load_project_save`,
// `delete_project_save`. Fails only when a name is refused by the router.
std::expected<void, std::string> register_commands(shell::Router& router);

}  // namespace fw::library
