// The WAV recorder of one audio kind: a dedicated thread drains its chunk channel into a raw 48 kHz
// stereo float WAV file ("audio-system-raw.wav" or "audio-mic-raw.wav"), created at the first chunk and
// finalised when the channel closes. Progress goes to standard output, problems to standard error;
// nothing else reaches the caller, who joins the thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/audio_chunk.h"
#include "audio/wav_file.h"

namespace fw::audio {

inline constexpr const char* kSystemRawAudioFile = "audio-system-raw.wav";
inline constexpr const char* kMicRawAudioFile = "audio-mic-raw.wav";

// Body of the recorder thread; `kind` is "System" or "Mic". Returns when the channel has closed and
// the file is finalised (or could not be created). `max_data_bytes` is the file's size limit: audio
// beyond it is dropped after one "⚠️" warning and the file stays valid.
void run_wav_audio_recorder(AudioChunkReceiver chunks, const std::filesystem::path& output_path,
                            const std::string& kind, std::uint64_t max_data_bytes = kMaxWavDataBytes);

}  // namespace fw::audio
