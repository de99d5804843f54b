// `AvFoundationEncoder`: the core's owner of one native writer handle, and the operations that
// create, feed and finish it. One thread at a time uses an encoder; `finish_video_encoder` consumes
// it. Progress goes to standard output, problems to standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/video_writer_api.h"

namespace fw::encoder {

class AvFoundationEncoder {
 public:
  AvFoundationEncoder(const VideoWriterApi& api, VideoEncoder* handle, std::uint64_t width, std::uint64_t height,
                      std::uint32_t fps)
      : api_(&api), handle_(handle), width(width), height(height), fps(fps) {}
  AvFoundationEncoder(AvFoundationEncoder&& other) noexcept;
  AvFoundationEncoder& operator=(AvFoundationEncoder&&) = delete;
  // Destroys the handle without finishing (the file is left unfinalised).
  ~AvFoundationEncoder();

  VideoEncoder* handle() const { return handle_; }
  const VideoWriterApi& api() const { return *api_; }
  // Gives up the handle to the caller (used by finish).
  VideoEncoder* take_handle();

 private:
  const VideoWriterApi* api_;
  VideoEncoder* handle_;

 public:
  std::uint64_t width;
  std::uint64_t height;
  std::uint64_t frames = 0;  // successful appends
  std::uint32_t fps;
};

enum class AppendResult { appended, not_ready };

struct SnapshotFrameTimings {
  double readiness_wait_ms = 0, capture_ms = 0, copy_ms = 0, append_ms = 0, total_ms = 0;
};

// "display-p3" for p3 / display-p3 / display_p3 (trimmed, any case), else "srgb".
std::string normalize_color_space(std::string_view text);

std::expected<AvFoundationEncoder, std::string> create_video_encoder(const std::string& path, std::uint64_t width,
                                                                      std::uint64_t height, std::uint32_t fps,
                                                                      const std::string& color_space,
                                                                      const VideoWriterApi& api = native_video_writer());
std::expected<AvFoundationEncoder, std::string> create_video_encoder_with_bitrate(
    const std::string& path, std::uint64_t width, std::uint64_t height, std::uint32_t fps, std::uint64_t bitrate,
    const std::string& color_space, const VideoWriterApi& api = native_video_writer());

// Queues one capture sample at a file time (ms) without copying it.
std::expected<AppendResult, std::string> encode_capture_sample(AvFoundationEncoder& encoder, FwSampleBuffer* sample,
                                                               std::int64_t timestamp_ms);
// One packed BGRA frame of the encoder's size.
std::expected<void, std::string> encode_bgra_frame(AvFoundationEncoder& encoder, const std::vector<std::uint8_t>& bgra,
                                                   std::int64_t timestamp_ms);
// One frame of an own window, scaled to the encoder's size.
std::expected<SnapshotFrameTimings, std::string> encode_webview_snapshot_frame(AvFoundationEncoder& encoder,
                                                                               FwWindowRef window,
                                                                               std::int64_t timestamp_ms);

// Tears down the cached window streams (unless `keep_streams`), finalises the file and always
// releases the handle. On a failure, `cause` (when given) receives the writer's own failure text, if
// it has one.
std::expected<void, std::string> finish_video_encoder(AvFoundationEncoder encoder, std::string* cause = nullptr,
                                                      bool keep_streams = false);

// The writer's own failure text of a live encoder, or none.
std::optional<std::string> encoder_failure(const AvFoundationEncoder& encoder);

}  // namespace fw::encoder
