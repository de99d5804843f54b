// The core's side of a native microphone session: the callback context that stamps each converted
// buffer with recording-clock milliseconds and offers it as an AudioChunk without blocking, and the
// creation of a session bound to such a context.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_chunk.h"
#include "mic_capture.h"

namespace fw::mic {

// Host time (CLOCK_MONOTONIC ns) of the first buffer that had one; set once, read by the recording.
struct FirstSampleCell {
  std::mutex mutex;
  std::optional<std::uint64_t> pts_ns;  // guarded by mutex
};

// Owned by the session's creator; must outlive the native session (free it after the destroy).
// Dropping it closes the chunk channel's sending end.
struct MicCallbackContext {
  audio::AudioChunkSender audio_chunks;
  std::chrono::steady_clock::time_point clock_start;  // the zero of each chunk's timestamp_ms
  std::shared_ptr<FirstSampleCell> first_mic_pts_ns;
};

// The callback every creator registers; runs on the capture thread, never blocks.
extern "C" void on_mic_samples(const float* samples, std::uint64_t frames, std::uint64_t host_time_ns,
                               void* context);

// A native session and its context; destroy the session before dropping the context.
class MicSession {
 public:
  MicSession(std::unique_ptr<MicCallbackContext> context, MicCaptureSession* handle)
      : context_(std::move(context)), handle_(handle) {}
  MicSession(MicSession&& other) noexcept
      : context_(std::move(other.context_)), handle_(std::exchange(other.handle_, nullptr)) {}
  MicSession& operator=(MicSession&&) = delete;
  ~MicSession() {
    mic_capture_destroy(handle_);  // first: no callback runs after it
    context_.reset();
  }

  MicCaptureSession* handle() const { return handle_; }
  std::shared_ptr<FirstSampleCell> first_sample_cell() const { return context_->first_mic_pts_ns; }

 private:
  std::unique_ptr<MicCallbackContext> context_;
  MicCaptureSession* handle_;
};

// Creates (does not start) a session on `device_id` (absent or empty: the default input). Errors:
// "nul byte found in provided data at position: <n>", "Failed to create mic capture session".
std::expected<MicSession, std::string> create_mic_capture_session(audio::AudioChunkSender sender,
                                                                  std::chrono::steady_clock::time_point clock_start,
                                                                  bool voice_processing,
                                                                  const std::optional<std::string>& device_id);

}  // namespace fw::mic
