/*
 * Turns a display stream that pushes frames through callbacks into a source that is polled. start
 * hands the stream a raw pointer to the new source, on_frame stores each grab with its display
 * time, and next_frame empties the slot and repacks the pixels. Frame and time change under one
 * mutex, so a reader gets a matching pair.
 */
#include "screen_capture/area_frame_source.h"

#include <cstring>

#include <fmt/core.h>

#include "common/console_lines.h"
#include "display_stream.h"

namespace fw::screen_capture {

std::expected<std::unique_ptr<AreaFrameSource>, std::string> AreaFrameSource::start(
    CaptureRect rect, std::uint32_t fps, bool show_cursor, const std::vector<std::uint64_t>& excluded,
    bool later_own_windows) {
  std::unique_ptr<AreaFrameSource> source(new AreaFrameSource());
  char error[512] = {};
  const DisplayStreamConfig config{rect.x,       rect.y,          rect.width,      rect.height,
                                   static_cast<std::int32_t>(fps), show_cursor ? 1 : 0, excluded.data(),
                                   excluded.size(), later_own_windows ? 1 : 0};
  // The callbacks keep this address, so the source lives on the heap before the stream exists;
  // moving the unique_ptr out does not move the object.
  source->stream_ = display_stream_start(&config, &on_frame, &on_error, source.get(), error, sizeof error);
  if (!source->stream_) return std::unexpected(std::string(error));
  display_stream_rect(source->stream_, &source->rect_.x, &source->rect_.y, &source->rect_.width,
                      &source->rect_.height);
  return source;
}

AreaFrameSource::~AreaFrameSource() { stop(); }

void AreaFrameSource::stop() {
  // Stopped without holding the mutex, because on_frame locks it too. Nulling the pointer lets the
  // destructor call stop again after an explicit stop.
  if (stream_) display_stream_stop(stream_);
  stream_ = nullptr;
  std::lock_guard lock(mutex);
  newest.reset();
}

void AreaFrameSource::on_frame(void* context, FwSampleBuffer* frame, std::int32_t, std::uint64_t display_time_ns) {
  auto* self = static_cast<AreaFrameSource*>(context);
  auto handle = encoder::SampleHandle::adopt(frame);
  std::lock_guard lock(self->mutex);
  self->newest = std::move(handle);  // the replaced one is released here
  self->newest_time_ns = display_time_ns;
}

void AreaFrameSource::on_error(void* context, const char* message) {
  fw::warn(fmt::format("❌ Extra capture stream stopped: {}\n", message));
  sck_capture_stream_did_stop(context, message, kDisplayCaptureDomain, 1, message, nullptr);
}

std::optional<encoder::SourceFrame> AreaFrameSource::next_frame() {
  encoder::SampleHandle frame;
  std::uint64_t time_ns = 0;
  {
    std::lock_guard lock(mutex);
    // Only the handle moves under the lock; the pixel copy runs after it, so on_frame is not held
    // up.
    frame = std::move(newest);
    time_ns = newest_time_ns;
  }
  if (!frame) return std::nullopt;
  encoder::SourceFrame out;
  out.width = static_cast<std::uint64_t>(frame.width());
  out.height = static_cast<std::uint64_t>(frame.height());
  out.display_time_ns = time_ns;
  // Rows are packed at 4 bytes per pixel, 400 for a width of 100, while the source advances by its
  // own stride.
  const std::size_t row = out.width * 4;
  out.data.resize(row * out.height);
  const std::uint8_t* src = sck_sample_buffer_bytes(frame.get());
  for (std::uint64_t y = 0; y < out.height; ++y)
    std::memcpy(out.data.data() + y * row, src + y * static_cast<std::size_t>(frame.stride()), row);
  return out;
}

}  // namespace fw::screen_capture
