// The diagnostic command `test_audio_trim`: trims a recording folder's "audio-raw.wav" by the video
// times of its "metadata.json" into "audio-test.wav" and answers a text report.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/router.h"

namespace fw::audio {

// The command's work; blocking, on the calling task. Never changes the folder except "audio-test.wav".
std::expected<std::string, std::string> test_audio_trim(const std::filesystem::path& recording_dir);

// Registers `test_audio_trim`; start-up, any thread.
void register_audio_capture_commands(fw::shell::Router& router);

}  // namespace fw::audio
