/*
 * Carries one output frame from the page to the encoder in a fixed order: stop checks, frame
 * request, ready signal, verified capture, request for the next frame, hand-off. The ready value
 * of the window's worker is shared with the page, so it is reset before each request made here.
 * `next_dispatched` in the result has to reach the following step as `dispatched`, or that step
 * asks for its frame again. Encoding is not awaited; the caller gets the receiver for the
 * encoder's answer.
 */
#include "export/render_frame_capture.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "export/composition_session.h"
#include "export/readiness_probe.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;
using Clock = std::chrono::steady_clock;

constexpr auto kFreshTimeout = 15000ms;
constexpr auto kFrameTimeout = 12000ms;
constexpr auto kWarmTimeout = 7000ms;
constexpr auto kReadyPoll = 1ms;
constexpr std::uint32_t kFreshSnapshotMs = 250;
// These count the captures after the initial one, so a first frame gets up to 120 tries and a
// later one up to 18.
constexpr int kFreshRecaptures = 119;
constexpr int kFrameRecaptures = 17;

double ms_between(Clock::time_point from, Clock::time_point to) {
  const double ms = std::chrono::duration<double, std::milli>(to - from).count();
  return std::isfinite(ms) && ms > 0 ? ms : 0;
}

std::string next_frame_script(std::uint64_t frame) {
  return fmt::format("if (window.__FRAMEWELL_SET_FRAME) {{ window.__FRAMEWELL_SET_FRAME({}); }}", frame);
}

}  // namespace

std::int64_t render_output_time_ms(std::uint64_t index, std::uint32_t fps) {
  const double ms = static_cast<double>(index) / std::max<std::uint32_t>(fps, 1) * 1000.0;
  if (std::isnan(ms)) return 0;
  // The literal rounds to 2^63, the first double that no longer fits; casting it or anything
  // larger would be undefined. An ordinary case: index 100 at 30 fps gives 3333.33 and returns
  // 3333.
  if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

std::expected<CapturedFrame, std::string> render_frame_capture(const FrameCaptureContext& context,
                                                               const FrameCaptureStep& step) {
  const RenderWindowContext& windows = *context.windows;
  RenderWindowHost& host = *windows.host;
  const std::string& label = step.window.label;

  // 1–2: stopped or superseded.
  if (render_cancel_requested()) {
    // Both stop checks release the window themselves, so the caller must not go on using it after
    // these two errors.
    release_render_window(host, step.window, true);
    return Failure("Render cancelled");
  }
  if (!is_current_render_session(step.session)) {
    release_render_window(host, step.window, true);
    return Failure("Render superseded");
  }

  // 3–5: the page asked for s(i).
  const Clock::time_point frame_start = host.now();
  // Relative to the segment's start: index 90 at 30 fps lies at 3000 ms, and with an origin of
  // 3000 it is stamped 0.
  const std::int64_t time_ms = render_output_time_ms(step.index, step.fps) - step.time_origin_ms;
  const std::uint32_t worker = step.window.worker;
  auto source_of = [&step](std::uint64_t k) {
    return render_source_frame(k, step.fps, step.source_fps, step.source_start, step.source_count);
  };
  const std::uint64_t source = source_of(step.index);
  // The reset comes before the script, so that a signal left from an earlier frame cannot end the
  // wait. For a frame already dispatched it must be skipped, because the page may have signalled
  // already and that signal would be lost.
  if (!step.dispatched) {
    exchange_render_ready_frame(kNoReadyFrame, worker);
    if (auto set = host.evaluate(label, set_frame_script(source)); !set) {
      return Failure(fmt::format("Failed to set render frame {}: {}", step.index, set.error()));
    }
  }
  FrameTimings timings;
  timings.eval = ms_between(frame_start, host.now());

  // 6–8: the ready signal, and for the first frame two more passes.
  const Clock::time_point wait_start = host.now();
  const bool first = step.fresh_window || step.index == 0;
  const auto expected = static_cast<std::uint32_t>(source);
  if (auto ready = wait_for_render_window(windows, step.window, fmt::format("frame {} to render", step.index),
                                          step.session, expected, first ? kFreshTimeout : kFrameTimeout, kReadyPoll,
                                          step.debug);
      !ready) {
    return Failure(ready.error());
  }
  timings.render_wait = ms_between(wait_start, host.now());
  // Output frame 0 is requested three times in all, each pass with its own reset and wait. A
  // rebuilt window at a later index gets the longer timeout but not these passes. Their time
  // appears only in `frame_total`, as `render_wait` is already taken and the snapshot clock has
  // not started.
  if (step.index == 0) {
    for (int pass = 2; pass <= 3; ++pass) {
      exchange_render_ready_frame(kNoReadyFrame, worker);
      if (auto set = host.evaluate(label, set_frame_script(source)); !set) {
        return Failure(fmt::format("Failed to warm render frame 0 pass {}: {}", pass, set.error()));
      }
      if (auto ready = wait_for_render_window(windows, step.window, fmt::format("first-frame warm-up pass {}", pass),
                                              step.session, expected, kWarmTimeout, kReadyPoll, step.debug);
          !ready) {
        return Failure(ready.error());
      }
    }
  }

  // 9–13: the capture whose band names s(i).
  const Clock::time_point snapshot_start = host.now();
  auto native = host.native_window(label);
  if (!native) return Failure(fmt::format("Failed to get NSWindow: {}", native.error()));
  RenderStreamCapture& capture = *context.capture;
  // The window is captured with the readiness band's rows in addition to the picture's, hence the
  // larger buffer at four bytes per pixel.
  const std::uint32_t rows = step.height + step.probe_rows;
  auto snapshot_failed = [&step](const std::string& cause) {
    return Failure(fmt::format("Frame {} snapshot failed: {}", step.index, cause));
  };
  // Captures go into the window's recycled buffers; a mismatching one is reused for the next try.
  const std::size_t capture_bytes = std::size_t{step.width} * rows * 4;
  auto buffer = [&step, capture_bytes]() {
    return step.recycler ? step.recycler->take(capture_bytes) : std::vector<std::uint8_t>();
  };
  StreamFrame shot = std::unexpected(std::string());
  if (first && capture.frame_counter(*native) == 0) {
    // The window's stream starts with this capture: its first frame is composed after the ready
    // signal, so it is taken at once rather than after a wait for a newer one.
    shot = capture.snapshot_after(*native, 0, step.width, rows, buffer());
  } else if (first) {
    shot = capture.snapshot(*native, step.width, rows, kFreshSnapshotMs, buffer());
  } else if (const std::uint64_t counter = capture.frame_counter(*native); counter != 0) {
    // Passing the counter read just now asks for a frame newer than those the stream had already
    // counted.
    shot = capture.snapshot_after(*native, counter, step.width, rows, buffer());
  } else {
    shot = capture.snapshot(*native, step.width, rows, kFreshSnapshotMs, buffer());
  }
  if (!shot) return snapshot_failed(shot.error());
  // `picture` only decides whether the capture is accepted; the pixels sent to the encoder come
  // from `shot` itself.
  auto picture = crop_readiness_probe(*shot, step.width, step.height, step.probe_rows, source);
  // Only a band mismatch leads to another try; a capture that fails outright ends the step at
  // once. Each try moves the rejected buffer into the next capture, so `shot` must be assigned
  // again before it is read.
  for (int again = first ? kFreshRecaptures : kFrameRecaptures; !picture && again > 0; --again) {
    const std::uint64_t counter = capture.frame_counter(*native);
    StreamFrame retaken = capture.snapshot_after(*native, counter, step.width, rows, std::move(*shot));
    if (!retaken) return snapshot_failed(retaken.error());
    shot = std::move(retaken);
    picture = crop_readiness_probe(*shot, step.width, step.height, step.probe_rows, source);
  }
  if (!picture) return snapshot_failed(picture.error());
  timings.snapshot = ms_between(snapshot_start, host.now());

  // 14: the page starts on the next frame while this one travels to the encoder.
  bool next_dispatched = false;
  // This must follow the accepted capture, since the page may change its picture as soon as it is
  // asked. It also precedes the hand-off, so a failure here leaves the current frame unsent and a
  // retry cannot send it twice. With 100 frames, index 98 requests 99 and index 99 requests
  // nothing.
  if (step.index + 1 < step.frame_count) {
    exchange_render_ready_frame(kNoReadyFrame, worker);
    if (auto set = host.evaluate(label, next_frame_script(source_of(step.index + 1))); !set) {
      return Failure(fmt::format("Failed to pre-dispatch frame {}: {}", step.index + 1, set.error()));
    }
    next_dispatched = true;
  }

  // 15: the hand-off, the pixels moved into the message.
  auto sender = step.sender ? std::expected<encoder::EncoderCommandSender, std::string>(*step.sender)
                            : clone_composition_encoder_sender();
  if (!sender) return Failure(sender.error());
  auto [reply, answer] = encoder::make_oneshot<encoder::Ack>();
  // A negative time is clamped to 0 first, because the unsigned cast would turn it into a huge
  // timestamp. The recycler travels with the pixels so that their buffer can be given back.
  encoder::BgraFrame frame{static_cast<std::uint64_t>(std::max<std::int64_t>(time_ms, 0)), std::move(*shot),
                           std::move(reply), step.recycler};
  // A true result means the command was not sent.
  if (encoder::send_encoder_command(*sender, std::move(frame))) return Failure("Failed to send frame to encoder");

  // 16–17.
  const Clock::time_point end = host.now();
  // Covers the pre-dispatch and the hand-off, not the encoding: 23 ms since the snapshot began, 20
  // of them capturing, leaves 3.
  timings.enc_dispatch = ms_between(snapshot_start, end) - timings.snapshot;
  timings.frame_total = ms_between(frame_start, end);
  return CapturedFrame{timings, std::move(answer), next_dispatched};
}

}  // namespace fw::exports
