// Opening a project bundle for an editor: the decision between a recording bundle with metadata, a
// screenshot bundle and a recording folder without metadata, and the `LoadedProject` of the first.
// Only reads; keeps nothing between calls. Any thread (the command runs it on the main thread).
#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace fw::library {

// The `LoadedProject` of the bundle folder `path` (a JSON object, keys in byte order at every depth).
// Errors: "Not a directory: {}", "No recording/metadata.json found in {}", "Failed to read metadata:
// {}", "Failed to parse metadata: {}", "Video file not found: {}", and those of the screenshot and
// recording folder loaders.
std::expected<json::Value, std::string> load_project_bundle(const std::string& path);

// The `LoadedProject` of a recording bundle whose "recording/metadata.json" holds `metadata_bytes`
// (already read; `metadata` is their parse).
std::expected<json::Value, std::string> recording_project(const std::string& path, const std::string& metadata_bytes,
                                                          const json::Value& metadata);

}  // namespace fw::library
