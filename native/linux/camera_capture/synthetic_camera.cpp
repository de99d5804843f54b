/*
 * Generates predictable camera pictures without a device, for builds with the test rig. An
 * environment variable gives the number of cameras, which in turn bounds the ids that are
 * accepted. A started source runs one thread that takes a frame from a small pool, paints the
 * camera's colour and the frame number into it, passes it to the callback and sleeps until the
 * next one is due. Format and rate are copied when the stream starts, so a later change takes
 * effect at the next start. Without the test rig, the three public functions report no cameras.
 */
#include "camera_capture/synthetic_camera.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace fw::native::camera {

#if defined(FRAMEWELL_TEST_RIG)

namespace {

constexpr const char* kIdPrefix = "synthetic-camera-";
constexpr int kMaxCameras = 4;
constexpr int kSquare = 16;  // pixels per bit square

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

SyntheticCount parse_synthetic_camera_count(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  // The empty string is ruled out above, so value[1] can be read. "3" gives 3, while "12" and "2 "
  // fail because their second character is not the terminator.
  if (value[1] == '\0' && value[0] >= '1' && value[0] <= '0' + kMaxCameras) return {value[0] - '0', false};
  return {0, true};
}

Rgb synthetic_camera_colour(int index) {
  switch (index) {
    case 1: return {40, 80, 200};
    case 2: return {200, 80, 40};
    case 3: return {40, 200, 80};
    default: return {200, 200, 40};
  }
}

void paint_synthetic_frame(FwSampleBuffer& frame, int index, std::uint64_t frame_number) {
  const Rgb c = synthetic_camera_colour(index);
  // Packed as 0xAARRGGBB, which lies in memory as B, G, R, A on a little-endian machine. Camera 1,
  // (40, 80, 200), becomes 0xff2850c8.
  const std::uint32_t fill = 0xff000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  for (int y = 0; y < frame.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(frame.pixels.get() + static_cast<std::ptrdiff_t>(y) * frame.stride);
    if (y < kSquare) {
      for (int x = 0; x < frame.width; ++x) {
        const int bit = x / kSquare;
        // The frame number has 64 bits, and shifting by 64 or more would be undefined. The squares
        // thus end at x = 1024, and wider frames show the fill colour beyond; a 640-pixel row has
        // room for bits 0 to 39.
        row[x] = bit < 64 ? ((frame_number >> bit) & 1u ? 0xffffffffu : 0xff000000u) : fill;
      }
    } else {
      std::fill(row, row + frame.width, fill);
    }
  }
}

namespace {

// Frames of one synthetic camera, generated on the stream thread at the chosen rate.
class SyntheticSource final : public CameraSource {
 public:
  explicit SyntheticSource(int index) : index_(index) {
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
      formats_.push_back(CaptureFormat{w, h, 0, {{1, 30}}});
    active_ = formats_.front();
  }
  ~SyntheticSource() override { stop(); }

  const std::vector<CaptureFormat>& formats() const override { return formats_; }
  CaptureFormat active_format() const override { return active_; }
  std::expected<void, std::string> set_format(std::size_t index) override {
    if (index >= formats_.size()) return std::unexpected(std::string("no such format"));
    active_ = formats_[index];
    return {};
  }
  bool set_frame_rate(int rate) override {
    if (rate < 1 || rate > 30) return false;
    rate_ = rate;
    return true;
  }

  std::expected<void, std::string> start(StreamCallbacks callbacks) override {
    // A running thread must be joined before thread_ is assigned again, since assigning over a
    // joinable std::thread ends the process.
    stop();
    stopping_.store(false);
    thread_ = std::thread([this, callbacks = std::move(callbacks), format = active_, rate = rate_] {
      run(callbacks, format, rate);
    });
    return {};
  }
  void stop() override {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  // A frame nobody else holds any more, or a new one.
  SampleRef free_frame(std::vector<SampleRef>& pool, int width, int height) {
    // A count of 1 means the pool holds the sole reference, so repainting cannot alter a picture
    // that a receiver still uses.
    for (auto& frame : pool)
      if (frame->references.load(std::memory_order_acquire) == 1) return frame;
    SampleRef frame = SampleRef::allocate(width, height);
    // Once 24 frames are pooled, further ones are handed out without being kept, which bounds the
    // memory the pool retains.
    if (frame && pool.size() < 24) pool.push_back(frame);
    return frame;
  }

  void run(const StreamCallbacks& callbacks, CaptureFormat format, int rate) {
    std::vector<SampleRef> pool;
    const std::int64_t interval = 1'000'000'000 / rate;
    std::int64_t due = monotonic_ns();
    for (std::uint64_t number = 0; !stopping_.load(); ++number) {
      SampleRef frame = free_frame(pool, format.width, format.height);
      if (frame) {
        paint_synthetic_frame(*frame, index_, number);
        callbacks.frame(std::move(frame), monotonic_ns());
      }
      due += interval;
      const std::int64_t now = monotonic_ns();
      // After a delay the schedule restarts from now, instead of sending a burst of frames to
      // catch up.
      if (due < now) due = now;
      while (!stopping_.load() && monotonic_ns() < due) {
        // Sleeps last at most 20 ms, so stop() need not wait out a whole interval, which is a full
        // second at rate 1.
        const std::int64_t until = std::min(due, monotonic_ns() + 20'000'000);
        timespec ts{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
        // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
      }
    }
  }

  int index_;
  std::vector<CaptureFormat> formats_;
  CaptureFormat active_;
  int rate_ = 30;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

int synthetic_camera_count() {
  static const int count = [] {
    const SyntheticCount parsed = parse_synthetic_camera_count(std::getenv("FRAMEWELL_SYNTHETIC_CAMERA"));
    if (parsed.invalid)
      std::fprintf(stderr, "[CameraCapture] FRAMEWELL_SYNTHETIC_CAMERA must be 1 to 4; no synthetic cameras\n");
    return parsed.count;
  }();
  return count;
}

std::unique_ptr<CameraSource> open_synthetic_camera(int index) { return std::make_unique<SyntheticSource>(index); }

std::optional<int> synthetic_camera_index(const std::string& id) {
  const std::size_t prefix = std::strlen(kIdPrefix);
  // Exactly one character may follow the prefix, which suffices for counts up to 4. One that is
  // not a digit falls outside the range tested below.
  if (id.size() != prefix + 1 || id.compare(0, prefix, kIdPrefix) != 0) return std::nullopt;
  const int index = id[prefix] - '0';
  if (index < 1 || index > synthetic_camera_count()) return std::nullopt;
  return index;
}

#else

int synthetic_camera_count() { return 0; }
std::optional<int> synthetic_camera_index(const std::string&) { return std::nullopt; }
std::unique_ptr<CameraSource> open_synthetic_camera(int) { return nullptr; }

#endif

}  // namespace fw::native::camera
