// The commands' bodies that list capture targets and find the window under the pointer. Any thread;
// they only read system state through the backend.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/front_end.h"

namespace fw::capture {

// Displays "Display <id>" 1920 × 1080 and titled windows 800 × 600, id = position; or
// "Screen capture permission not granted. Please request permission first." /
// "Failed to get capture targets - <cause>".
std::expected<std::vector<CaptureTarget>, std::string> get_capture_targets(const Backend& backend = native_backend());
json::OrderedValue capture_targets_json(const std::vector<CaptureTarget>& targets);

// The top-most ordinary window at the desktop point, by the window-list pass and then the fallback
// pass; none when nothing is found or screen capture is not allowed.
std::optional<CaptureTarget> get_window_under_cursor(double x, double y, const Backend& backend = native_backend());

// The two passes over given lists (front to back).
std::optional<CaptureTarget> window_list_pass(double x, double y, const std::vector<NativeWindow>& windows);
std::optional<CaptureTarget> fallback_pass(double x, double y, const std::vector<NativeWindow>& windows);

}  // namespace fw::capture
