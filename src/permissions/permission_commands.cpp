/*
 * Answers the permission commands by asking the platform's checks and wrapping each result in a
 * JSON reply. The camera and microphone handlers go through the two media helpers, which turn
 * integer codes into booleans; the screen, platform and agent handlers call their checks directly.
 * The registered handlers capture nothing, so each call asks afresh and no answer is kept between
 * calls.
 */
#include "permissions/permission_commands.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "framewell_external_action.h"
#include "media_permissions.h"
#include "permission_helper.h"
#include "permissions/click_tap_flags.h"
#include "permissions/permission_rules.h"

namespace fw::permissions {

using fw::shell::Answer;
using fw::shell::Call;
using fw::shell::Reply;

// The copy gives the C function a null-terminated string, which a string_view does not promise.
// Code 3 alone means authorized; any other code is false.
bool media_permission_authorized(std::string_view kind) {
  return media_permissions_auth_status(std::string(kind).c_str()) == 3;
}

bool request_media_access(std::string_view kind) {
  return media_permissions_request_access(std::string(kind).c_str()) == 1;
}

void register_commands(fw::shell::Router& router) {
  auto add = [&](std::string_view name, fw::shell::Handler handler) { (void)router.register_handler(name, std::move(handler)); };
  add("check_permission", [](Call&) -> Answer {
    const bool allowed = screen_capture_preflight() == 1;
    fmt::print(stdout, "Screen capture permission (CGPreflight): {}\n", allowed);
    // Flushed so the line is out before the reply, even when stdout is a pipe and buffered in
    // blocks.
    std::fflush(stdout);
    return Reply(json::Value(allowed));
  });
  add("request_permission", [](Call&) -> Answer {
    fmt::print(stdout, "Requesting screen capture permission (preflight → request → display-stream fallback)…\n");
    // Asked for on each request, whether or not the permission is already held.
    framewell_show_permission_helper("screen-recording");
    const bool granted = screen_capture_request() == 1;
    fmt::print(stdout, "Permission granted: {}\n", granted);
    std::fflush(stdout);
    return Reply(json::Value(granted));
  });
  add("check_camera_permission", [](Call&) -> Answer { return Reply(json::Value(media_permission_authorized("video"))); });
  add("check_microphone_permission",
      [](Call&) -> Answer { return Reply(json::Value(media_permission_authorized("audio"))); });
  // Nothing prompts on Linux, so a request answers at once and blocks no runtime thread.
  add("request_camera_permission", [](Call&) -> Answer { return Reply(json::Value(request_media_access("video"))); });
  add("request_microphone_permission",
      [](Call&) -> Answer { return Reply(json::Value(request_media_access("audio"))); });
  // There are no settings panes to open: after the pane check, only the helper panel is asked for.
  add("open_permission_settings", [](Call& call) -> Answer {
    const std::string& pane = call.args.get<std::string>("pane");
    // The lookup serves only as a check of the name, and its address is not used. An unknown name
    // returns here, before the helper panel is asked for.
    if (!permission_pane_url(pane)) return std::unexpected(fmt::format("Unknown permission pane: {}", pane));
    framewell_show_permission_helper(pane.c_str());
    return fw::shell::answer_null();
  });
  add("agent_permission_status", [](Call&) -> Answer {
    const bool accessibility = framewell_external_action_is_trusted() == 1;
    const bool input_monitoring = media_permissions_listen_event_preflight() == 1;
    // Hands back the value read above, so the click status and the "inputMonitoring" field rest on
    // the same reading and cannot disagree.
    const ClickStatus clicks = click_status_now([&] { return input_monitoring; });
    return Reply(agent_permission_status_value(accessibility, input_monitoring, clicks));
  });
  add("check_platform_support",
      [](Call&) -> Answer { return Reply(json::Value(screen_capture_platform_supported() == 1)); });
}

}  // namespace fw::permissions
