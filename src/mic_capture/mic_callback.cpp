/*
 * Copies each native microphone buffer into a timestamped chunk offered to a channel, and creates
 * the native session that calls back with those buffers. The native side gets a raw pointer to a
 * heap-allocated context, whose address stays the same when the owning MicSession is moved.
 */
#include "mic_capture/mic_callback.h"

#include <fmt/format.h>

#include <cstdio>

namespace fw::mic {

extern "C" void on_mic_samples(const float* samples, std::uint64_t frames, std::uint64_t host_time_ns,
                               void* context) {
  auto* ctx = static_cast<MicCallbackContext*>(context);
  const auto count = static_cast<std::uint32_t>(frames);
  if (ctx == nullptr || samples == nullptr || count == 0) return;
  audio::AudioChunk chunk;
  // Samples are interleaved stereo, two floats per frame: 480 frames copy 960 floats.
  chunk.samples.assign(samples, samples + 2 * static_cast<std::size_t>(count));
  chunk.frames_per_channel = count;
  const auto elapsed = std::chrono::steady_clock::now() - ctx->clock_start;
  chunk.timestamp_ms = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // A host time of 0 counts as absent. The cell is filled before the send, so a buffer whose chunk
  // is dropped can still set it.
  if (host_time_ns != 0 && ctx->first_mic_pts_ns) {
    std::lock_guard lock(ctx->first_mic_pts_ns->mutex);
    if (!ctx->first_mic_pts_ns->pts_ns) {
      ctx->first_mic_pts_ns->pts_ns = host_time_ns;
      fmt::print(stdout, "🎙️ First mic sample pts={}ns\n", host_time_ns);
      std::fflush(stdout);
    }
  }
  (void)ctx->audio_chunks.try_send(std::move(chunk));  // full or closed: dropped
}

std::expected<MicSession, std::string> create_mic_capture_session(audio::AudioChunkSender sender,
                                                                  std::chrono::steady_clock::time_point clock_start,
                                                                  bool voice_processing,
                                                                  const std::optional<std::string>& device_id) {
  const bool has_id = device_id && !device_id->empty();
  if (has_id) {
    // c_str() would end at an embedded NUL and name another device, so such an id is refused
    // before anything is created.
    if (const auto nul = device_id->find('\0'); nul != std::string::npos) {
      return std::unexpected(fmt::format("nul byte found in provided data at position: {}", nul));
    }
  }
  auto context = std::make_unique<MicCallbackContext>(
      MicCallbackContext{std::move(sender), clock_start, std::make_shared<FirstSampleCell>()});
  MicCaptureSession* handle =
      mic_capture_create(on_mic_samples, context.get(), voice_processing ? 1 : 0, has_id ? device_id->c_str() : nullptr);
  // Returning here frees the context and the sender it holds.
  if (handle == nullptr) return std::unexpected("Failed to create mic capture session");
  return MicSession(std::move(context), handle);
}

}  // namespace fw::mic
