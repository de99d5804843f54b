// The interface commands of the timeline transfer and the recording destination, registered with
// the router: `preview_timeline_transfer`, `drop_timeline_selection`, `complete_editor_import`,
// `open_recording_destination`, `recording_destination_details`, `finish_recording_destination`.
#pragma once

#include <expected>
#include <string>

#include "editor_transfer/transfer_system.h"
#include "shell/router.h"

namespace fw::editor_transfer {

// `system` must outlive the router.
std::expected<void, std::string> register_commands(shell::Router& router, TransferSystem& system);

}  // namespace fw::editor_transfer
