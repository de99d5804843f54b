// The render audio output: the one WAV of 16-bit PCM beside a rendered video into which the render
// page streams its mixed audio, tied to the render session it was opened for. The slot is
// process-wide behind its own mutex, held for a whole step (open, append, finalise, discard)
// including its file writes; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "export/render_audio_wav.h"

namespace fw::exports {

// "<video without its extension>.<suffix>": "clip.mp4" → "clip.audio.wav", "clip" → "clip.audio.wav".
std::string export_side_path(const std::string& video_path, std::string_view suffix);

// Opens files for the output; tests replace it to make writes fail. Answers the open file or the
// cause ("Permission denied").
using AudioFileOpener = std::function<std::expected<std::unique_ptr<AudioFile>, std::string>(
    const std::string& path, bool create)>;  // create: new, truncated, 0666; else read-write, existing
AudioFileOpener posix_audio_file_opener();
// Start-up and tests only, before any output is opened.
void set_render_audio_file_opener(AudioFileOpener opener);

// `begin_render_audio_output`: refuses a sample rate of 0, a channel count outside 1..8 and a session
// that is not current, in that order; creates the WAV's folder, deletes an earlier file, creates the
// WAV and writes its header; then replaces the slot (an earlier output is closed, its file kept).
// A failed header removes the new file.
std::expected<void, std::string> open_render_audio_wav(std::uint64_t session, const std::string& video_path,
                                                       std::uint32_t sample_rate, std::uint32_t channels);

// `append_render_audio_raw`: `body` is the raw body (8-byte big-endian i64 ms, then little-endian
// f32 samples). Gaps are filled with silence; audio already written wins over an overlapping front.
std::expected<void, std::string> append_render_audio_block(std::span<const std::uint8_t> body);

// What finalising found: the WAV to mux, or none when no samples were written (or no output exists).
struct FinalizedAudio {
  std::optional<std::string> wav_path;
};
// The first half of `mux_render_audio` under the lock: refuses another session's output, rewrites
// the header of an unfinalised one with its real size and closes it.
std::expected<FinalizedAudio, std::string> finalize_render_audio_output(std::uint64_t session);

// Empties the slot when it holds an output and `match_session` is off or the output is `session`'s;
// closes its file and, with `delete_file`, deletes the WAV (a failure is ignored).
void discard_render_audio_output(bool match_session, std::uint64_t session, bool delete_file);

// A look at the slot for tests and the mux: session, samples written, finalised; none when empty.
struct RenderAudioState {
  std::string wav_path;
  std::uint64_t session = 0;
  std::uint64_t samples_written = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  bool writable = false;
  bool finalized = false;
};
std::optional<RenderAudioState> render_audio_state();

}  // namespace fw::exports
