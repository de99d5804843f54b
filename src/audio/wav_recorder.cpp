/*
 * Drains a channel of audio chunks into one WAV file until the channel closes or a write fails.
 * The first chunk creates the writer; later chunks go to the same one, and samples_written adds up
 * what it accepted. Leaving the loop leads to finalisation, whereas a failed creation returns at
 * once without the closing lines.
 */
#include "audio/wav_recorder.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

namespace fw::audio {

void run_wav_audio_recorder(AudioChunkReceiver chunks, const std::filesystem::path& output_path,
                            const std::string& kind, std::uint64_t max_data_bytes) {
  constexpr std::uint32_t kRate = 48000;
  fmt::print(stdout, "🎵 {} audio encoder task started\n", kind);
  std::fflush(stdout);

  // Stays empty until a chunk arrives, so a channel that closes without one leaves nothing to
  // finalise.
  std::optional<WavWriter> writer;
  std::uint64_t samples_written = 0;
  std::uint64_t chunks_received = 0;
  bool limit_warned = false;

  while (auto chunk = chunks.recv()) {
    if (!writer) {
      fmt::print(stdout, "🎵 Creating WAV audio recorder: {}\n", output_path.string());
      auto created = WavWriter::create(output_path, kRecorderWavSpec, max_data_bytes);
      if (!created) {
        fmt::print(stderr, "❌ Failed to create audio recorder: Failed to create WAV writer: {}\n", created.error());
        std::fflush(stdout);
        return;  // the receiving end goes with `chunks`
      }
      writer.emplace(std::move(*created));
      samples_written = 0;
      fmt::print(stdout, "✅ WAV audio recorder created (48kHz stereo Float32)\n");
      fmt::print(stdout, "✅ Audio recorder initialized\n");
    }

    // What lies beyond the size limit is dropped with a single warning.
    const std::size_t usable = chunk->samples.size();
    // The result is the number of samples accepted, which falls below the chunk's size once the
    // limit is reached.
    auto written = writer->write_samples(chunk->samples);
    if (!written) {
      fmt::print(stderr, "❌ Failed to write audio samples: Failed to write audio sample: {}\n", written.error());
      // Leaves the loop but not the function, so the audio written before the failure is still
      // finalised.
      break;
    }
    samples_written += *written;
    // The loop goes on after the warning, so later chunks are still taken off the channel and
    // counted.
    if (*written < usable && !limit_warned) {
      limit_warned = true;
      fmt::print(stderr,
                 "⚠️ {} audio reached the WAV size limit ({} data bytes); later audio is not recorded\n", kind,
                 writer->data_bytes());
    }

    ++chunks_received;
    if (chunks_received == 1) {
      fmt::print(stdout, "🎵 First {} audio chunk: {} floats (stereo) = {} samples/ch at timestamp {}ms\n", kind,
                 chunk->samples.size(), chunk->frames_per_channel, chunk->timestamp_ms);
    } else if (chunks_received % 100 == 0) {
      // Samples are interleaved stereo, hence the halving: 192000 samples are 96000 frames, or
      // 2.00 s. Past the limit the chunk number keeps rising while this time stands still.
      fmt::print(stdout, "🎵 {} audio chunk #{}: {:.2f}s recorded (timestamp={}ms)\n", kind, chunks_received,
                 static_cast<double>(samples_written / 2) / kRate, chunk->timestamp_ms);
    }
  }

  fmt::print(stdout, "🏁 {} audio encoder task: channel closed, finalizing...\n", kind);
  if (writer) {
    const std::uint64_t frames = samples_written / 2;
    fmt::print(stdout, "🏁 Finalizing audio: {:.2f}s ({} samples/channel at {}Hz)\n",
               static_cast<double>(frames) / kRate, frames, kRate);
    if (auto done = writer->finalize(); done) {
      fmt::print(stdout, "✅ Audio WAV file finalized successfully\n");
    } else {
      fmt::print(stderr, "❌ Failed to finalize audio: Failed to finalize WAV: {}\n", done.error());
    }
  }
  fmt::print(stdout, "✅ {} audio encoder task completed\n", kind);
  std::fflush(stdout);
}

}  // namespace fw::audio
