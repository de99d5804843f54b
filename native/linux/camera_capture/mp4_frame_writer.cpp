/*
 * Adapts the MP4 writer to the recorder's frame interface. open() builds the settings and the
 * writer, start() writes the header, append() encodes frames and finish() closes the file. A
 * failed header or append sets failed_, which turns writing() false, so the recorder's worker
 * stops appending and counts the remaining frames as drops.
 */
#include "camera_capture/mp4_frame_writer.h"

#include <cstdio>

namespace fw::native::camera {

std::expected<std::unique_ptr<Mp4FrameWriter>, std::string> Mp4FrameWriter::open(const std::string& path, int width,
                                                                                  int height, std::int64_t bit_rate) {
  EncoderSettings settings;
  settings.output_path = path;
  settings.width = width;
  settings.height = height;
  settings.fps = 30;  // the expected source rate; frames carry their own times
  settings.bitrate = bit_rate;
  settings.realtime = true;
  settings.keyframe_interval = 60;
  settings.container = ContainerForm::fragmented;
  auto writer = Mp4Writer::open(settings);
  if (!writer) return std::unexpected(writer.error());
  // Plain new, because make_unique cannot reach the private constructor.
  return std::unique_ptr<Mp4FrameWriter>(new Mp4FrameWriter(std::move(*writer)));
}

std::expected<void, std::string> Mp4FrameWriter::start() {
  auto header = writer_->write_header();
  if (!header) failed_ = true;
  return header;
}

std::expected<void, std::string> Mp4FrameWriter::append(const FwSampleBuffer& frame, std::int64_t pts_ms) {
  auto encoded = writer_->encode_video(frame, pts_ms);
  if (!encoded) {
    // Only the first failure is logged.
    if (!failed_) std::fprintf(stderr, "[CameraCapture] Append failed: %s\n", encoded.error().c_str());
    failed_ = true;
  }
  return encoded;
}

std::expected<void, std::string> Mp4FrameWriter::finish(std::chrono::steady_clock::time_point deadline) {
  if (finished_) return {};
  // Set before the attempt, so the underlying writer is finished at most once, even when that
  // fails.
  finished_ = true;
  auto done = writer_->finish(deadline);
  if (!done) writer_->abandon();
  return done;
}

}  // namespace fw::native::camera
