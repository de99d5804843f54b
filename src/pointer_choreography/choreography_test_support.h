// Gesture lists read through the real argument reader and takes started at real monotonic
// instants, for the tests of choreography jobs and their playback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "pointer_choreography/choreography_compiler.h"
#include "recording/session_state.h"

namespace fw::pointer_choreography::testing {

inline std::vector<agent_bridge::AgentPointerChoreographyGestureArgs> gesture_args(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto gestures = agent_bridge::deserialize_pointer_gesture_args(*value);
  EXPECT_TRUE(gestures) << text << ": " << gestures.error();
  return gestures ? *gestures : std::vector<agent_bridge::AgentPointerChoreographyGestureArgs>{};
}

// A linear gesture from (x0, y0) to (x1, y1) at `at`, with extra keys `more` (", \"k\": v" form).
inline std::string gesture(const std::string& id, std::uint64_t at, double x0, double y0, double x1, double y1,
                           std::uint64_t duration_ms, const std::string& more = "") {
  return fmt::format(
      R"({{"id": "{}", "atMs": {}, "points": [[{}, {}], [{}, {}]], "durationMs": {}, "easing": "linear", "pathShape": "direct"{}}})",
      id, at, x0, y0, x1, y1, duration_ms, more);
}

inline recording::MonotonicInstant instant_from_now(std::int64_t ms) {
  const std::int64_t ns = recording::MonotonicInstant::now().total_ns() + ms * 1'000'000;
  return {ns / 1'000'000'000, ns % 1'000'000'000};
}

// A telemetry-style take of 1000 x 800 points started at `started`.
inline recording::ActiveRecording take_started_at(recording::MonotonicInstant started) {
  recording::ActiveRecording take;
  take.started_at = started;
  take.capture_space = recording::CaptureSpace{0, 0, 1000, 800};
  take.telemetry_only = true;
  take.isolate_physical_input = true;
  return take;
}

// Polls `ready` every millisecond for at most `limit`.
template <class F>
bool eventually(F&& ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

}  // namespace fw::pointer_choreography::testing
