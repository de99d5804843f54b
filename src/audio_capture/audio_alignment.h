// Turning a recorder's raw WAV into the file the editor uses: aligned to the first video frame and
// as long as the video (`align_audio_to_video`, then `remove_raw_audio`), and the simpler trim by
// file positions behind `test_audio_trim`. Outputs keep their input's format. Blocking, on the
// caller's thread; no shared state. Progress to standard output, problems to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace fw::audio {

// Times are recording-clock ms. Never deletes anything.
std::expected<void, std::string> align_audio_to_video(const std::filesystem::path& raw_path,
                                                      const std::filesystem::path& output_path,
                                                      std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                      std::int64_t last_video_ms);

// Deletes the raw file when the aligned file exists and is not empty; reports nothing.
void remove_raw_audio(const std::filesystem::path& raw_path, const std::filesystem::path& aligned_path);

// Copies the input's [start_ms, end_ms) (positions from the file's beginning) to the output.
std::expected<void, std::string> trim_audio_to_video(const std::filesystem::path& input_path,
                                                     const std::filesystem::path& output_path, std::int64_t start_ms,
                                                     std::int64_t end_ms);

}  // namespace fw::audio
