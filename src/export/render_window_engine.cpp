#include "export/render_window_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/fault_injection.h"
#include "export/render_failure.h"
#include "export/composition_session.h"
#include "export/render_encoder_end.h"
#include "export/render_frame_capture.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/render_memory.h"
#include "export/render_shares.h"
#include "export/segment_join.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kVariant = "native-quality";
constexpr const char* kPausedText = "Render paused: screen is locked";
constexpr auto kPerfReportPause = 250ms;
constexpr auto kAudioPoll = 10ms;
constexpr auto kSlowWindowPause = 300ms;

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

// A parallel window: its first range of output frames and what all windows share. Each range it
// renders (its first, and any it takes over from a slower window) goes to a segment encoder of its own.
struct RenderWorker {
  std::uint32_t id = 1;  // 1 … kMaxRenderWorkers
  std::uint64_t begin = 0;
  RenderShares* shares = nullptr;
  std::atomic<bool>* stop = nullptr;                // raised when another window failed
  std::atomic<std::uint64_t>* completed = nullptr;  // frames captured by all windows
  std::atomic<std::uint32_t>* segments = nullptr;   // segment files named so far
  std::size_t share() const { return id - 1; }
};

// One segment file of a parallel export: output frames [begin, end) rendered by window `window`.
struct SegmentRecord {
  std::uint32_t window = 1;
  std::uint64_t begin = 0, end = 0;
  std::string path;
  TimingSums sums;
  double encoder_finish_ms = 0;
};

// The file of the export's segment `k` beside the output: ".<name>.part-<k>.mp4".
std::string segment_path(const std::string& output, std::uint32_t k) {
  const std::filesystem::path out(output);
  return (out.parent_path() / fmt::format(".{}.part-{}.mp4", out.filename().string(), k)).string();
}

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A window that stopped because another one failed; never the export's own error.
constexpr const char* kWorkerStopped = "Render window stopped: another window failed";
// The look for a page's end before a retry: 25 × 10 ms.
constexpr int kEndedPageLooks = 25;
constexpr std::chrono::milliseconds kEndedPageLook{10};

// One run of the engine: the job, its surroundings and the state the frame loop carries. Without a
// worker it is the whole export in the single window; with one, the frames of its segment in its
// own window and segment encoder, for parallel_render.
class EngineRun {
 public:
  EngineRun(const BrowserRenderJob& job, const RenderEngineContext& context, RenderWorker* worker = nullptr)
      : job_(job), context_(context), host_(*context.windows.host), worker_(worker),
        frames_(job.duration_frames), index_(worker ? worker->begin : 0) {}

  std::expected<void, std::string> run() {
    started_ = host_.now();
    settings_ = read_render_engine_settings(context_.environment);
    if (!worker_) {
      say(fmt::format("🚀 Creating WKWebView snapshot render window ({})...\n", kVariant));
      if (settings_.debug) {
        say("🔍 Render debug mode enabled (window will be visible)\n");
        if (settings_.devtools) say("🛠️ Render devtools enabled\n");
      } else {
        say("🫥 True headless mode enabled (WKWebView snapshots)\n");
      }
      set_render_audio_complete(!job_.has_audio);
      // The engine's own sender: whatever happens to the slot, the export can still end its thread.
      if (auto own = clone_composition_encoder_sender()) own_.emplace(std::move(*own));
    } else {
      open_segment(index_);
    }
    exchange_render_ready_frame(kNoReadyFrame, worker_id());

    // A segment's first window starts at its first frame: nothing before it is replayed.
    auto window = retry_render_window(context_.windows, window_request(index_, worker_ ? 0 : settings_.rewind));
    if (!window) return end_with(window.error());
    window_ = *window;
    if (!worker_) {
      update_progress_for(job_.session, [](BrowserRenderProgress& p) { p.stage = "rendering"; });
      say(fmt::format("📸 Rendering {} frames at {}x{} (source frame {}..{} @ {}fps)\n", frames_, job_.width,
                      job_.height, job_.source_start_frame, job_.source_frame_count, job_.source_fps));
    }

    if (auto looped = frame_loop(); !looped) return end_with(looped.error());
    return worker_ ? finish_worker() : finish();
  }

  const TimingSums& sums() const { return sums_; }
  const std::vector<SegmentRecord>& segments() const { return segments_; }

  // A parallel window's segment encoders, told to finish as each range ended: their answers (the
  // first error, if any).
  std::expected<void, std::string> await_finishes() {
    std::optional<std::string> error;
    for (std::size_t k = 0; k < finishes_.size(); ++k) {
      auto finished = finishes_[k].answer.wait(context_.encoder_reply_limit);
      segments_[k].encoder_finish_ms = ms_between(finishes_[k].sent, host_.now());
      if (error) continue;
      if (!finished) {
        error = "Failed to receive response from encoder";
      } else if (!*finished) {
        error = finished->error();
      }
    }
    finishes_.clear();
    if (error) return Failure(*error);
    return {};
  }

 private:
  std::uint32_t worker_id() const { return worker_ ? worker_->id : 0; }
  // The frame the range being rendered ends before.
  std::uint64_t range_end() const { return worker_ ? worker_->shares->end_of(worker_->share()) : frames_; }

  RenderWindowRequest window_request(std::uint64_t resume, std::uint64_t rewind) const {
    RenderWindowRequest request;
    request.worker = worker_id();
    request.resume_frame = resume;
    request.rewind = rewind;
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

  // Every way out but success: the encoder thread ended as the state of the export says (a segment's
  // is left to end without finishing its file, which parallel_render removes).
  std::expected<void, std::string> end_with(std::string text) {
    pending_.reset();
    if (worker_) {
      own_.reset();
      return Failure(std::move(text));
    }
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
      // A parallel window's range may have been cut short by a window that took its rest over.
      const bool more = worker_ ? worker_->shares->claim(worker_->share(), index_) : index_ < frames_;
      if (!more && !pending_) return {};
      if (worker_ && worker_->stop->load() && !render_cancel_requested() && is_current_render_session(job_.session)) {
        release_window();
        return Failure(kWorkerStopped);
      }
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
      if (!more) continue;
      if (context_.windows.screen_locked()) {
        if (auto stop = handle_failure(clamp_frame(index_), kPausedText)) return Failure(*stop);
        continue;
      }
      // Test rig: window 1 paints its first range at a quarter of its speed or slower, so that the
      // others take frames over however fast the machine is.
      if (worker_ && worker_->id == 1 && segments_.size() == 1 && fault::armed("render:slow-window")) {
        const auto slower = std::chrono::milliseconds(static_cast<std::int64_t>(3 * last_frame_ms_));
        host_.sleep(std::max<std::chrono::milliseconds>(kSlowWindowPause, slower));
      }
      auto captured = render_frame_capture(capture, step());
      if (!captured) {
        if (auto stop = handle_failure(clamp_frame(index_), captured.error())) return Failure(*stop);
        continue;
      }
      dispatched_ = captured->next_dispatched;
      fresh_window_ = false;
      sums_.add(captured->timings);
      segment_sums_.add(captured->timings);
      last_frame_ms_ = captured->timings.frame_total;
      if (index_ == 0) say("✅ First frame captured successfully\n");
      const std::uint64_t done = index_ + 1;
      const std::uint64_t shown = worker_ ? worker_->completed->fetch_add(1) + 1 : done;
      update_progress_for(job_.session, [shown](BrowserRenderProgress& p) { p.current_frame = to_u32(shown); });
      if (!worker_ && done % 30 == 0) {
        const FrameTimings a = sums_.average();
        say(fmt::format("📹 Captured {}/{} frames\n", done, frames_));
        say(fmt::format("   ⏱️ avg/frame ms | eval:{:.1f} renderWait:{:.1f} snapshot:{:.1f} encDispatch:{:.1f} "
                        "frameTotal:{:.1f}\n",
                        a.eval, a.render_wait, a.snapshot, a.enc_dispatch, a.frame_total));
      }
      if (done == range_end()) {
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
    s.frame_count = range_end();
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
    s.recycler = recycler_;
    if (worker_) {
      s.sender = &*own_;
      s.time_origin_ms = render_output_time_ms(segments_.back().begin, job_.fps);
    }
    return s;
  }

  void clear_retry_tracking() {
    failing_frame_.reset();
    attempts_ = 0;
  }

  // A failure at frame `frame`: none when the loop goes on (in a new window from `frame`), otherwise
  // the error that ends the export.
  std::optional<std::string> handle_failure(std::uint64_t frame, const std::string& text) {
    if (text == "Render superseded" || text == "Render cancelled" || text == kWorkerStopped) return text;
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
    // A page's end reaches the export from the main thread and may come just after the failed step
    // it caused: a short bounded look before a retry.
    if (!paused) {
      for (int look = 0; look < kEndedPageLooks; ++look) {
        host_.sleep(kEndedPageLook);
        if (auto failed = render_failure(job_.session)) {
          release_window();
          return failed;
        }
      }
    }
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
    if (auto closed =
            close_own_render_window(context_.windows, job_.session, "native-quality frame retry", window_.label);
        !closed) {
      if (ended_elsewhere()) release_window();
      return closed.error();
    }
    update_progress_for(job_.session, [this, frame](BrowserRenderProgress& p) {
      p.stage = "rendering";
      if (!worker_) p.current_frame = to_u32(frame);
      p.error.reset();
    });
    auto again = retry_render_window(context_.windows, window_request(frame, settings_.rewind));
    if (!again) return again.error();
    window_ = *again;
    index_ = frame;
    dispatched_ = false;
    fresh_window_ = true;
    return std::nullopt;
  }

  // Starts the segment encoder of the frames from `begin` on; it becomes the window's encoder.
  void open_segment(std::uint64_t begin) {
    SegmentRecord record;
    record.window = worker_->id;
    record.begin = record.end = begin;
    record.path = segment_path(job_.output_path, worker_->segments->fetch_add(1) + 1);
    remove_quietly(record.path);
    auto [sender, receiver] = encoder::new_encoder_command_channel();
    encoder::RenderEncoderSettings settings = job_.encoder;
    settings.output_path = record.path;
    settings.add_audio_track = false;
    // A share of the cores each, rounded up (at least 2; at most half the cores and 8, for memory):
    // encoder threads far beyond the cores over all windows cost CPU in contention and gained no
    // speed (six windows on 13 cores: 3 threads each took 8 % less CPU a frame than 6, and no longer).
    const std::uint32_t cores = usable_cores();
    const std::uint32_t windows = std::max<std::uint32_t>(1, job_.workers);
    settings.encoder_threads =
        std::clamp<std::uint32_t>((cores + windows - 1) / windows, 2, std::clamp<std::uint32_t>(cores / 2, 2, 8));
    // A window that ends first must not stop the streams the other windows are capturing from.
    settings.keeps_capture_streams = true;
    context_.launch_encoder(std::move(settings), std::move(receiver));
    own_.emplace(std::move(sender));
    segments_.push_back(std::move(record));
    segment_sums_ = {};
  }

  // The frames before `index_` are the segment's: its encoder finishes them while the window goes
  // on (await_finishes collects the answer).
  std::expected<void, std::string> close_segment() {
    SegmentRecord& record = segments_.back();
    record.end = index_;
    record.sums = segment_sums_;
    auto [reply, answer] = encoder::make_oneshot<std::expected<std::string, std::string>>();
    const bool sent = !encoder::send_encoder_command(*own_, encoder::Finish{std::move(reply)});
    own_.reset();
    pending_.reset();
    if (!sent) return Failure("Failed to send finish command to encoder");
    finishes_.push_back({std::move(answer), host_.now()});
    return {};
  }

  // A parallel window after its range: more frames taken over from the slowest window while any
  // rest is worth it, then its window closed (the first window's page reports its perf).
  std::expected<void, std::string> finish_worker() {
    for (;;) {
      if (auto closed = close_segment(); !closed) return end_with(closed.error());
      if (worker_->stop->load()) break;
      const std::optional<FrameRange> taken = worker_->shares->take_over(worker_->share());
      if (!taken) break;
      const std::size_t from = worker_->shares->taken_from(worker_->share()).value_or(0);
      say(fmt::format("🪟 Window {} takes over frames {}..{} from window {}\n", worker_->id, taken->begin,
                      taken->end - 1, from + 1));
      open_segment(taken->begin);
      index_ = taken->begin;
      dispatched_ = false;
      if (auto looped = frame_loop(); !looped) return end_with(looped.error());
    }
    if (worker_->id == 1) {
      (void)host_.evaluate(window_.label, "window.__FRAMEWELL_REPORT_PERF && window.__FRAMEWELL_REPORT_PERF();");
      host_.sleep(kPerfReportPause);
    }
    teardown_capture(host_, window_);
    if (auto closed =
            close_own_render_window(context_.windows, job_.session, "native-quality completion", window_.label);
        !closed) {
      if (ended_elsewhere()) release_window();
      return end_with(closed.error());
    }
    return {};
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
  RenderWorker* const worker_;
  const std::uint64_t frames_;
  RenderEngineSettings settings_;
  Clock::time_point started_;
  std::optional<encoder::EncoderCommandSender> own_;
  // The window's capture buffers, cycling between its captures and its encoder.
  std::shared_ptr<encoder::FrameRecycler> recycler_ = std::make_shared<encoder::FrameRecycler>();
  RenderWindow window_;
  std::uint64_t index_;
  bool dispatched_ = false;
  bool fresh_window_ = true;
  std::optional<std::uint64_t> failing_frame_;
  std::uint64_t attempts_ = 0;
  std::optional<encoder::OneShotReceiver<encoder::Ack>> pending_;
  TimingSums sums_;
  // A parallel window's segments, the current one last, and the finishes sent to their encoders.
  struct SentFinish {
    encoder::OneShotReceiver<std::expected<std::string, std::string>> answer;
    Clock::time_point sent;
  };
  std::vector<SegmentRecord> segments_;
  std::vector<SentFinish> finishes_;
  TimingSums segment_sums_;
  double last_frame_ms_ = 0;
};

// The shortest range a window takes over from another: a take-over costs a seek in the source and
// a new segment encoder, about what a few frames cost.
std::uint64_t min_taken_frames(std::uint32_t fps) { return std::max<std::uint64_t>(fps / 5, 4); }

// Two or more windows over frame ranges, each range with its own segment encoder, then the segments
// joined without re-encoding. A window that ran out takes over the back half of the longest rest.
// Any window's failure stops the others; a cancel, a supersede or a failure leaves no segment and no
// file at the output path.
std::expected<void, std::string> parallel_render(const BrowserRenderJob& job, const RenderEngineContext& context) {
  RenderWindowHost& host = *context.windows.host;
  const Clock::time_point started = host.now();
  const std::vector<RenderSegment> ranges = split_render_segments(job.duration_frames, job.workers, job.fps);
  say(fmt::format("🚀 Creating {} WKWebView snapshot render windows ({})...\n", ranges.size(), kVariant));
  std::vector<FrameRange> first_ranges;
  for (const RenderSegment& r : ranges) first_ranges.push_back({r.begin, r.end});
  RenderShares shares(first_ranges, min_taken_frames(job.fps));
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> completed{0};
  std::atomic<std::uint32_t> segment_count{0};
  std::vector<RenderWorker> workers(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    RenderWorker& w = workers[i];
    w.id = static_cast<std::uint32_t>(i + 1);
    w.begin = ranges[i].begin;
    w.shares = &shares;
    w.stop = &stop;
    w.completed = &completed;
    w.segments = &segment_count;
  }
  update_progress_for(job.session, [](BrowserRenderProgress& p) { p.stage = "rendering"; });
  say(fmt::format("📸 Rendering {} frames at {}x{} in {} windows (source frame {}..{} @ {}fps)\n", job.duration_frames,
                  job.width, job.height, workers.size(), job.source_start_frame, job.source_frame_count,
                  job.source_fps));

  std::vector<std::expected<void, std::string>> results(workers.size());
  std::vector<TimingSums> sums(workers.size());
  std::vector<SegmentRecord> segments;
  std::mutex segments_lock;
  const std::set<int> earlier_web_processes = web_process_ids();
  std::uint64_t largest_window = 0;
  {
    std::atomic<std::size_t> running{workers.size()};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      threads.emplace_back([&, i] {
        {
          EngineRun run(job, context, &workers[i]);
          results[i] = run.run();
          // Every segment encoder of this window has answered before its files are judged.
          auto finished = run.await_finishes();
          if (results[i] && !finished) results[i] = Failure(finished.error());
          sums[i] = run.sums();
          std::lock_guard lock(segments_lock);
          segments.insert(segments.end(), run.segments().begin(), run.segments().end());
        }  // an unfinished segment encoder discards its file here
        if (!results[i]) stop.store(true);
        running.fetch_sub(1);
      });
    }
    // Meanwhile the windows' web processes are measured: the next export sizes its count by them.
    while (running.load() > 0) {
      largest_window = std::max(largest_window, largest_new_web_process_bytes(earlier_web_processes));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (std::thread& t : threads) t.join();
  }
  if (largest_window > 0) {
    note_render_window_resident_bytes(largest_window);
    say(fmt::format("[render] Largest render window web process: {} MiB resident\n", largest_window >> 20));
  }
  // What finishing the export's encoder does in a single window, once for all windows.
  if (context.release_capture_streams) {
    context.release_capture_streams();
  } else {
    sck_cache_invalidate();
  }
  std::sort(segments.begin(), segments.end(),
            [](const SegmentRecord& a, const SegmentRecord& b) { return a.begin < b.begin; });
  // A segment that ended before its first frame holds none.
  std::erase_if(segments, [](const SegmentRecord& r) {
    if (r.end > r.begin) return false;
    remove_quietly(r.path);
    return true;
  });

  std::optional<std::string> failure;
  if (render_cancel_requested()) {
    failure = "Render cancelled";
  } else if (!is_current_render_session(job.session)) {
    failure = "Render superseded";
  } else {
    for (const auto& result : results) {
      if (!result && result.error() != kWorkerStopped) {
        failure = result.error();
        break;
      }
    }
  }
  auto remove_segments = [&segments] {
    for (const SegmentRecord& r : segments) remove_quietly(r.path);
  };
  if (failure) {
    remove_segments();
    if (*failure == "Render cancelled") {
      update_progress_for(job.session, [](BrowserRenderProgress& p) {
        p.active = false;
        p.stage = "error";
        p.error = "Cancelled by user";
      });
    }
    return Failure(*failure);
  }

  say(fmt::format("✅ All frames captured, joining {} segments...\n", segments.size()));
  update_progress_for(job.session, [](BrowserRenderProgress& p) { p.stage = "encoding"; });
  std::vector<std::string> paths;
  std::vector<std::int64_t> offsets;
  for (const SegmentRecord& r : segments) {
    paths.push_back(r.path);
    offsets.push_back(render_output_time_ms(r.begin, job.fps));
  }
  const Clock::time_point join_start = host.now();
  auto joined = context.join_segments ? context.join_segments(paths, offsets, job.output_path)
                                      : join_video_segments(paths, offsets, job.output_path);
  remove_segments();
  if (!joined) {
    remove_quietly(job.output_path);
    return Failure(joined.error());
  }
  if (!is_current_render_session(job.session) || render_cancel_requested()) {
    remove_quietly(job.output_path);
    return Failure(render_cancel_requested() ? "Render cancelled" : "Render superseded");
  }
  say("✅ Browser rendering completed successfully\n");

  TimingSums all;
  NativeRenderMetrics metrics;
  for (const TimingSums& window : sums) {
    all.sum.eval += window.sum.eval;
    all.sum.render_wait += window.sum.render_wait;
    all.sum.snapshot += window.sum.snapshot;
    all.sum.enc_dispatch += window.sum.enc_dispatch;
    all.sum.frame_total += window.sum.frame_total;
    all.frames += window.frames;
  }
  // A row per segment: the window that rendered it, its frames and its stage averages.
  for (const SegmentRecord& r : segments) {
    const FrameTimings a = r.sums.average();
    metrics.windows.push_back({r.window, r.begin, r.end - 1, to_u32(r.sums.frames), a.eval, a.render_wait, a.snapshot,
                               a.enc_dispatch, r.encoder_finish_ms});
  }
  if (all.frames > 0) {
    const FrameTimings a = all.average();
    metrics.session = job.session;
    metrics.renderer_variant = kVariant;
    metrics.width = job.width;
    metrics.height = job.height;
    metrics.frames = job.duration_frames;
    metrics.fps = job.fps;
    metrics.samples = to_u32(all.frames);
    metrics.elapsed_ms = ms_between(started, host.now());
    metrics.encoder_finish_ms = ms_between(join_start, host.now());
    metrics.eval_ms_per_frame = a.eval;
    metrics.render_wait_ms_per_frame = a.render_wait;
    metrics.snapshot_ms_per_frame = a.snapshot;
    metrics.encode_dispatch_ms_per_frame = a.enc_dispatch;
    metrics.frame_total_ms_per_frame = a.frame_total;
    set_last_native_render_metrics(metrics);
    say(fmt::format("📊 Render perf summary ({} frames, {} windows): eval {:.1f}ms, renderWait {:.1f}ms, snapshot "
                    "{:.1f}ms, encDispatch {:.1f}ms, frameTotal {:.1f}ms\n",
                    all.frames, workers.size(), a.eval, a.render_wait, a.snapshot, a.enc_dispatch, a.frame_total));
  }
  const std::uint32_t total = job.duration_frames;
  update_progress_for(job.session, [total](BrowserRenderProgress& p) {
    p.active = false;
    p.stage = "complete";
    p.current_frame = total;
    p.error.reset();
  });
  return {};
}

}  // namespace

std::vector<RenderSegment> split_render_segments(std::uint64_t frames, std::uint32_t windows, std::uint32_t fps) {
  std::vector<RenderSegment> out;
  if (frames == 0) return out;
  // Shares differing by one frame at most, the longer ones first (the export takes as long as its
  // longest share), each at least a key-frame interval long so that a short export does not start
  // windows for a few frames each. Each segment starts with a key frame of its own.
  const std::uint64_t gop = std::max<std::uint32_t>(fps, 1);
  const std::uint64_t n = std::clamp<std::uint64_t>(windows, 1, std::max<std::uint64_t>(1, frames / gop));
  const std::uint64_t base = frames / n, longer = frames % n;
  for (std::uint64_t k = 0, begin = 0; k < n; ++k) {
    const std::uint64_t end = begin + base + (k < longer ? 1 : 0);
    out.push_back({begin, end});
    begin = end;
  }
  return out;
}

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
  if (job.workers >= 2 && context.launch_encoder) return parallel_render(job, context);
  return EngineRun(job, context).run();
}

}  // namespace fw::exports
