// The start of a screen recording: admits it under the one-recording lock, creates the bundle folder,
// fixes the recording clock, starts the encoder and WAV writer threads, the main capture stream (a
// display area, or one window), the extra areas, the pointer and key polling, the microphone and the
// cameras, and stores the take in the session slot. Blocking; runs on a task-pool thread. After a
// failure nothing of the attempt runs on and the lock is free again.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recording/active_recording.h"
#include "recording/recording_options.h"

namespace fw::recording {

std::expected<void, std::string> start_recording(RecordingOptions options);

// The bundle folder for a take started at `unix_ms` in `projects`: "Recording <UTC>.framewell", or an
// existing one whose "recording/" is empty (a failed start's leftover), or else the first free
// "Recording <UTC> (2).framewell", "(3)", … created exclusively. Creates the "recording/" folder too.
std::expected<std::filesystem::path, std::string> create_bundle_folder(const std::filesystem::path& projects,
                                                                       std::int64_t unix_ms);

// The pointer samples' origin: the smallest x and y over the rectangle actually recorded (an area
// straddling displays is recorded from its display's edge) and the extra areas; NaN coordinates do not
// move it. None without an area and extra areas.
std::optional<Point> capture_offset(const std::optional<CaptureArea>& recorded, const std::vector<CaptureArea>& extras);

// The debug-cursor flag: FRAMEWELL_DEBUG_CURSOR is "1", "on", "yes" or "true" (any case, untrimmed).
bool debug_cursor_enabled();

}  // namespace fw::recording
