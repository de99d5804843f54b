/*
 * Turns a queue of timestamped screen samples into one video file, from the first sample to the
 * finished file. The first sample fixes the size and the anchor; file times are capture times
 * minus that anchor, so the file starts at 0. The loop appends samples whose time moves forward,
 * repeats the last appended one while none arrive, and ends when the channel closes or appends
 * keep failing. Then the receiver is released, a padding frame reaches up to the stop time and the
 * writer is finished, in that order. Results go out through the shared progress, under its mutex.
 */
#include "encoder/screen_encoder_thread.h"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "encoder/av_encoder.h"
#include "common/console_lines.h"

namespace fw::encoder {
namespace {

// Marks the end of the thread without a usable file.
void end_without_file(VideoEncoderProgress& progress, std::string error) {
  // Also takes back the frame times, which are already published when the first append fails.
  // Unlike note_failure it overwrites an earlier error.
  std::lock_guard lock(progress.mutex);
  progress.first_frame_ms.reset();
  progress.last_frame_ms.reset();
  progress.frames_encoded = 0;
  progress.finalized = false;
  progress.error = std::move(error);
}

// Keeps the first failure of the writer (its own cause when it has one) for the session's stop.
void note_failure(VideoEncoderProgress& progress, const AvFoundationEncoder& encoder, const std::string& error) {
  std::lock_guard lock(progress.mutex);
  if (progress.error) return;
  const auto cause = encoder_failure(encoder);
  progress.error = cause ? fmt::format("{}: {}", error, *cause) : error;
}

}  // namespace

// The early returns leave an error and no frame times in progress. Once the first append has not
// failed, every path runs on to the finish, even after the writer has started refusing samples.
void run_screen_encoder_thread(VideoSampleReceiver receiver, std::string output_path,
                               std::shared_ptr<VideoEncoderProgress> progress, std::uint32_t fps,
                               const VideoWriterApi& api) {
  say("⚡ Encoder thread started, waiting for first SCK sample buffer...\n");
  std::optional<CapturedVideoSample> first = receiver.recv();
  if (!first) {
    warn("❌ Channel closed before first sample buffer\n");
    end_without_file(*progress, "Channel closed before first sample buffer");
    return;
  }
  if (!first->sample) {
    warn("❌ First sample has no image buffer\n");
    end_without_file(*progress, "First sample has no image buffer");
    return;
  }
  // Subtracted from capture times to get file times: with an anchor of 1250, a sample taken at
  // 1283 goes to 33 ms.
  const std::uint64_t anchor = first->timestamp_ms;
  const int width = first->sample.width(), height = first->sample.height();
  say(fmt::format("📐 First sample buffer: {}x{} — encoder anchor at {}ms\n", width, height, anchor));

  auto created = create_video_encoder(output_path, static_cast<std::uint64_t>(width),
                                      static_cast<std::uint64_t>(height), fps, "srgb", api);
  if (!created) {
    warn(fmt::format("❌ Failed to create encoder: {}\n", created.error()));
    end_without_file(*progress, created.error());
    return;
  }
  AvFoundationEncoder encoder = std::move(*created);
  // Named after the encoder's creation, so that the codec's own threads keep the process's name.
  pthread_setname_np(pthread_self(), "fw-screen-enc");
  say(fmt::format("✅ Encoder created (zero-copy IOSurface path): {}x{} @ {}fps\n", width, height, fps));
  {
    std::lock_guard lock(progress->mutex);
    progress->first_frame_ms = anchor;
    progress->last_frame_ms = anchor;
    progress->frames_encoded = 0;
  }
  say(fmt::format("🎬 First video frame at {}ms\n", anchor));

  std::uint64_t encoded = 0;
  auto first_append = encode_capture_sample(encoder, first->sample.get(), 0);
  if (!first_append) {
    warn(fmt::format("❌ Failed to encode first frame: {}\n", first_append.error()));
    const auto cause = encoder_failure(encoder);
    // The encoder's destructor destroys the handle without finishing.
    end_without_file(*progress, cause ? fmt::format("{}: {}", first_append.error(), *cause) : first_append.error());
    return;
  }
  // A busy writer is no failure here: the run goes on with nothing encoded, and the first sample
  // is still held for a later repeat.
  if (*first_append == AppendResult::appended) {
    encoded = 1;
    std::lock_guard lock(progress->mutex);
    progress->frames_encoded = 1;
  } else {
    warn("⚠️ ENCODER: writer not ready for first frame\n");
  }
  // Repeats and padding append this sample again, so its reference has to outlive the first
  // append.
  SampleHandle held = std::move(first->sample);

  std::uint64_t received = 1, skipped = 0, consecutive_errors = 0, interval_frames = 0, not_ready = 0;
  // File time of the newest appended frame; later appends must be strictly greater. last_raw is
  // the same moment in capture time, so last_raw - anchor equals last_ts throughout the loop.
  std::int64_t last_ts = 0;
  std::uint64_t last_raw = anchor;
  auto timer = std::chrono::steady_clock::now();

  // A still screen delivers no samples, and without frames there are no key frames, so a fragmented
  // file would hold nothing playable until the stop. After a quiet spell the held frame is repeated at
  // the frame rate, which keeps fragments (and so a crash-safe file) coming about once a second.
  const auto repeat_interval = std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(fps, 1));
  constexpr auto kQuietBeforeRepeat = std::chrono::milliseconds(250);
  auto last_arrival = std::chrono::steady_clock::now();
  // Belongs with last_arrival: the same sample on the capture clock and on the steady clock.
  // Repeat times are worked out from the pair, so both must be updated together.
  std::uint64_t last_arrival_raw = anchor;
  std::chrono::microseconds wait = kQuietBeforeRepeat;

  while (true) {
    bool quiet = false;
    std::optional<CapturedVideoSample> item = receiver.recv_for(wait, quiet);
    // No item means one of two things: quiet is set when the wait ran out, and unset when the
    // channel is closed.
    if (!item && !quiet) break;
    if (!item) {
      // Further repeats follow at the frame interval, 1000000 / 30 = 33333 µs at 30 fps, until a
      // sample arrives and restores the 250 ms.
      wait = repeat_interval;
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               last_arrival);
      // Uses the time really elapsed, so late wake-ups do not add up. With anchor 1000, the last
      // arrival at 1400 and 250 ms of silence, the repeat goes to 400 + 250 = 650.
      const std::int64_t repeat_ts =
          static_cast<std::int64_t>(last_arrival_raw) - static_cast<std::int64_t>(anchor) + since.count();
      // Skipped samples update the arrival pair too, so one with an old timestamp can put the
      // repeat behind last_ts.
      if (repeat_ts <= last_ts) continue;
      auto repeated = encode_capture_sample(encoder, held.get(), repeat_ts);
      if (repeated && *repeated == AppendResult::appended) {
        ++encoded;
        last_ts = repeat_ts;
        last_raw = anchor + static_cast<std::uint64_t>(repeat_ts);
        std::lock_guard lock(progress->mutex);
        progress->last_frame_ms = last_raw;
        progress->frames_encoded = encoded;
      }
      continue;
    }
    wait = kQuietBeforeRepeat;
    last_arrival = std::chrono::steady_clock::now();
    last_arrival_raw = item->timestamp_ms;
    ++received;
    // Signed on purpose: a sample at 1100 with anchor 1250 gives -150 and is skipped below, where
    // unsigned arithmetic would wrap to a huge time.
    const std::int64_t file_ts = static_cast<std::int64_t>(item->timestamp_ms) - static_cast<std::int64_t>(anchor);
    if (file_ts <= last_ts) {
      ++skipped;
      continue;
    }
    auto appended = encode_capture_sample(encoder, item->sample.get(), file_ts);
    if (appended && *appended == AppendResult::appended) {
      ++encoded;
      last_ts = file_ts;
      // Only an appended sample becomes the held one, so repeats and padding show the last
      // captured picture that is in the file.
      held = std::move(item->sample);
      consecutive_errors = 0;
      {
        std::lock_guard lock(progress->mutex);
        progress->last_frame_ms = item->timestamp_ms;
        progress->frames_encoded = encoded;
      }
      ++interval_frames;
      last_raw = item->timestamp_ms;
    } else if (appended) {
      // Lost because the writer was busy. This neither adds to the run of errors nor ends it; only
      // a successful append resets that count.
      ++skipped;
      ++not_ready;
    } else {
      ++consecutive_errors;
      ++skipped;
      note_failure(*progress, encoder, appended.error());
      if (consecutive_errors < 6)
        warn(fmt::format("⚠️ ENCODER: append failed at {}ms (frame {}): {}\n", file_ts, received, appended.error()));
      // Leaves only the loop: what was written before is still finished below.
      if (consecutive_errors >= 30) {
        warn(fmt::format("❌ Encoder dead after {} consecutive errors, stopping\n", consecutive_errors));
        break;
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - timer;
    // Reached only by samples that were offered to the writer, so the interval can be much longer
    // than 2 s on a still screen; hence the division by the measured time. Repeats are not in
    // interval_frames.
    if (elapsed >= std::chrono::seconds(2)) {
      const double seconds = std::chrono::duration<double>(elapsed).count();
      say(fmt::format("   🎬 ENCODER: {} encoded ({:.1f} fps), {} received, {} skipped, last_ts={}ms\n", encoded,
                      static_cast<double>(interval_frames) / seconds, received, skipped, last_ts));
      timer = std::chrono::steady_clock::now();
      interval_frames = 0;
    }
  }
  // Stop taking samples now: the capture side sees a closed channel instead of a stalled one.
  const std::uint64_t evicted = receiver.evicted();
  receiver.reset();
  say(fmt::format("🏁 Encoder thread: channel closed after {} samples, encoded {}, skipped {}\n", received, encoded,
                  skipped));
  // Counts only frames lost to slowness: 3 pushed out and 1 refused by a busy writer give 4.
  // Samples skipped for their time or an error are left out.
  const std::uint64_t dropped = evicted + not_ready;
  if (dropped > 0)
    warn(fmt::format("⚠️ Encoder fell behind: {} frames dropped ({} pushed out of the queue, {} the writer was not "
                     "ready for)\n",
                     dropped, evicted, not_ready));
  {
    std::lock_guard lock(progress->mutex);
    progress->frames_dropped = dropped;
  }

  // Without a stop time the target stays at the last frame, target_ts equals last_ts and nothing
  // is padded. The stop time is read only here, so it has to be set before the loop ends.
  std::uint64_t target = last_raw;
  {
    std::lock_guard lock(progress->mutex);
    if (progress->stop_ms) target = *progress->stop_ms;
  }
  const std::int64_t target_ts = static_cast<std::int64_t>(target) - static_cast<std::int64_t>(anchor);
  if (target_ts > last_ts) {
    auto padded = encode_capture_sample(encoder, held.get(), target_ts);
    if (padded && *padded == AppendResult::appended) {
      ++encoded;
      last_raw = target;
      say(fmt::format("🧷 Padded final static frame at {}ms (normalized {}ms)\n", target, target_ts));
    } else if (padded) {
      warn("⚠️ ENCODER: writer not ready for final padding frame\n");
    } else {
      warn(fmt::format("⚠️ Failed to encode final padding frame: {}\n", padded.error()));
      note_failure(*progress, encoder, padded.error());
    }
  }
  {
    std::lock_guard lock(progress->mutex);
    progress->last_frame_ms = last_raw;
    progress->frames_encoded = encoded;
  }
  // The finish takes the encoder over, so the writer's own cause has to come back through this
  // argument.
  std::string cause;
  auto finished = finish_video_encoder(std::move(encoder), &cause);
  {
    std::lock_guard lock(progress->mutex);
    progress->finalized = finished.has_value();
    // An earlier append error stays, so progress can hold an error and still be finalized.
    if (!finished && !progress->error)
      progress->error = cause.empty() ? finished.error() : fmt::format("{}: {}", finished.error(), cause);
  }
  if (!finished)
    warn(fmt::format("❌ Failed to finalize video: {}\n", finished.error()));
  else
    say("✅ Encoder thread: video finalized\n");
}

}  // namespace fw::encoder
