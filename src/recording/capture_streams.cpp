/*
 * Starts the capture streams of a recording and selects the windows they leave out. Display,
 * window and system audio streams are wrapped as `VideoStream`, so a caller can stop them all in
 * the same way. The window stream polls on a thread of its own, while an extra area capture runs
 * two threads, one grabbing frames and one encoding them, joined by a channel. The window
 * selection functions only filter the lists they are given.
 */
#include "recording/capture_streams.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "common/console_lines.h"

#include "encoder/extra_capture.h"
#include "encoder/sample_handle.h"
#include "screen_capture/area_frame_source.h"
#include "screen_capture/display_capture.h"
#include "screen_capture/system_audio_capture.h"

namespace fw::recording {
namespace {


// Edges count as inside, so a centre on a shared border matches both displays and the lower index
// is taken.
bool contains_point(const Rect& r, double x, double y) {
  return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

// Rounds down rather than towards zero, so -0.5 gives -1 on displays left of or above the origin.
// NaN and infinities give 0, and the clamp comes before the cast because an out-of-range cast is
// undefined.
std::int32_t to_i32(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

// Owns the display capture and keeps its address apart from the owning pointer. After `stop` the
// address is still there to compare, so a late stop report can be matched; it must not be
// dereferenced.
class DisplayVideoStream : public VideoStream {
 public:
  // `native_` reads `stream_` after the move, which works because `stream_` is declared first.
  // Swapping the two members would read it before it is set.
  explicit DisplayVideoStream(std::unique_ptr<screen_capture::DisplayCaptureStream> s)
      : stream_(std::move(s)), native_(stream_.get()) {}
  std::optional<std::string> stop() override {
    if (stream_) stream_->stop();
    // Clearing the pointer makes a second `stop` do nothing.
    stream_.reset();
    return std::nullopt;
  }
  bool reports_as(const void* stream) const override { return stream != nullptr && stream == native_; }

 private:
  std::unique_ptr<screen_capture::DisplayCaptureStream> stream_;
  const void* native_;  // what the stream reports to the stream-stop hook
};

// Owns the system audio capture; as with the display stream, a second `stop` finds an empty
// pointer and does nothing.
class AudioStream : public VideoStream {
 public:
  explicit AudioStream(std::unique_ptr<screen_capture::SystemAudioCapture> s) : capture_(std::move(s)) {}
  std::optional<std::string> stop() override {
    if (capture_) capture_->stop();
    capture_.reset();
    return std::nullopt;
  }

 private:
  std::unique_ptr<screen_capture::SystemAudioCapture> capture_;
};

// The stream-stop hook's domain of a window stream whose window closed.
constexpr const char* kWindowCaptureDomain = "window-capture";

// Nanoseconds on a clock that setting the wall time doesn't move. The seconds are widened before
// the multiplication so that it runs in 64 bits.
std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// One window through the native layer's per-window stream: each new delivery becomes a screen sample.
class WindowVideoStream : public VideoStream {
 public:
  // The thread starts in the constructor body, when all members are initialized, and it uses
  // `this`. The object therefore has to stay at one address and outlive the thread, which `stop`
  // ensures by joining.
  WindowVideoStream(std::uint64_t window, std::uint32_t width, std::uint32_t height,
                    screen_capture::CaptureStreamOutput output)
      : window_(window) {
    thread_ = std::thread([this, width, height, output = std::move(output)]() mutable {
      std::uint64_t counter = 0;
      bool stop_reported = false;
      // The frame last handed on, held so that no later frame can take its address.
      encoder::SampleHandle handed_on;
      // The flag is read once per round, so `stop` waits for the running snapshot call and the
      // output handler to return.
      while (!stop_.load()) {
        FwSampleBuffer* sample = nullptr;
        std::int32_t status = 0;
        // `counter` goes in by value and is written back by the same call, so each round continues
        // from where the last one ended.
        const int got = sck_stream_snapshot_unique_sample(static_cast<FwWindowRef>(window_), counter,
                                                          static_cast<std::int32_t>(width),
                                                          static_cast<std::int32_t>(height), 100, &sample, &counter,
                                                          &status);
        // The loop goes on after the window has closed and ends only through `stop`; the flag
        // keeps later rounds from reporting the closure again.
        if (got == 1 && status == SCK_STATUS_STOPPED && !stop_reported) {
          // The window is gone: the take keeps its last frame; the stop is reported once.
          stop_reported = true;
          sck_capture_stream_did_stop(this, "the recorded window was closed", kWindowCaptureDomain, SCK_STATUS_STOPPED,
                                      "The recorded window was closed", nullptr);
        }
        if (got != 1 || !sample) {
          // A sample handed over together with any other result still has to be released here, or
          // it would leak.
          if (sample) sck_release_sample_buffer(sample);
          continue;
        }
        const std::uint64_t now = monotonic_ns();
        screen_capture::StreamSample s;
        // An idle answer carries the stream's held frame. When that is not the frame handed on last
        // (the stream delivered it and then went idle before this thread asked, as a still window's
        // stream does within one tick), it is new to the take: dropping it as idle would leave the
        // take without its first frame for as long as the window stays still.
        const bool repeated = status == SCK_STATUS_IDLE && sample == handed_on.get();
        // The order matters. `repeated` must be worked out before this assignment lets go of the
        // previous frame, and the extra reference is taken before the sample's own one passes to
        // `s.frame`. The two handles can then be released independently, whatever the output does
        // with its frame.
        handed_on = encoder::SampleHandle::retain(sample);
        s.frame = encoder::SampleHandle::adopt(sample);
        s.status = repeated ? screen_capture::FrameStatus::idle : screen_capture::FrameStatus::complete;
        // The timestamp is the moment this thread received the sample, in units of a billionth of
        // a second, and the display time is the same value.
        s.pts = {static_cast<std::int64_t>(now), 1'000'000'000};
        s.display_time = now;
        output.handle_stream_output(std::move(s), static_cast<int>(screen_capture::StreamOutputType::screen));
      }
    });
  }
  // Destroying a `std::thread` that is still joinable ends the program, so the destructor joins
  // through `stop`.
  ~WindowVideoStream() override { stop(); }
  std::optional<std::string> stop() override {
    // The flag, the join and the teardown must stay in this order: the thread may be inside a
    // snapshot of this window until the join returns. The destructor comes here again after an
    // explicit `stop`, and the joinable check skips the second join. Don't call this from the
    // output handler, which runs on the thread being joined.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    sck_teardown_stream(static_cast<FwWindowRef>(window_));
    return std::nullopt;
  }

 private:
  std::uint64_t window_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// Compares the whole title, case included: "Settings" matches, "settings" and "Settings 2" don't.
// The owner of the window isn't looked at.
bool is_own_app_title(const std::string& title) {
  static const char* const titles[] = {"Settings", "Framewell", "Fluid Controls", "Camera Preview",
                                       "Screen Capture Overlay"};
  return std::any_of(std::begin(titles), std::end(titles), [&](const char* t) { return title == t; });
}

// Works in three passes that depend on each other: the excluded windows, then the processes they
// belong to, then those processes' remaining windows as exceptions. For example, process 20 with
// windows "Settings" and "Notes", matched by title, gets "Settings" and pid 20 excluded and
// "Notes" excepted.
WindowExclusion collect_window_exclusion(const std::vector<capture::NativeWindow>& windows, std::int32_t own_pid,
                                         bool record_self, bool record_other_instances) {
  WindowExclusion out;
  std::set<std::int32_t> computer_use;
  for (const auto& w : windows) {
    // This doesn't depend on `record_self`, so these processes are excluded even when the app
    // records itself.
    if (w.app_name.find("Computer Use") != std::string::npos) computer_use.insert(w.pid);
    // A pid of 0 doesn't count as the own process, even if `own_pid` is 0 as well.
    const bool own = w.pid != 0 && w.pid == own_pid;
    // `record_self` switches off both rules. Otherwise own windows are excluded in any case, and
    // title matches only while other instances aren't to be recorded.
    const bool excluded = !record_self && (own || (!record_other_instances && !own && is_own_app_title(w.title)));
    if (excluded) out.excluded_windows.push_back(w.window);
  }
  out.excluded_pids = computer_use;
  for (const auto& w : windows) {
    if (std::find(out.excluded_windows.begin(), out.excluded_windows.end(), w.window) != out.excluded_windows.end() &&
        w.pid != 0)
      out.excluded_pids.insert(w.pid);
  }
  for (const auto& w : windows) {
    const bool excluded_window =
        std::find(out.excluded_windows.begin(), out.excluded_windows.end(), w.window) != out.excluded_windows.end();
    // Windows of the processes collected by app name get no exception, so these stay excluded as a
    // whole.
    if (w.pid != 0 && out.excluded_pids.contains(w.pid) && !computer_use.contains(w.pid) && !excluded_window)
      out.excepted_windows.push_back(w.window);
  }
  return out;
}

// Filters the front-end targets for the extra captures and keeps their order. Displays are
// skipped. With `record_other_instances` set only own windows count; otherwise camera preview
// windows and title matches are left out too.
std::vector<capture::FrontEndTarget> extra_capture_excluded_targets(
    const std::vector<capture::FrontEndTarget>& targets, const std::set<std::uint32_t>& own_windows,
    bool record_other_instances, bool record_self, const std::vector<std::uint32_t>& camera_preview_windows) {
  std::vector<capture::FrontEndTarget> out;
  if (record_self) return out;
  for (const auto& t : targets) {
    if (t.is_display) continue;
    // Narrowed to 32 bits just as `collect_own_window_ids` does, so that both sides compare alike.
    const auto number = static_cast<std::uint32_t>(t.window);
    const bool own = own_windows.contains(number);
    const bool camera = std::find(camera_preview_windows.begin(), camera_preview_windows.end(), number) !=
                        camera_preview_windows.end();
    if (record_other_instances ? own : (camera || own || is_own_app_title(t.title))) out.push_back(t);
  }
  return out;
}

// Window 0 is skipped, and the set drops duplicates.
std::set<std::uint32_t> collect_own_window_ids(const std::vector<capture::NativeWindow>& windows, std::int32_t own_pid) {
  std::set<std::uint32_t> ids;
  for (const auto& w : windows) {
    if (w.pid == own_pid && w.window > 0) ids.insert(static_cast<std::uint32_t>(w.window));
  }
  return ids;
}

// Keeps the windows that are both excluded and owned by `own_pid`, in list order. Windows excluded
// by title from other processes don't appear in the result.
std::vector<std::uint64_t> own_excluded_windows(const std::vector<capture::NativeWindow>& windows,
                                                const WindowExclusion& exclusion, std::int32_t own_pid) {
  std::vector<std::uint64_t> own;
  for (const auto& w : windows) {
    if (w.pid != own_pid || w.window == 0) continue;
    if (std::find(exclusion.excluded_windows.begin(), exclusion.excluded_windows.end(), w.window) !=
        exclusion.excluded_windows.end())
      own.push_back(w.window);
  }
  return own;
}

// Looks for a display holding the whole area, then for one holding its centre, and falls back to
// index 0. Unlike an area that fits nowhere, an empty display list gives no result. The sizes stay
// doubles here and are converted by the caller.
std::optional<AreaOnDisplay> resolve_area_to_display(const CaptureArea& area, const std::vector<Rect>& displays) {
  if (displays.empty()) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < displays.size() && !chosen; ++i) {
    const Rect& d = displays[i];
    if (d.x <= area.x && area.x + area.width <= d.x + d.width && d.y <= area.y && area.y + area.height <= d.y + d.height)
      chosen = i;
  }
  // `!chosen` in the condition skips this loop if the first one succeeded, and stops it at the
  // first hit.
  for (std::size_t i = 0; i < displays.size() && !chosen; ++i) {
    if (contains_point(displays[i], area.x + area.width * 0.5, area.y + area.height * 0.5)) chosen = i;
  }
  AreaOnDisplay out;
  out.display_index = chosen.value_or(0);
  out.display = displays[out.display_index];
  // Only the copy's origin is cleared; its size stays. An unmatched area at x = 5000 keeps 5000 as
  // its relative position, and adding the origin back later gives 5000 again.
  if (!chosen) out.display.x = out.display.y = 0;
  const auto nonneg = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : v; };
  // If the rest of the display is NaN the area's own size is used. A NaN area size stays NaN,
  // which `to_i32` later makes 0.
  const auto min_of = [](double a, double b) { return std::isnan(std::min(a, b)) ? a : std::min(a, b); };
  out.relative.x = nonneg(area.x - out.display.x);
  out.relative.y = nonneg(area.y - out.display.y);
  // At offset 1800 on a 1920 wide display, a width of 240 is cut to 120.
  out.relative.width = min_of(area.width, out.display.width - out.relative.x);
  out.relative.height = min_of(area.height, out.display.height - out.relative.y);
  const auto f = display_float;
  say(fmt::format("🖥️ resolve_area_to_display: abs({},{} {}x{}) -> display {} rel({},{} {}x{})\n", f(area.x), f(area.y),
                  f(area.width), f(area.height), out.display_index, f(out.relative.x), f(out.relative.y),
                  f(out.relative.width), f(out.relative.height)));
  return out;
}

// Starts the capture and wraps it. A rate of 0 becomes 1, and a start error is passed on
// unchanged. `captured` may be null and is written only on success.
std::expected<std::unique_ptr<VideoStream>, std::string> start_display_stream(
    const Rect& root_rect, std::uint32_t fps, bool show_cursor, screen_capture::CaptureStreamOutput output,
    Rect* captured, const std::vector<std::uint64_t>& excluded, bool later_own_windows) {
  screen_capture::CaptureRect rect{to_i32(root_rect.x), to_i32(root_rect.y), to_i32(root_rect.width),
                                   to_i32(root_rect.height)};
  auto stream = screen_capture::DisplayCaptureStream::start(rect, fps == 0 ? 1 : fps, show_cursor, std::move(output),
                                                            excluded, later_own_windows);
  if (!stream) return std::unexpected(std::move(stream.error()));
  if (captured) {
    // Reads the rectangle back from the stream, not from the request, and does so before the
    // stream is moved into its wrapper.
    const auto r = (*stream)->rect();
    *captured = Rect{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                     static_cast<double>(r.height)};
  }
  return std::unique_ptr<VideoStream>(std::make_unique<DisplayVideoStream>(std::move(*stream)));
}

// Polling begins in the constructor, so `output` can be called on the new thread before this
// function returns. A window that closes is reported later through the stream-stop hook, not as an
// error here.
std::expected<std::unique_ptr<VideoStream>, std::string> start_window_stream(
    std::uint64_t window, std::uint32_t width, std::uint32_t height, screen_capture::CaptureStreamOutput output) {
  return std::unique_ptr<VideoStream>(std::make_unique<WindowVideoStream>(window, width, height, std::move(output)));
}

// A failed start passes its message on; on success the wrapper becomes the only owner of the
// capture.
std::expected<std::unique_ptr<VideoStream>, std::string> start_system_audio(screen_capture::CaptureStreamOutput output) {
  auto capture = screen_capture::SystemAudioCapture::start(std::move(output));
  if (!capture) return std::unexpected(std::move(capture.error()));
  return std::unique_ptr<VideoStream>(std::make_unique<AudioStream>(std::move(*capture)));
}

// Failures are warned about and give no value instead of an error, so the caller can carry on
// without this capture. Placing the area and starting the source come before the channel and the
// threads, so a failure has no thread to undo.
std::optional<StartedExtraCapture> start_extra_capture(std::size_t index, const CaptureArea& area,
                                                       const std::vector<Rect>& displays,
                                                       const std::filesystem::path& recording_dir, std::uint32_t fps,
                                                       bool show_cursor, const RecordingClock& clock,
                                                       const std::vector<std::uint64_t>& excluded,
                                                       bool later_own_windows) {
  say(fmt::format("🖥️ Creating extra capture {} for area: {}\n", index, describe(area)));
  auto placed = resolve_area_to_display(area, displays);
  if (!placed) {
    warn(fmt::format("⚠️ Failed to create extra capturer {}: {}\n", index, "NotSupported"));
    return std::nullopt;
  }
  // File numbers start at 1: index 0 writes recording-1.mp4.
  const std::string name = fmt::format("recording-{}.mp4", index + 1);
  const std::string path = (recording_dir / name).string();
  const Rect& d = placed->display;
  // Adds back the display origin that was subtracted to get the relative position: on a display
  // starting at 1920, a relative x of 100 becomes 2020. The same holds for an unmatched area,
  // whose origin was cleared.
  screen_capture::CaptureRect rect{to_i32(d.x + placed->relative.x), to_i32(d.y + placed->relative.y),
                                   to_i32(placed->relative.width), to_i32(placed->relative.height)};
  auto source = screen_capture::AreaFrameSource::start(rect, fps == 0 ? 1 : fps, show_cursor, excluded,
                                                       later_own_windows);
  if (!source) {
    warn(fmt::format("⚠️ Failed to start extra capture {}\n", index));
    return std::nullopt;
  }
  StartedExtraCapture started;
  started.record.area = area;
  started.record.output_path = path;
  started.runtime.name = name;
  // The channel has a fixed number of slots. Each end is moved into its own thread's function, so
  // neither stays behind here.
  auto [tx, rx] = audio::make_channel<encoder::ExtraFrame>(encoder::kExtraFrameSlots);
  // The encoder is spawned first, so the receiving side is set up before frames are sent.
  // Everything is captured by value or moved, because the thread runs on after this function's
  // locals are gone.
  started.runtime.encoder_thread =
      BoundedThread::spawn([rx = std::move(rx), path, progress = started.runtime.progress, index, fps]() mutable {
        encoder::run_extra_capture_encoder(std::move(rx), path, progress, index, fps == 0 ? 1 : fps);
      });
  std::unique_ptr<encoder::ExtraFrameSource> capture = std::move(*source);
  // Takes over the frame source, the sending end and the clock. `stop` is also kept in `runtime`,
  // which goes back to the caller together with both threads.
  started.runtime.capture_thread = BoundedThread::spawn(
      [capture = std::move(capture), tx = std::move(tx), clock, stop = started.runtime.stop, index]() mutable {
        encoder::run_extra_capture_thread(std::move(capture), std::move(tx), clock, stop, index);
      });
  say(fmt::format("✅ Extra capture {} started\n", index));
  return started;
}

}  // namespace fw::recording
