// The library's interface commands, registered with the router at start-up. All but
// `list_framewell_files` and `ensure_recording_posters` are synchronous: they run on the main thread
// inside the router's call, except that `load_framewell_project`, `list_project_saves` and
// `load_project_save` hand their reading to the blocking pool, which answers.
#pragma once

#include <expected>
#include <string>

#include "library/capture_posters.h"
#include "library/library_folders.h"
#include "shell/router.h"

namespace fw::library {

// `load_framewell_project`, the save commands, `list_framewell_files`, the thumbnail cache commands
// (`cache_get`, `cache_put`, `cache_invalidate`, `cache_clear_all`, `cache_prune`) and the sprite
// commands, and the async `ensure_recording_posters`. `allow_parent` opens a path's folder to the
// asset scope (the shell's `allow_asset_access_for_parent`) and `emit` sends an event to every web
// view; both must be callable from any thread. Fails only when a name is refused by the router.
std::expected<void, std::string> register_commands(shell::Router& router, AllowAssetAccess allow_parent,
                                                   EmitEvent emit);

}  // namespace fw::library
