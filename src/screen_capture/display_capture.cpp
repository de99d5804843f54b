/*
 * Wraps the C-style display stream in an owning object. start() gives the stream the object's raw
 * address as context, so each frame comes back through the static on_frame, which turns it into a
 * StreamSample and passes it to output_. stop() ends the stream before it clears output_, because
 * the callbacks use that handler for as long as the stream runs.
 */
#include "screen_capture/display_capture.h"

#include <fmt/core.h>

#include <cstdio>

#include "display_stream.h"
#include "common/console_lines.h"

namespace fw::screen_capture {

std::expected<std::unique_ptr<DisplayCaptureStream>, std::string> DisplayCaptureStream::start(
    CaptureRect rect, std::uint32_t fps, bool show_cursor, CaptureStreamOutput output,
    const std::vector<std::uint64_t>& excluded, bool later_own_windows) {
  std::unique_ptr<DisplayCaptureStream> owner(new DisplayCaptureStream(std::move(output)));
  char error[512] = {};
  const DisplayStreamConfig config{rect.x,       rect.y,          rect.width,      rect.height,
                                   static_cast<std::int32_t>(fps), show_cursor ? 1 : 0, excluded.data(),
                                   excluded.size(), later_own_windows ? 1 : 0};
  // The owner is on the heap before the stream starts, so the address passed as context stays the
  // same when the unique_ptr is handed to the caller.
  owner->stream_ = display_stream_start(&config, &on_frame, &on_error, owner.get(), error, sizeof error);
  // Leaving here destroys the owner, whose stop() finds stream_ null and only resets output_.
  if (!owner->stream_) return std::unexpected(std::string(error));
  return owner;
}

DisplayCaptureStream::~DisplayCaptureStream() { stop(); }

CaptureRect DisplayCaptureStream::rect() const {
  CaptureRect r;
  display_stream_rect(stream_, &r.x, &r.y, &r.width, &r.height);
  return r;
}

bool DisplayCaptureStream::leaves_out_windows() { return display_stream_leaves_out_windows() != 0; }

void DisplayCaptureStream::stop() {
  if (stream_) {
    display_stream_stop(stream_);
    stream_ = nullptr;
  }
  output_ = CaptureStreamOutput{};
}

void DisplayCaptureStream::on_frame(void* context, FwSampleBuffer* frame, std::int32_t status,
                                    std::uint64_t display_time_ns) {
  auto* self = static_cast<DisplayCaptureStream*>(context);
  StreamSample sample;
  sample.frame = encoder::SampleHandle::adopt(frame);
  sample.status = status == DISPLAY_STREAM_FRAME_COMPLETE ? FrameStatus::complete : FrameStatus::idle;
  // The timescale makes the value nanoseconds: 2,500,000,000 stands for 2.5 s.
  sample.pts = {static_cast<std::int64_t>(display_time_ns), 1'000'000'000};
  sample.display_time = display_time_ns;
  self->output_.handle_stream_output(std::move(sample), static_cast<int>(StreamOutputType::screen));
}

void DisplayCaptureStream::on_error(void* context, const char* message) {
  fw::warn(fmt::format("❌ Screen capture stream stopped: {}\n", message));
  sck_capture_stream_did_stop(context, message, kDisplayCaptureDomain, 1, message, nullptr);
}

}  // namespace fw::screen_capture
