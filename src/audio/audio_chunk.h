// One piece of captured audio on its way to a WAV recorder or the level monitor, and the bounded
// channel that carries it from a capture thread to its consumer.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/bounded_channel.h"

namespace fw::audio {

// Interleaved stereo 32-bit float samples (left, right, …) at 48 kHz. The receiver owns the chunk.
struct AudioChunk {
  std::vector<float> samples;
  std::uint64_t frames_per_channel = 0;  // samples.size() / 2
  std::int64_t timestamp_ms = 0;         // recording-clock ms when the producer handed it over
};

using AudioChunkSender = ChannelSender<AudioChunk>;
using AudioChunkReceiver = ChannelReceiver<AudioChunk>;

}  // namespace fw::audio
