// The library's interface commands, registered with the router at start-up. All but
// `list_framewell_files` are synchronous: they run on the main thread inside the router's call.
#pragma once

#include <expected>
#include <string>

#include "library/library_folders.h"
#include "shell/router.h"

namespace fw::library {

// `load_framewell_project`, the save commands, `list_framewell_files`, the thumbnail cache commands
// (`cache_get`, `cache_put`, `cache_invalidate`, `cache_clear_all`, `cache_prune`) and the sprite
// commands. `allow_parent` opens a path's folder to the asset scope (the shell's
// `allow_asset_access_for_parent`); it must be callable from any thread. Fails only when a name is
// refused by the router.
std::expected<void, std::string> register_commands(shell::Router& router, AllowAssetAccess allow_parent);

}  // namespace fw::library
