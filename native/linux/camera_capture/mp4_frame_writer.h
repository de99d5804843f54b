// The camera file writer: frames through the native video writer's MP4 writer (H.264 High, preset
// "veryfast", fragmented MP4), sized and rated for a camera. Encode worker only, after open.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "camera_capture/camera_recorder.h"
#include "video_encoder/mp4_writer.h"

namespace fw::native::camera {

class Mp4FrameWriter final : public FrameWriter {
 public:
  // Creates (truncates) the file; frames are scaled to width × height.
  static std::expected<std::unique_ptr<Mp4FrameWriter>, std::string> open(const std::string& path, int width,
                                                                           int height, std::int64_t bit_rate);
  // The header write; its error ends writing.
  std::expected<void, std::string> start() override;

  bool writing() const override { return !failed_ && !finished_; }
  std::expected<void, std::string> append(const FwSampleBuffer& frame, std::int64_t pts_ms) override;
  std::expected<void, std::string> finish(std::chrono::steady_clock::time_point deadline) override;

 private:
  explicit Mp4FrameWriter(std::unique_ptr<Mp4Writer> writer) : writer_(std::move(writer)) {}
  std::unique_ptr<Mp4Writer> writer_;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace fw::native::camera
