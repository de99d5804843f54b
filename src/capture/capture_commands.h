// The interface commands of capture targets, screenshots, bundles and selection events, registered
// with the router at start-up. Each handler is a plain function of its decoded arguments; the
// asynchronous ones run on the task pool, save_screenshot_bundle on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "capture/capture_types.h"
#include "common/json.h"
#include "shell/router.h"

namespace fw::capture {

// Emits an event with its payload to every web view of the application; the payload's key order is
// the one to keep. Any thread.
using EmitToAll = std::function<std::expected<void, std::string>(std::string_view event, const json::OrderedValue& payload)>;

// Registers the record readers ("CaptureArea", "SelectionResult", "ScreenshotResult") and the
// handlers of get_display_info, get_capture_targets, get_window_under_cursor, get_app_icon,
// take_screenshot, capture_selection, capture_multiple_selections, save_screenshot_bundle,
// send_screenshot_result, send_video_selection, add_video_source and overlay_record_now.
std::expected<void, std::string> register_commands(shell::Router& router, EmitToAll emit);

// Bodies of the event commands and get_app_icon.
std::expected<void, std::string> send_screenshot_result(const ScreenshotResult& result, const SelectionResult& selection,
                                                        const EmitToAll& emit);
std::expected<void, std::string> send_video_selection(const SelectionResult& selection, const EmitToAll& emit);
std::expected<void, std::string> add_video_source(const SelectionResult& selection, const std::string& name,
                                                  const EmitToAll& emit);
std::expected<void, std::string> overlay_record_now(const json::Value& source, const EmitToAll& emit);
// "data:image/png;base64,…" or "Failed to get app icon".
std::expected<std::string, std::string> get_app_icon(std::int32_t pid);

}  // namespace fw::capture
