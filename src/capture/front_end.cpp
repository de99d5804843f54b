/*
 * Reads windows, capture targets and single frames through the native layer's C functions and
 * hands them on as C++ values or error texts. Window lists arrive as JSON and become NativeWindow
 * records, from which targets() builds its window entries after those of the displays. A frame
 * takes a fixed sequence: fill the request, create a capturer, start it, wait, then copy one frame
 * out. The state shared between threads is the count of running readers, which live_windows raises
 * and the exit wait watches.
 */
#include "capture/front_end.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "framewell_capture.h"
#include "framewell_screen_capture_access.h"

namespace fw::capture {
namespace {

// The native text is released on every return path by the unique_ptr. An empty array is a success
// with no windows; no text, or text that is not a JSON array, is an error. The order of the array
// is kept.
std::expected<std::vector<NativeWindow>, std::string> read_windows(int which) {
  std::unique_ptr<char, void (*)(char*)> text(framewell_window_list_copy_json(which), framewell_capture_free_string);
  if (!text) return std::unexpected(std::string("cannot reach the X server"));
  auto parsed = json::parse(text.get());
  if (!parsed || !parsed->is_array()) return std::unexpected(std::string("unreadable window list"));
  std::vector<NativeWindow> windows;
  for (const json::Value& w : *parsed) {
    NativeWindow n;
    n.window = w.value("window", std::uint64_t{0});
    n.frame = w.value("frame", std::uint64_t{0});
    n.title = w.value("title", std::string());
    n.x = w.value("x", 0.0);
    n.y = w.value("y", 0.0);
    n.width = w.value("width", 0.0);
    n.height = w.value("height", 0.0);
    n.pid = w.value("pid", std::int32_t{0});
    n.app_name = w.value("app_name", std::string());
    n.exe_name = w.value("exe_name", std::string());
    n.layer = w.value("layer", std::int64_t{0});
    windows.push_back(std::move(n));
  }
  return windows;
}

// The window readers still running. At exit the process waits (bounded) for them before the X
// libraries' own finalizers run: a reader inside libXext then would crash the exit.
struct RunningReaders {
  std::mutex mutex;
  std::condition_variable idle;
  int count = 0;
};

// The object is never deleted, because a detached reader may finish after the exit wait has given
// up and still needs the mutex.
RunningReaders& running_readers() {
  static RunningReaders* readers = new RunningReaders();  // outlives every reader
  return *readers;
}

struct ReadersAtExit {
  ~ReadersAtExit() {
    RunningReaders& r = running_readers();
    std::unique_lock lock(r.mutex);
    // The predicate is tested before waiting, so exit is not delayed when no reader runs. A reader
    // that is still stuck after 2 s is left behind.
    r.idle.wait_for(lock, std::chrono::seconds(2), [&] { return r.count == 0; });
  }
} readers_at_exit;

// read_windows(which) on a thread of its own, waited for at most `limit`; a late answer is dropped.
std::expected<std::vector<NativeWindow>, std::string> read_windows_within(int which, std::chrono::milliseconds limit) {
  // Owned jointly by the caller and the reader, so whichever finishes last frees it and a late
  // reader never writes into a stack frame that is gone. An empty answer means still running; a
  // filled one holds either the list or the cause.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::expected<std::vector<NativeWindow>, std::string>> answer;
  };
  auto shared = std::make_shared<Shared>();
  {
    // Counted before the thread starts, otherwise the exit wait could see 0 while a reader is just
    // about to call the X server.
    std::lock_guard lock(running_readers().mutex);
    ++running_readers().count;
  }
  std::thread([shared, which] {
    auto answer = read_windows(which);
    {
      // The count drops once the native call is over and before the answer is handed out. A caller
      // that exits right after receiving its answer therefore does not find this reader still
      // counted.
      RunningReaders& r = running_readers();
      std::lock_guard lock(r.mutex);
      if (--r.count == 0) r.idle.notify_all();
    }
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate covers an answer that arrives before the wait begins, when its notification
  // would be missed, as well as spurious wake-ups.
  if (!shared->done.wait_for(lock, limit, [&] { return shared->answer.has_value(); })) {
    return std::unexpected(std::string("timed out"));
  }
  return std::move(*shared->answer);
}

// Takes over a native error text: it is copied first and then freed, so the pointer must not be
// used afterwards. A null text reads as "unknown error".
std::string take_text(char* text) {
  std::string out = text ? text : "unknown error";
  framewell_capture_free_string(text);
  return out;
}

class NativeBackend final : public Backend {
 public:
  // Only the result 1 counts as permission; every other value is a refusal.
  bool screen_capture_allowed() const override { return screen_capture_preflight() == 1; }

  std::expected<std::vector<NativeWindow>, std::string> stacking_windows() const override {
    return read_windows(FW_WINDOW_LIST_STACKING);
  }
  std::expected<std::vector<NativeWindow>, std::string> client_list_windows() const override {
    return read_windows(FW_WINDOW_LIST_CLIENT_LIST);
  }

  // This is the one list with a time limit. The two above run on the calling thread and block for
  // as long as the X server does.
  std::expected<std::vector<NativeWindow>, std::string> live_windows() const override {
    return read_windows_within(FW_WINDOW_LIST_ALL_TOP_LEVELS, std::chrono::seconds(5));
  }

  std::expected<std::vector<FrontEndTarget>, std::string> targets() const override {
    std::vector<FrontEndTarget> targets;
    // The raw records are used instead of list_displays, so nothing is printed and no stand-by
    // entry can become a target. Without any display the call fails.
    for (const RawDisplay& d : native_display_system().active_displays()) {
      FrontEndTarget t;
      t.is_display = true;
      t.display_id = d.display_id;
      t.rect = {d.x, d.y, d.width, d.height};
      t.title = fmt::format("Display {}", d.display_id);
      targets.push_back(std::move(t));
    }
    if (targets.empty()) return std::unexpected(std::string("cannot reach the X server"));
    auto windows = stacking_windows();
    // A failed window list fails the whole call, even though the displays are already known.
    if (!windows) return std::unexpected(windows.error());
    for (const NativeWindow& w : *windows) {
      if (w.title.empty()) continue;
      FrontEndTarget t;
      t.window = w.window;
      t.pid = w.pid;
      t.title = w.title;
      t.rect = {w.x, w.y, w.width, w.height};
      targets.push_back(std::move(t));
    }
    return targets;
  }

  std::expected<Frame, std::string> capture_one_frame(
      const CaptureOptions& options, const std::function<void(std::string_view)>& progress) const override {
    auto step = [&](std::string_view name) {
      if (progress) progress(name);
    };
    // Value-initialised, so the parts not filled in below stay 0: the rectangle for a window
    // target, the window for a display target, and the crop when there is none.
    FwCaptureRequest request{};
    if (options.target && !options.target->is_display) {
      request.window = options.target->window;
    } else {
      CaptureArea rect;
      if (options.target) {
        rect = options.target->rect;
      } else {
        // Without a target the first active display, the main one, is captured.
        auto displays = native_display_system().active_displays();
        if (!displays.empty()) rect = {displays[0].x, displays[0].y, displays[0].width, displays[0].height};
      }
      request.x = rect.x;
      request.y = rect.y;
      request.width = rect.width;
      request.height = rect.height;
    }
    if (options.crop) {
      request.has_crop = 1;
      request.crop_x = options.crop->x;
      request.crop_y = options.crop->y;
      request.crop_width = options.crop->width;
      request.crop_height = options.crop->height;
    }
    std::vector<std::uint64_t> excluded;
    for (const FrontEndTarget& t : options.excluded) excluded.push_back(t.window);
    // The request only borrows the vector's storage. Hence the vector is complete before data() is
    // taken, and it stays in scope for the whole capture.
    request.excluded_windows = excluded.data();
    request.excluded_count = excluded.size();

    step("create");
    char* error = nullptr;
    // From here on each return destroys the capturer, including those after a failed start or a
    // failed frame.
    std::unique_ptr<FwCapturer, void (*)(FwCapturer*)> capturer(framewell_capturer_create(&request, &error),
                                                                framewell_capturer_destroy);
    if (!capturer) return std::unexpected("Failed to create capturer: " + take_text(error));
    step("start");
    if (framewell_capturer_start(capturer.get(), &error) != 0) {
      return std::unexpected("Failed to create capturer: " + take_text(error));
    }
    // The capturer runs for 100 ms before its frame is taken; sleep_until resumes after interruptions.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    step("frame");
    FwCapturedFrame raw{};
    if (framewell_capturer_next_frame(capturer.get(), &raw, &error) != 0) {
      return std::unexpected("Failed to capture frame: " + take_text(error));
    }
    Frame frame;
    frame.width = raw.width;
    frame.height = raw.height;
    frame.layout = PixelLayout::Bgra;
    // The pixels are copied into the Frame before the native buffer is released on the next line.
    frame.bytes.assign(raw.bgra, raw.bgra + raw.length);
    framewell_capture_free_frame(&raw);
    step("captured");
    return frame;
  }

  const DisplaySystem& displays() const override { return native_display_system(); }
};

}  // namespace

const Backend& native_backend() {
  static const NativeBackend backend;
  return backend;
}

void say(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The index is first turned into an identifier, because bounds and targets come from separate
// enumerations whose order may differ. If the bounds list displays 7 and 3 and the targets list 3
// and 7, index 1 means display 3 and returns the first target; going by position would give 7.
std::optional<FrontEndTarget> resolve_display_capture_target(std::size_t display_index, const Backend& backend) {
  const std::vector<DisplayBounds> bounds = list_active_display_bounds(backend.displays());
  std::optional<std::uint32_t> wanted;
  // An index past the end leaves `wanted` empty, which skips the identifier search and its warning
  // and goes straight to the position.
  if (display_index < bounds.size()) wanted = bounds[display_index].display_id;
  auto targets = backend.targets();
  if (!targets) return std::nullopt;
  std::vector<FrontEndTarget> displays;
  for (const FrontEndTarget& t : *targets) {
    if (t.is_display) displays.push_back(t);
  }
  if (wanted) {
    for (const FrontEndTarget& t : displays) {
      if (t.display_id == *wanted) return t;
    }
    say(fmt::format("⚠️ Display {} not found among the capture targets; using display target {} instead", *wanted,
                    display_index));
  }
  if (display_index < displays.size()) return displays[display_index];
  return std::nullopt;
}

}  // namespace fw::capture
