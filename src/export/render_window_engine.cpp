#include "export/render_window_engine.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_failure.h"
#include "export/composition_session.h"
#include "export/render_encoder_end.h"
#include "export/render_frame_capture.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kVariant = "native-quality";
constexpr const char* kPausedText = "Render paused: screen is locked";
constexpr auto kPerfReportPause = 250ms;
constexpr auto kAudioPoll = 10ms;

// The export activity from the engine's start to every way out.
class ActivityHold {
 public:
  explicit ActivityHold(const RenderEngineContext& context) : end_(context.end_export_activity) {
    if (context.begin_export_activity) token_ = context.begin_export_activity();
  }
  ~ActivityHold() {
    if (end_ && token_) end_(token_);
  }
  ActivityHold(const ActivityHold&) = delete;
  ActivityHold& operator=(const ActivityHold&) = delete;

 private:
  std::function<void(void*)> end_;
  void* token_ = nullptr;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  const double ms = std::chrono::duration<double, std::milli>(to - from).count();
  return std::isfinite(ms) && ms > 0 ? ms : 0;
}

// Writes the record while `session` is the current export.
void update_progress_for(std::uint64_t session, const std::function<void(BrowserRenderProgress&)>& change) {
  update_render_progress([&](BrowserRenderProgress& p) {
    if (is_current_render_session(session)) change(p);
  });
}

// Stops the window's capture stream; a window that cannot be found has none to stop.
void teardown_capture(RenderWindowHost& host, const RenderWindow& window) {
  if (auto native = host.native_window(window.label); native && *native == window.native) host.teardown_stream(*native);
}

struct TimingSums {
  FrameTimings sum;
  std::uint64_t frames = 0;

  void add(const FrameTimings& t) {
    sum.eval += t.eval;
    sum.render_wait += t.render_wait;
    sum.snapshot += t.snapshot;
    sum.enc_dispatch += t.enc_dispatch;
    sum.frame_total += t.frame_total;
    ++frames;
  }
  FrameTimings average() const {
    const double n = static_cast<double>(frames == 0 ? 1 : frames);
    return {sum.eval / n, sum.render_wait / n, sum.snapshot / n, sum.enc_dispatch / n, sum.frame_total / n};
  }
};

std::uint32_t to_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// One run of the engine: the job, its surroundings and the state the frame loop carries.
class EngineRun {
 public:
  EngineRun(const BrowserRenderJob& job, const RenderEngineContext& context)
      : job_(job), context_(context), host_(*context.windows.host), frames_(job.duration_frames) {}

  std::expected<void, std::string> run() {
    say(fmt::format("🚀 Creating WKWebView snapshot render window ({})...\n", kVariant));
    started_ = host_.now();
    settings_ = read_render_engine_settings(context_.environment);
    if (settings_.debug) {
      say("🔍 Render debug mode enabled (window will be visible)\n");
      if (settings_.devtools) say("🛠️ Render devtools enabled\n");
    } else {
      say("🫥 True headless mode enabled (WKWebView snapshots)\n");
    }
    exchange_render_ready_frame(kNoReadyFrame);
    set_render_audio_complete(!job_.has_audio);
    // The engine's own sender: whatever happens to the slot, the export can still end its thread.
    if (auto own = clone_composition_encoder_sender()) own_.emplace(std::move(*own));

    auto window = retry_render_window(context_.windows, window_request(0));
    if (!window) return end_with(window.error());
    window_ = *window;
    update_progress_for(job_.session, [](BrowserRenderProgress& p) { p.stage = "rendering"; });
    say(fmt::format("📸 Rendering {} frames at {}x{} (source frame {}..{} @ {}fps)\n", frames_, job_.width,
                    job_.height, job_.source_start_frame, job_.source_frame_count, job_.source_fps));

    if (auto looped = frame_loop(); !looped) return end_with(looped.error());
    return finish();
  }

 private:
  RenderWindowRequest window_request(std::uint64_t resume) const {
    RenderWindowRequest request;
    request.resume_frame = resume;
    request.rewind = settings_.rewind;
    request.session = job_.session;
    request.viewport_width = job_.viewport_width;
    request.viewport_height = job_.viewport_height;
    request.probe_rows = job_.probe_rows_logical;
    request.fps = job_.fps;
    request.source_fps = job_.source_fps;
    request.source_start = job_.source_start_frame;
    request.source_count = job_.source_frame_count;
    request.debug = settings_.debug;
    return request;
  }

  std::uint64_t clamp_frame(std::uint64_t index) const { return frames_ == 0 ? 0 : std::min(index, frames_ - 1); }

  // Every way out but success: the encoder thread ended as the state of the export says.
  std::expected<void, std::string> end_with(std::string text) {
    pending_.reset();
    const RenderEncoderEnd end = render_cancel_requested()                   ? RenderEncoderEnd::Cancelled
                                 : !is_current_render_session(job_.session) ? RenderEncoderEnd::Superseded
                                                                             : RenderEncoderEnd::Failed;
    end_render_encoder(end, job_.session, own_, job_.output_path, context_.encoder_reply_limit);
    return Failure(std::move(text));
  }

  // "Render cancelled" or "Render superseded" once this export no longer owns the render.
  std::optional<std::string> ended_elsewhere() const {
    if (render_cancel_requested()) return "Render cancelled";
    if (!is_current_render_session(job_.session)) return "Render superseded";
    return std::nullopt;
  }

  void release_window() {
    teardown_capture(host_, window_);
    (void)host_.destroy_window(window_.label, window_.native);
  }

  std::expected<void, std::string> frame_loop() {
    const FrameCaptureContext capture{&context_.windows, context_.capture};
    for (;;) {
      if (index_ >= frames_) return {};
      if (render_cancel_requested()) {
        say(fmt::format("🛑 Browser render cancelled at frame {}\n", index_));
        release_window();
        update_render_progress([](BrowserRenderProgress& p) {
          p.active = false;
          p.stage = "error";
          p.error = "Cancelled by user";
        });
        return Failure("Render cancelled");
      }
      if (!is_current_render_session(job_.session)) {
        say(fmt::format("🛑 Browser render superseded by a new session at frame {}\n", index_));
        release_window();
        return Failure("Render superseded");
      }
      if (auto failed = render_failure(job_.session)) {
        say(fmt::format("🛑 Browser render failed at frame {}: {}\n", index_, *failed));
        release_window();
        return Failure(*failed);
      }
      if (pending_) {
        encoder::OneShotReceiver<encoder::Ack> reply = std::move(*pending_);
        pending_.reset();
        const std::uint64_t frame = index_ - 1;
        const std::optional<encoder::Ack> answer = await_frame_reply(reply, context_.encoder_reply_limit);
        if (!answer || !*answer) {
          const std::string text = !answer ? fmt::format("Failed to receive response for frame {}", frame)
                                           : fmt::format("Frame {} encoding failed: {}", frame, answer->error());
          if (auto stop = handle_failure(frame, text)) return Failure(*stop);
          continue;
        }
        clear_retry_tracking();
      }
      if (context_.windows.screen_locked()) {
        if (auto stop = handle_failure(clamp_frame(index_), kPausedText)) return Failure(*stop);
        continue;
      }
      auto captured = render_frame_capture(capture, step());
      if (!captured) {
        if (auto stop = handle_failure(clamp_frame(index_), captured.error())) return Failure(*stop);
        continue;
      }
      dispatched_ = captured->next_dispatched;
      fresh_window_ = false;
      sums_.add(captured->timings);
      if (index_ == 0) say("✅ First frame captured successfully\n");
      const std::uint64_t done = index_ + 1;
      update_progress_for(job_.session, [done](BrowserRenderProgress& p) { p.current_frame = to_u32(done); });
      if (done % 30 == 0) {
        const FrameTimings a = sums_.average();
        say(fmt::format("📹 Captured {}/{} frames\n", done, frames_));
        say(fmt::format("   ⏱️ avg/frame ms | eval:{:.1f} renderWait:{:.1f} snapshot:{:.1f} encDispatch:{:.1f} "
                        "frameTotal:{:.1f}\n",
                        a.eval, a.render_wait, a.snapshot, a.enc_dispatch, a.frame_total));
      }
      if (done == frames_) {
        const std::optional<encoder::Ack> answer = await_frame_reply(captured->reply, context_.encoder_reply_limit);
        if (!answer || !*answer) {
          const std::string text = !answer ? std::string("Failed to receive response for final frame")
                                           : fmt::format("Final frame encoding failed: {}", answer->error());
          if (auto stop = handle_failure(clamp_frame(index_), text)) return Failure(*stop);
          continue;
        }
        clear_retry_tracking();
      } else {
        pending_.emplace(std::move(captured->reply));
      }
      index_ = done;
    }
  }

  FrameCaptureStep step() const {
    FrameCaptureStep s;
    s.index = index_;
    s.frame_count = frames_;
    s.fps = job_.fps;
    s.source_fps = job_.source_fps;
    s.source_start = job_.source_start_frame;
    s.source_count = job_.source_frame_count;
    s.width = job_.width;
    s.height = job_.height;
    s.probe_rows = job_.probe_rows_encoded;
    s.session = job_.session;
    s.window = window_;
    s.dispatched = dispatched_;
    s.fresh_window = fresh_window_;
    s.debug = settings_.debug;
    return s;
  }

  void clear_retry_tracking() {
    failing_frame_.reset();
    attempts_ = 0;
  }

  // A failure at frame `frame`: none when the loop goes on (in a new window from `frame`), otherwise
  // the error that ends the export.
  std::optional<std::string> handle_failure(std::uint64_t frame, const std::string& text) {
    if (text == "Render superseded" || text == "Render cancelled") return text;
    // A page that ended is not brought back by another window: no retry.
    if (auto failed = render_failure(job_.session)) {
      release_window();
      return failed;
    }
    // A newer export may have closed this one's window under it: its failure is the supersede's.
    if (auto ended = ended_elsewhere()) {
      release_window();
      return ended;
    }
    bool paused = text == kPausedText;
    if (!paused && context_.windows.session_locked_now()) paused = true;
    if (paused) {
      say(fmt::format("[render] Pausing locked capture at output frame {}\n", frame));
    } else {
      if (failing_frame_ == frame) {
        ++attempts_;
      } else {
        failing_frame_ = frame;
        attempts_ = 1;
      }
      if (attempts_ > settings_.retries) {
        (void)host_.destroy_window(window_.label, window_.native);
        const std::string suffix = context_.disk_space_suffix ? context_.disk_space_suffix() : std::string();
        return fmt::format("Frame {} failed after {} retry attempt(s): {}{}", frame, settings_.retries, text, suffix);
      }
      say(fmt::format("⚠️ Frame {} failed: {}. Rewinding {} frame(s) and retrying ({}/{})...\n", frame, text,
                      settings_.rewind, attempts_, settings_.retries));
    }
    teardown_capture(host_, window_);
    if (auto closed = close_own_render_window(context_.windows, job_.session, "native-quality frame retry"); !closed) {
      if (ended_elsewhere()) release_window();
      return closed.error();
    }
    update_progress_for(job_.session, [frame](BrowserRenderProgress& p) {
      p.stage = "rendering";
      p.current_frame = to_u32(frame);
      p.error.reset();
    });
    auto again = retry_render_window(context_.windows, window_request(frame));
    if (!again) return again.error();
    window_ = *again;
    index_ = frame;
    dispatched_ = false;
    fresh_window_ = true;
    return std::nullopt;
  }

  std::expected<void, std::string> finish() {
    (void)host_.evaluate(window_.label, "window.__FRAMEWELL_REPORT_PERF && window.__FRAMEWELL_REPORT_PERF();");
    host_.sleep(kPerfReportPause);
    teardown_capture(host_, window_);
    if (auto closed = close_own_render_window(context_.windows, job_.session, "native-quality completion"); !closed) {
      if (ended_elsewhere()) release_window();
      return end_with(closed.error());
    }
    if (job_.has_audio) {
      say("🎵 Waiting for audio render to complete...\n");
      const std::uint64_t limit = render_audio_wait_limit_ms(frames_, job_.fps);
      for (std::uint64_t waited = 0;;) {
        if (render_cancel_requested() || !is_current_render_session(job_.session)) return end_with("Render cancelled");
        // The page that streams the audio is gone: the file would have none.
        if (auto failed = render_failure(job_.session)) return end_with(*failed);
        if (render_audio_complete()) break;
        if (waited < limit) {
          host_.sleep(kAudioPoll);
          waited += static_cast<std::uint64_t>(kAudioPoll.count());
          continue;
        }
        say(fmt::format("⚠️ Timed out waiting for audio render completion after {}ms. Finalizing anyway.\n", waited));
        break;
      }
    }
    if (auto failed = render_failure(job_.session)) return end_with(*failed);
    say("✅ All frames captured, finishing encode...\n");
    update_progress_for(job_.session, [](BrowserRenderProgress& p) { p.stage = "encoding"; });

    std::optional<encoder::EncoderCommandSender> sender;
    {
      std::lock_guard start(export_start_lock());
      if (!is_current_render_session(job_.session)) {
        // Superseded after the last check: the slot is the newer export's.
      } else if (auto taken = take_composition_encoder_sender()) {
        sender.emplace(std::move(*taken));
      }
    }
    if (!is_current_render_session(job_.session) && !sender) return end_with("Render superseded");
    if (!sender) return end_with("Encoder not initialized");
    const Clock::time_point finish_start = host_.now();
    auto [reply, answer] = encoder::make_oneshot<std::expected<std::string, std::string>>();
    const bool sent = !encoder::send_encoder_command(*sender, encoder::Finish{std::move(reply)});
    sender.reset();
    own_.reset();
    if (!sent) return end_with("Failed to send finish command to encoder");
    auto finished = answer.wait(context_.encoder_reply_limit);
    if (!finished) return end_with("Failed to receive response from encoder");
    if (!*finished) return end_with(finished->error());
    const double finish_ms = ms_between(finish_start, host_.now());
    say("✅ Browser rendering completed successfully\n");

    if (sums_.frames > 0) {
      const FrameTimings a = sums_.average();
      NativeRenderMetrics metrics;
      metrics.session = job_.session;
      metrics.renderer_variant = kVariant;
      metrics.width = job_.width;
      metrics.height = job_.height;
      metrics.frames = job_.duration_frames;
      metrics.fps = job_.fps;
      metrics.samples = to_u32(sums_.frames);
      metrics.elapsed_ms = ms_between(started_, host_.now());
      metrics.encoder_finish_ms = finish_ms;
      metrics.eval_ms_per_frame = a.eval;
      metrics.render_wait_ms_per_frame = a.render_wait;
      metrics.snapshot_ms_per_frame = a.snapshot;
      metrics.encode_dispatch_ms_per_frame = a.enc_dispatch;
      metrics.frame_total_ms_per_frame = a.frame_total;
      set_last_native_render_metrics(std::move(metrics));
      say(fmt::format("📊 Render perf summary ({} frames): eval {:.1f}ms, renderWait {:.1f}ms, snapshot {:.1f}ms, "
                      "encDispatch {:.1f}ms, frameTotal {:.1f}ms\n",
                      sums_.frames, a.eval, a.render_wait, a.snapshot, a.enc_dispatch, a.frame_total));
    }
    const std::uint32_t total = job_.duration_frames;
    update_progress_for(job_.session, [total](BrowserRenderProgress& p) {
      p.active = false;
      p.stage = "complete";
      p.current_frame = total;
      p.error.reset();
    });
    pending_.reset();
    return {};
  }

  const BrowserRenderJob& job_;
  const RenderEngineContext& context_;
  RenderWindowHost& host_;
  const std::uint64_t frames_;
  RenderEngineSettings settings_;
  Clock::time_point started_;
  std::optional<encoder::EncoderCommandSender> own_;
  RenderWindow window_;
  std::uint64_t index_ = 0;
  bool dispatched_ = false;
  bool fresh_window_ = true;
  std::optional<std::uint64_t> failing_frame_;
  std::uint64_t attempts_ = 0;
  std::optional<encoder::OneShotReceiver<encoder::Ack>> pending_;
  TimingSums sums_;
};

}  // namespace

std::uint64_t render_audio_wait_limit_ms(std::uint64_t frames, std::uint32_t fps) {
  const double ms = static_cast<double>(frames) / std::max<std::uint32_t>(fps, 1) * 2000.0;
  std::uint64_t scaled = 0;
  if (ms >= 18446744073709551616.0) {
    scaled = std::numeric_limits<std::uint64_t>::max();
  } else if (ms > 0) {
    scaled = static_cast<std::uint64_t>(ms);
  }
  return std::max<std::uint64_t>(30000, scaled);
}

std::string disk_space_suffix_text(const std::string& folder, std::uint64_t available) {
  return fmt::format(" Available disk space in {} is {:.1f} GB.", folder, static_cast<double>(available) / 1073741824.0);
}

std::expected<void, std::string> render_window_engine(const BrowserRenderJob& job, const RenderEngineContext& context) {
  ActivityHold activity(context);
  return EngineRun(job, context).run();
}

}  // namespace fw::exports
