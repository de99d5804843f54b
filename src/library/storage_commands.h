// Registers the library's storage commands with the router: `local_path_exists`, the bundle media
// commands (`save_inline_audio_to_project`, `save_upload_media_to_disk`,
// `delete_upload_media_from_disk`) and the file commands (`read_video_file`, `copy_file`,
// `save_file`, `delete_browser_item`).
#pragma once

#include <expected>
#include <string>

#include "library/file_commands.h"
#include "library/library_folders.h"
#include "shell/router.h"

namespace fw::library {

struct StorageHost {
  // Opens a written upload's folder to the asset protocol (the shell's allow_asset_access_for_parent).
  AllowAssetAccess allow_asset_access;
  // Moves an item to the Trash; main thread.
  TrashItem trash = trash_with_gio;
};

// Refused when a name is not in the table or already has a handler.
std::expected<void, std::string> register_storage_commands(shell::Router& router, StorageHost host);

}  // namespace fw::library
