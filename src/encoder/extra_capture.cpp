/*
 * Records one extra capture area with two threads joined by a channel. The capture side polls its
 * source until the stop flag is set, stamps usable frames with the recording clock and offers them
 * without blocking. The encoder side creates the file from the first frame's size and takes that
 * frame's time as zero. It runs until the channel ends, then finishes the file and leaves the
 * outcome in the shared progress record.
 */
#include "encoder/extra_capture.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "encoder/av_encoder.h"
#include "common/console_lines.h"

namespace fw::encoder {

void run_extra_capture_thread(std::unique_ptr<ExtraFrameSource> capture, ExtraFrameSender frames,
                              recording::RecordingClock clock, std::shared_ptr<std::atomic<bool>> stop,
                              std::size_t index) {
  while (!stop->load()) {
    std::optional<SourceFrame> frame = capture->next_frame();
    // Having no frame is normal, so the short sleep keeps the poll from spinning while still
    // noticing the stop flag quickly.
    if (!frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!frame->is_bgra || frame->data.empty()) continue;
    const std::uint64_t timestamp = recording::clock_ms_from_host_ns(clock, frame->display_time_ns);
    frames.try_send({std::move(frame->data), frame->width, frame->height, timestamp});
  }
  capture->stop();
  // Gives up the sending end, so that the encoder's receive loop can drain the channel and end.
  frames.reset();
  say(fmt::format("✅ Extra capture {} thread finished\n", index));
}

namespace {

void note_extra_failure(ExtraEncoderProgress& progress, const std::string& error) {
  std::lock_guard lock(progress.mutex);
  // Later errors are often consequences of the first, so the first one is kept.
  if (!progress.error) progress.error = error;
}

}  // namespace

void run_extra_capture_encoder(ExtraFrameReceiver frames, std::string output_path,
                               std::shared_ptr<ExtraEncoderProgress> progress, std::size_t index, std::uint32_t fps,
                               const VideoWriterApi& api) {
  std::optional<ExtraFrame> first = frames.recv();
  // Without a single frame no file is created, and `ms`, `finalized` and `error` keep their
  // initial values.
  if (!first) return;
  const std::uint64_t anchor = first->timestamp_ms;
  {
    std::lock_guard lock(progress->mutex);
    progress->ms = anchor;
  }
  say(fmt::format("📐 Extra capture {} first frame: {}x{} at {}ms\n", index, first->width, first->height, anchor));
  auto created = create_video_encoder(output_path, first->width, first->height, fps, "srgb", api);
  if (!created) {
    warn(fmt::format("❌ Extra encoder {} failed: {}\n", index, created.error()));
    note_extra_failure(*progress, created.error());
    return;
  }
  AvFoundationEncoder encoder = std::move(*created);
  const auto failed_append = [&](const std::string& error) {
    // Asked while the encoder is still alive, to add the writer's own reason to the general error
    // text.
    const auto cause = encoder_failure(encoder);
    note_extra_failure(*progress, cause ? fmt::format("{}: {}", error, *cause) : error);
  };
  if (auto ok = encode_bgra_frame(encoder, first->data, 0); !ok) {
    warn(fmt::format("❌ Extra encoder {} first frame error: {}\n", index, ok.error()));
    failed_append(ok.error());
  }
  std::uint64_t count = 1;
  std::int64_t last_ts = 0;
  while (std::optional<ExtraFrame> frame = frames.recv()) {
    const std::int64_t file_ts = static_cast<std::int64_t>(frame->timestamp_ms) - static_cast<std::int64_t>(anchor);
    // File times must strictly increase. With an anchor of 5000, a frame at 5033 gets 33, while a
    // second one at 5033 or one at 4990 (-10) is skipped. The signed subtraction keeps the early
    // frame from wrapping to a huge time.
    if (file_ts <= last_ts) continue;
    if (auto ok = encode_bgra_frame(encoder, frame->data, file_ts); ok) {
      // Moves on only after a successful append, so a failed frame doesn't hold back the next one.
      last_ts = file_ts;
    } else {
      warn(fmt::format("❌ Extra encoder {} frame {} error: {}\n", index, count, ok.error()));
      failed_append(ok.error());
    }
    ++count;
  }
  say(fmt::format("🎬 Extra encoder {} finishing ({} frames)\n", index, count));
  std::string cause;
  auto finished = finish_video_encoder(std::move(encoder), &cause);
  if (!finished) {
    warn(fmt::format("❌ Extra encoder {} finish error: {}\n", index, finished.error()));
    note_extra_failure(*progress, cause.empty() ? finished.error() : fmt::format("{}: {}", finished.error(), cause));
  }
  std::lock_guard lock(progress->mutex);
  // Reflects the finish alone: a file can be finalized and still carry an earlier append error.
  progress->finalized = finished.has_value();
}

}  // namespace fw::encoder
