// Turning a recorder's raw WAV into the file the editor uses: aligned to the first video frame and
// as long as the video (`align_audio_to_video`, then `remove_raw_audio`), and the simpler trim by
// file positions behind `test_audio_trim`. Outputs keep their input's format and reach their path
// through a temporary sibling and a rename. Blocking, on the caller's thread; no shared state, so
// two alignments may run at once on two threads. Progress to standard output (or the caller's
// text), problems to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::audio {

// Times are recording-clock ms. Never deletes anything. The output is the 68-byte header followed by
// the silence and the raw file's own sample bytes, copied inside the kernel (copy_file_range), so the
// time and memory it takes do not grow with the samples' count beyond that copy. `progress`: where
// the progress lines go (appended), standard output when null.
std::expected<void, std::string> align_audio_to_video(const std::filesystem::path& raw_path,
                                                      const std::filesystem::path& output_path,
                                                      std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                      std::int64_t last_video_ms, std::string* progress = nullptr);

// align_audio_to_video with the same bytes and lines, but where the raw file's header is the
// recorder's own and the skip or silence is 0 or whole file-system blocks, the raw file itself
// becomes the output: only its header and the edges that change are written, the samples stay where
// they are on disk, so the time does not grow with the take. Answers true when it did (the raw path
// is gone: print removed_raw_audio_line), false when the samples were copied (the raw file stays:
// remove_raw_audio). On a failure after the samples were moved the file is back at `raw_path`,
// holding the aligned samples.
std::expected<bool, std::string> align_audio_reusing_raw(const std::filesystem::path& raw_path,
                                                         const std::filesystem::path& output_path,
                                                         std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                         std::int64_t last_video_ms, std::string* progress = nullptr);

// "🧹 Removed raw audio after trim: <raw>\n", the line of a raw file gone after its alignment.
std::string removed_raw_audio_line(const std::filesystem::path& raw_path);

// Deletes the raw file when the aligned file exists and is not empty; reports nothing. `progress`
// as above (the failure line still goes to standard error).
void remove_raw_audio(const std::filesystem::path& raw_path, const std::filesystem::path& aligned_path,
                      std::string* progress = nullptr);

// Hands `files` to the disk on a thread of its own (fdatasync each), without waiting for it.
void sync_to_disk_later(std::vector<std::filesystem::path> files);

// Copies the input's [start_ms, end_ms) (positions from the file's beginning) to the output.
std::expected<void, std::string> trim_audio_to_video(const std::filesystem::path& input_path,
                                                     const std::filesystem::path& output_path, std::int64_t start_ms,
                                                     std::int64_t end_ms);

}  // namespace fw::audio
