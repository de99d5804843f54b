// The shadow pointer's playback: a drawn pointer moved along an agent's gesture polylines on the wall
// clock, published point by point (with a pressed flag while a gesture drags) for the capture
// overlays to draw. No event is posted and the real pointer stays put. A newer command supersedes a
// running playback through SHADOW_POINTER_GENERATION.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace fw::external_action {

// Every "agent-shadow-pointer" and "agent-shadow-pointer-clear" adds 1; a playback runs while the
// counter still holds the value its command produced.
inline std::atomic<std::uint64_t> SHADOW_POINTER_GENERATION{0};

struct ShadowPoint {  // global display points, top-left origin
  double x = 0, y = 0;
  friend bool operator==(const ShadowPoint&, const ShadowPoint&) = default;
};

struct ShadowPath {
  std::vector<ShadowPoint> points;  // origin already added
  std::uint64_t at_ms = 0;          // after the playback's start
  std::uint64_t duration_ms = 0;
  bool drag_from_start = false;
};

// The point at progress `p` (0–1) by arc length along `points`: none without points, the last point
// when the polyline has no length.
std::optional<ShadowPoint> shadow_point_at(const std::vector<ShadowPoint>& points, double p);

// What a playback reads and writes.
struct ShadowPorts {
  std::function<std::uint64_t()> wall_ms;  // Unix ms, 0 before 1970
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  std::function<void(std::optional<ShadowPoint>)> set_point;  // set_shadow_pointer
  std::function<void(bool)> set_pressed;                      // SHADOW_POINTER_PRESSED
  const std::atomic<std::uint64_t>* generation = &SHADOW_POINTER_GENERATION;
};

// Frames are at most this far apart; the wait before a far due time wakes as often.
inline constexpr std::chrono::milliseconds kShadowFrame{16};
// The last point stays this long after the last path, then it is cleared.
inline constexpr std::chrono::seconds kShadowHold{60};
inline constexpr std::chrono::milliseconds kShadowHoldCheck{100};

// One playback as a sequence of steps. Not thread-safe: one step at a time.
class ShadowPlayback {
 public:
  ShadowPlayback(std::vector<ShadowPath> paths, std::uint64_t generation, std::uint64_t start_epoch_ms,
                 ShadowPorts ports);
  // Runs what is due now; answers the pause before the next step, or none once the playback has
  // ended (superseded, or the hold is over and the point cleared).
  std::optional<std::chrono::milliseconds> step();

 private:
  bool current() const;

  std::vector<ShadowPath> paths_;
  std::uint64_t generation_;
  std::uint64_t start_;
  ShadowPorts ports_;
  std::size_t next_ = 0;
  std::optional<std::chrono::steady_clock::time_point> hold_until_;
};

// Runs the playback's steps through `run_after` (a timer: it runs the task once the pause has
// passed, on any thread but the main thread); returns at once.
using ShadowTimer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
void spawn_shadow_pointer_task(std::shared_ptr<ShadowPlayback> playback, ShadowTimer run_after);

}  // namespace fw::external_action
