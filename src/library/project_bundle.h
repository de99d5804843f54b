// Opening a project bundle for an editor: the decision between a recording bundle with metadata, a
// screenshot bundle and a recording folder without metadata, and the `LoadedProject` of the first.
// Only reads; keeps nothing between calls. Any thread (the command runs it on the blocking pool).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::library {

// The largest recording an editor can show: 16384 pixels a side, 8192 × 8192 pixels in all, 24 hours.
inline constexpr double kMaxMediaSide = 16384;
inline constexpr double kMaxMediaPixels = 8192.0 * 8192.0;
inline constexpr double kMaxDurationMs = 24.0 * 60 * 60 * 1000;

// Why a bundle's own size and length cannot be shown (absent values are fine), or none.
std::optional<std::string> media_out_of_range(std::optional<double> width, std::optional<double> height,
                                              std::optional<double> duration_ms);

// The `LoadedProject` of the bundle folder `path` (a JSON object, keys in byte order at every depth).
// Errors: "Not a directory: {}", "No recording/metadata.json found in {}", "Failed to read metadata:
// {}", "Failed to parse metadata: {}" (also for a size or length beyond what an editor can show:
// "Failed to parse metadata: the recording of <w> × <h> pixels is larger than …"), "Video file not
// found: {}", and those of the screenshot and recording folder loaders.
std::expected<json::Value, std::string> load_project_bundle(const std::string& path);

// The `LoadedProject` of a recording bundle whose "recording/metadata.json" holds `metadata_bytes`
// (already read; `metadata` is their parse).
std::expected<json::Value, std::string> recording_project(const std::string& path, const std::string& metadata_bytes,
                                                          const json::Value& metadata);

}  // namespace fw::library
