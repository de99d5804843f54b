// The stop's audio step: each recorded kind's raw WAV aligned to the video span and its raw file
// removed, both kinds at once (one on a thread of its own, one on the caller's), with their progress
// lines handed back so that the stop prints them in its own order. Blocking; the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::recording {

struct StopAudioKind {
  std::filesystem::path raw;      // "audio-system-raw.wav" or "audio-mic-raw.wav"
  std::filesystem::path aligned;  // "audio.wav" or "audio-mic.wav"
  bool wanted = true;             // the kind's own condition (system audio: its first time is known)
  bool writer_ended = true;       // false: its writer may still be writing, so the raw file stays
  std::int64_t first_audio_ms = 0;
  std::string failure;            // "⚠️ Failed to align system audio: " / "⚠️ Failed to align mic audio: "
};

// One progress line; `warning` lines go to standard error.
struct StopAudioLine {
  bool warning = false;
  std::string text;
};

// Aligns every wanted kind whose raw file exists, when the span is not empty. Answers each kind's
// lines in the order given. The aligned files are handed to the disk in the background.
std::vector<std::vector<StopAudioLine>> align_stop_audio(const std::vector<StopAudioKind>& kinds,
                                                         std::uint64_t first_video_ms, std::uint64_t last_video_ms);

// Prints `lines` in order (say / warn).
void print_stop_audio_lines(const std::vector<StopAudioLine>& lines);

}  // namespace fw::recording
