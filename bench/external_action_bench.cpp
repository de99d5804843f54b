// The two input routes side by side: a 5 s drag sampled every 8 ms (625 dragged events) posted to a
// painted test window by the process route and by the session route, in µs per event, beside the
// cost of one Accessibility trust test (first and cached). Run inside the e2e rig:
//   tests/e2e/rig build/bench/framewell-bench-external-action
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "framewell_external_action.h"
#include "paint_window_child.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvents = 625;  // 5 s at one sample per 8 ms

double micros_per(const std::function<int32_t(int)>& post, int count, int* failures) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) *failures += post(i) != 0;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main() {
  const pid_t child = start_paint_window("framewell-bench-external-action");
  if (child < 0) return 1;
  const auto first_trust_start = Clock::now();
  const int32_t trusted = framewell_external_action_is_trusted();
  const double first_trust = std::chrono::duration<double, std::micro>(Clock::now() - first_trust_start).count();
  int trust_failures = 0;
  const double cached_trust = micros_per([](int) { return framewell_external_action_is_trusted() == 1 ? 0 : 1; }, 100,
                                         &trust_failures);
  const auto point = [](int i) { return std::pair<double, double>{150.0 + i, 150.0 + i * 0.5}; };
  int process_failures = 0, session_failures = 0;
  const double process = micros_per(
      [&](int i) {
        const auto [x, y] = point(i);
        return framewell_external_action_post_mouse_dragged(child, 0, x, y);
      },
      kEvents, &process_failures);
  const double session = micros_per(
      [&](int i) {
        const auto [x, y] = point(i);
        return framewell_external_action_session_mouse_dragged(0, x, y);
      },
      kEvents, &session_failures);
  std::printf("trust test: %s, first %.0f µs, cached %.1f µs\n", trusted == 1 ? "trusted" : "not trusted", first_trust,
              cached_trust);
  std::printf("process route (XSendEvent): %d dragged events, %.1f µs per event, %d failed\n", kEvents, process,
              process_failures);
  std::printf("session route (XTest): %d dragged events, %.1f µs per event, %d failed\n", kEvents, session,
              session_failures);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return process_failures + session_failures == 0 ? 0 : 1;
}
