/*
 * Keeps one running stream per window, plus held window images for one-shot captures, and builds
 * the exported snapshot calls on them. A snapshot call checks its arguments, makes sure a stream
 * runs in the mode it needs, looks up that stream's grabber and lets the snapshot functions do the
 * rest. One mutex guards the maps, while starting a stream, waiting for a frame and ending a
 * redirect happen outside it. The unique-sample call needs a display-bound stream and the two
 * copying calls need the other mode, so a window has to be torn down to change between them.
 */
#include "sck/stream_cache.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sck/held_window_image.h"
#include "sck/snapshots.h"
#include "sck/window_stream.h"

namespace fw::native {
namespace {

struct OneShotConfig {
  int width = 0, height = 0;
};

// The stream, grabber and mode entries of a window are added together by finish_start and removed
// together by teardown_key, so a mode entry means that the other two exist.
struct Caches {
  std::mutex mutex;
  std::condition_variable start_finished;
  std::map<uint32_t, std::shared_ptr<WindowStream>> window_streams;
  // Shared with snapshot calls in progress: a teardown drops the map's pointer, and the grabber
  // lives on until the last such call lets go of it.
  std::map<uint32_t, std::shared_ptr<FrameGrabber>> window_grabbers;
  std::map<uint32_t, bool> window_display_bound;
  std::map<uint32_t, uint32_t> window_filters;  // the window a one-shot configuration captures
  std::map<uint32_t, OneShotConfig> window_stream_configurations;
  // Windows that one-shot images were taken of, kept redirected (as a compositing desktop keeps every
  // window) until they are destroyed or the caches are invalidated; a stream's teardown keeps them.
  std::map<uint32_t, std::shared_ptr<HeldWindowImage>> held_images;
  std::set<uint32_t> starting;  // windows whose first stream is being started
  FwOuterCapturePreparer preparer = nullptr;
  void* preparer_context = nullptr;
};

Caches& caches() {
  // Never deleted, so a thread still running at process exit does not meet destroyed maps.
  static Caches* instance = new Caches();  // lives to the end of the process
  return *instance;
}

uint32_t key_of(FwWindowRef window) { return static_cast<uint32_t>(window); }

// The callback and its context are copied under the lock so that they belong together. The call is
// made without the lock, so a preparer that calls back into the cache does not deadlock.
void prepare_for_outer_capture(FwWindowRef window) {
  FwOuterCapturePreparer preparer;
  void* context;
  {
    std::lock_guard lock(caches().mutex);
    preparer = caches().preparer;
    context = caches().preparer_context;
  }
  if (preparer && preparer(window, context)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Moves the pointers out under the lock and drops them after it, because the stream's destructor
// can wait up to 2 seconds for its thread. For a window without a stream this still clears the
// one-shot entries.
void teardown_key(uint32_t key) {
  std::shared_ptr<WindowStream> stream;
  std::shared_ptr<FrameGrabber> grabber;
  std::size_t left = 0;
  {
    auto& c = caches();
    std::lock_guard lock(c.mutex);
    if (auto it = c.window_streams.find(key); it != c.window_streams.end()) stream = std::move(it->second);
    if (auto it = c.window_grabbers.find(key); it != c.window_grabbers.end()) grabber = std::move(it->second);
    c.window_streams.erase(key);
    c.window_grabbers.erase(key);
    c.window_display_bound.erase(key);
    c.window_filters.erase(key);
    c.window_stream_configurations.erase(key);
    left = c.window_streams.size();
  }
  stream.reset();  // stops the capture thread
  // Comes after the stream's end, so that the capture thread does not put another frame into the
  // emptied grabber.
  if (grabber) grabber->release_latest();
  fmt::print(stderr, "[SCK-stream] Stream torn down for window {} (active={})\n", key, left);
}

}  // namespace

// The first caller for a window marks it in `starting` and does the slow work without the lock.
// Each path after that mark has to reach finish_start, or later callers for the window would wait
// for ever.
bool ensure_stream_for_window(FwWindowRef window, int width, int height, bool display_bound) {
  const uint32_t key = key_of(window);
  auto& c = caches();
  {
    std::unique_lock lock(c.mutex);
    // notify_all wakes the waiters of every window, so the condition is tested again each time. If
    // the first start failed, a waiter finds no mode entry below and tries a start of its own.
    c.start_finished.wait(lock, [&] { return !c.starting.contains(key); });
    if (auto it = c.window_display_bound.find(key); it != c.window_display_bound.end()) {
      // The size is not compared. A stream started at 800 × 600 also satisfies a request for 400 ×
      // 300, but its frames stay 800 × 600: the exact snapshot then returns 0, and the counter
      // snapshot copies the top left 400 × 300.
      if (it->second == display_bound) return true;
      fmt::print(stderr,
                 "[SCK-stream] Refusing to reuse window {} across filter modes (existing display-bound={}, "
                 "requested={}); teardown first\n",
                 key, int(it->second), int(display_bound));
      return false;
    }
    c.starting.insert(key);
  }
  // Stores the outcome and clears the mark in one locked step, so a waiter sees either a start in
  // progress or its result. A null stream stores nothing.
  const auto finish_start = [&](std::shared_ptr<WindowStream> stream, std::shared_ptr<FrameGrabber> grabber) {
    {
      std::lock_guard lock(c.mutex);
      c.starting.erase(key);
      if (stream) {
        c.window_streams[key] = std::move(stream);
        c.window_grabbers[key] = std::move(grabber);
        c.window_display_bound[key] = display_bound;
      }
    }
    c.start_finished.notify_all();
  };
  prepare_for_outer_capture(window);
  auto grabber = std::make_shared<FrameGrabber>();
  auto stream = WindowStream::start({key, width, height, display_bound}, grabber);
  if (!stream) {
    finish_start(nullptr, nullptr);
    return false;
  }
  if (!grabber->wait_first_frame(std::chrono::seconds(5))) {
    fmt::print(stderr, "[SCK-stream] Timed out waiting for first frame\n");
    // Resets the unique_ptr inside the expected, which asks the capture thread to stop before
    // finish_start lets a waiting caller begin another stream.
    stream->reset();
    grabber->release_latest();
    finish_start(nullptr, nullptr);
    return false;
  }
  finish_start(std::shared_ptr<WindowStream>(std::move(*stream)), grabber);
  fmt::print(stderr, "[SCK-stream] Stream started for window ID={} ({}x{})\n", key, width, height);
  return true;
}

std::shared_ptr<FrameGrabber> grabber_for_window(FwWindowRef window) {
  auto& c = caches();
  std::lock_guard lock(c.mutex);
  auto it = c.window_grabbers.find(key_of(window));
  return it == c.window_grabbers.end() ? nullptr : it->second;
}

// Works in three steps: check or record the configuration, drop held images of vanished windows
// while looking for this window's own, then hold the window if necessary and read it. The
// configuration is recorded before the read, so it stays cached even when the read fails.
SampleRef cached_one_shot_for_window(FwWindowRef window, int width, int height) {
  prepare_for_outer_capture(window);
  const uint32_t key = key_of(window);
  auto& c = caches();
  bool cached = false;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.window_stream_configurations.find(key);
    // Another size counts as not cached: the window is looked up again and the stored size
    // replaced.
    cached = c.window_filters.contains(key) && it != c.window_stream_configurations.end() &&
             it->second.width == width && it->second.height == height;
  }
  if (!cached) {
    unsigned long count = 0;
    if (!window_exists(key, &count)) {
      fmt::print(stderr, "[SCK] Could not find render window (ID={}) among {} shareable windows\n", key, count);
      return {};
    }
    {
      std::lock_guard lock(c.mutex);
      c.window_filters[key] = key;
      c.window_stream_configurations[key] = OneShotConfig{width, height};
    }
    fmt::print(stderr, "[SCK] Cached filter+config for window ID={} ({}x{})\n", key, width, height);
  }
  std::shared_ptr<HeldWindowImage> held;
  std::vector<std::pair<uint32_t, std::shared_ptr<HeldWindowImage>>> all;
  {
    std::lock_guard lock(c.mutex);
    all.assign(c.held_images.begin(), c.held_images.end());
  }
  std::vector<std::shared_ptr<HeldWindowImage>> released;  // ended outside the lock
  for (auto& [window_key, image] : all) {
    if (!image->gone()) {
      if (window_key == key) held = image;
      continue;
    }
    std::lock_guard lock(c.mutex);
    // Compared by pointer, because since the copy was taken another caller may have erased this
    // entry and stored a new image under the same window number.
    if (auto it = c.held_images.find(window_key); it != c.held_images.end() && it->second == image) {
      released.push_back(std::move(it->second));
      c.held_images.erase(it);
    }
  }
  if (!held) {
    std::shared_ptr<HeldWindowImage> made = HeldWindowImage::hold(key);
    if (made) {
      // Another caller may have held the window meanwhile: the first redirect is the one kept.
      std::lock_guard lock(c.mutex);
      // try_emplace leaves an existing entry alone and returns it. A `made` that lost the race is
      // dropped at the end of the outer block, when the lock is already free.
      held = c.held_images.try_emplace(key, made).first->second;
    }
  }
  SampleRef image = held ? held->shot(width, height) : SampleRef{};
  if (!image) fmt::print(stderr, "[SCK] captureImage failed: window {} could not be read\n", key);
  return image;
}

}  // namespace fw::native

using namespace fw::native;

extern "C" {

int32_t sck_stream_snapshot_to_bgra(FwWindowRef window, int32_t width, int32_t height, uint8_t* dst, int32_t dst_len,
                                    int32_t timeout_ms) {
  // packed_frame_bytes is negative for a width or height ≤ 0, so it doubles as the size check.
  if (!window || !dst || packed_frame_bytes(width, height) < 0) return 0;
  if (!ensure_stream_for_window(window, width, height, false)) {
    fmt::print(stderr, "[SCK-snap] Failed to ensure stream for window\n");
    return 0;
  }
  auto grabber = grabber_for_window(window);
  if (!grabber) return 0;
  return snapshot_exact(*grabber, key_of(window), width, height, dst, dst_len, timeout_ms);
}

int32_t sck_stream_snapshot_unique_sample(FwWindowRef window, uint64_t after_counter, int32_t width, int32_t height,
                                          int32_t timeout_ms, FwSampleBuffer** out_sample, uint64_t* out_counter,
                                          int32_t* out_status) {
  // With any output pointer null, none of the outputs is written; otherwise all three get defined
  // values before a later step can fail.
  if (!window || !out_sample || !out_counter || !out_status) return 0;
  *out_sample = nullptr;
  *out_counter = 0;
  *out_status = -1;
  if (width <= 0 || height <= 0) return 0;
  if (!ensure_stream_for_window(window, width, height, true)) {
    fmt::print(stderr, "[SCK-unique-sample] Failed to ensure stream for window\n");
    return 0;
  }
  auto grabber = grabber_for_window(window);
  if (!grabber) return 0;
  return snapshot_unique_sample(*grabber, after_counter, width, height, timeout_ms, out_sample, out_counter,
                                out_status);
}

int32_t sck_snapshot_after_counter(FwWindowRef window, uint64_t after_counter, int32_t width, int32_t height,
                                   uint8_t* dst, int32_t dst_len, int32_t timeout_ms) {
  if (!window || !dst || packed_frame_bytes(width, height) < 0) return 0;
  if (!ensure_stream_for_window(window, width, height, false)) {
    fmt::print(stderr, "[SCK-snap] Failed to ensure stream for window\n");
    return 0;
  }
  auto grabber = grabber_for_window(window);
  if (!grabber) return 0;
  return snapshot_after_counter(*grabber, key_of(window), after_counter, width, height, dst, dst_len, timeout_ms);
}

// Starts no stream: a window without one gives 0.
uint64_t sck_get_frame_counter(FwWindowRef window) {
  if (!window) return 0;
  auto grabber = grabber_for_window(window);
  return grabber ? grabber->frame_counter() : 0;
}

void sck_teardown_stream(FwWindowRef window) {
  if (!window) return;
  teardown_key(key_of(window));
  if (std::getenv("FRAMEWELL_DEBUG_WINDOW_RELEASE")) {
    const uint32_t key = key_of(window);
    // Detached and run 5 seconds later, so it captures the key by value. Only `alive` is measured;
    // the visible and retains figures follow from it.
    std::thread([key] {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      unsigned long count = 0;
      const bool alive = window_exists(key, &count);
      fmt::print(stderr, "[SCK-release-probe] window={} alive={} visible={} retains={} subviews={}\n", key,
                 int(alive), int(alive), alive ? 1 : 0, 0);
    }).detach();
  }
}

void sck_cache_invalidate(void) {
  std::vector<uint32_t> keys;
  {
    std::lock_guard lock(caches().mutex);
    // The keys are copied first, because teardown_key locks the same non-recursive mutex and
    // erases from the map walked here.
    for (const auto& [key, stream] : caches().window_streams) keys.push_back(key);
  }
  for (auto key : keys) teardown_key(key);
  std::map<uint32_t, std::shared_ptr<HeldWindowImage>> held;
  {
    std::lock_guard lock(caches().mutex);
    caches().window_filters.clear();
    caches().window_stream_configurations.clear();
    held.swap(caches().held_images);
  }
  held.clear();  // outside the lock: each ends its redirect
}

// A capture call may have copied the previous pair already, so the old context has to stay valid
// until such calls have finished.
void sck_set_outer_capture_preparer(FwOuterCapturePreparer preparer, void* context) {
  std::lock_guard lock(caches().mutex);
  caches().preparer = preparer;
  caches().preparer_context = context;
}

}  // extern "C"
