// A bundle whose recording folder holds a video but no "metadata.json": the video found by fixed
// names or by extension, an MP4-family file checked for its "moov" box, the audio files by fixed
// names. Only reads. Any thread; no state.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace fw::library {

// The `LoadedProject` of the recording folder of bundle `path` (the loader's argument, unchanged in
// `projectDir`): kind, filePath, width/height/duration 0.0, hasRecordingMetadata false, empty
// extraRecordings and sourceAreas, null areas, mediaFiles. Errors: "No recording/metadata.json or
// recording video found in {}", the texts of `has_moov_box`, and "Recording video is incomplete or
// damaged: {} is missing MP4 metadata (moov atom)".
std::expected<json::Value, std::string> load_recording_folder(const std::string& path);

// The first of `names` whose path in `folder` is a regular file (symbolic links followed).
std::optional<std::string> first_existing_regular_file(const std::filesystem::path& folder,
                                                       std::span<const std::string_view> names);

// Names of the regular files in `folder` with a video extension ("mp4", "mov", "m4v", "webm", "mkv",
// ASCII case ignored), in listing order. A listing error ends the scan with what was found.
std::vector<std::string> scan_recording_videos(const std::filesystem::path& folder);

// Walks the top-level boxes of an ISO base media file, reading only their headers. True when a box
// named "moov" is met before the walk runs out of file. Errors: "Failed to open video file: {}",
// "Failed to read video metadata: {}", "Failed to inspect video container: {}".
std::expected<bool, std::string> has_moov_box(const std::filesystem::path& video);

}  // namespace fw::library
