// The native writer's functions as one table, so the encoder owners and threads can be driven by a
// fake writer in tests. `native_video_writer()` is the real one (libframewell-native). Immutable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sck.h"
#include "video_encoder.h"

namespace fw::encoder {

struct VideoWriterApi {
  VideoEncoder* (*create)(const char* path, int width, int height, int fps, const char* color_space);
  VideoEncoder* (*create_with_bitrate)(const char* path, int width, int height, int fps, std::int64_t bitrate,
                                       const char* color_space);
  int (*add_audio_track)(VideoEncoder* encoder, int sample_rate, int channels);
  int (*add_audio_samples)(VideoEncoder* encoder, const float* samples, int count, std::int64_t timestamp_ms);
  int (*add_frame)(VideoEncoder* encoder, const std::uint8_t* bgra, int width, int height,
                   std::int64_t timestamp_ms);
  int (*append_video_sample)(VideoEncoder* encoder, FwSampleBuffer* sample, std::int64_t timestamp_ms);
  int (*add_window_frame)(VideoEncoder* encoder, FwWindowRef window, int width, int height, std::int64_t timestamp_ms,
                          double* readiness_wait_ms, double* capture_ms, double* copy_ms, double* append_ms,
                          double* total_ms);
  int (*finish)(VideoEncoder* encoder);
  // The writer's first failure into buffer (NUL-terminated, at most capacity bytes); 1 when it failed.
  int (*copy_error)(VideoEncoder* encoder, char* buffer, int capacity);
  // Offline form (export preset, faststart MP4) of a frame-size-rate writer; before the first append.
  int (*use_offline_form)(VideoEncoder* encoder);
  void (*destroy)(VideoEncoder* encoder);
  void (*cache_invalidate)();
  // The H.264 encoder's threads (0: its own choice); before the first append. May be null.
  int (*set_thread_count)(VideoEncoder* encoder, int threads) = nullptr;
  // A real-time writer that skips no accepted frame; before the first append. May be null.
  int (*keep_late_frames)(VideoEncoder* encoder) = nullptr;
};

const VideoWriterApi& native_video_writer();

// The writer's failure text, or none.
std::optional<std::string> writer_error(const VideoWriterApi& api, VideoEncoder* encoder);

}  // namespace fw::encoder
