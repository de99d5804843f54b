// The privacy-permission answers of the core and the nine interface commands (all async, on the
// task pool; none waits for a user or for the main thread).
#pragma once

#include <string_view>

#include "shell/router.h"

namespace fw::permissions {

// `media_permissions_auth_status(kind) == 3`; kind "audio" or "video". Any thread.
bool media_permission_authorized(std::string_view kind);
// `media_permissions_request_access(kind) == 1`; answers at once on Linux. Any thread.
bool request_media_access(std::string_view kind);

// Registers check_permission, request_permission, check_camera_permission,
// request_camera_permission, check_microphone_permission, request_microphone_permission,
// open_permission_settings, agent_permission_status and check_platform_support.
void register_commands(fw::shell::Router& router);

}  // namespace fw::permissions
