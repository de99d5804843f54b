// build/bench/framewell-bench-preview-clock: how late `wait_editor_preview_clock_until` wakes a page
// at 60 fps deadlines (the registry, the wall-to-steady conversion and a timer of an Asio task pool
// of the application's size, as the running instance has them), beside a bare
// clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME) to the same deadlines, in one run. Each side waits
// --waits times (default 1000), one wait after the other like a page's preview loop, and measures
// the lateness from the deadline to the moment its answer is ready. Prints:
//
//   figure preview_clock_lateness_us waits=<n> clock_median=<µs> clock_p99=<µs> nanosleep_median=<µs>
//          nanosleep_p99=<µs> ratio_median=<clock÷nanosleep> ratio_p99=<clock÷nanosleep>
//   figure preview_clock_reported_lateness_ms median=<ms> p99=<ms> (the answers' own whole-ms figure)
//
//   framewell-bench-preview-clock [--waits N]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "common/time.h"
#include "debug_bridge/preview_clocks.h"
#include "webview/pool_timer.h"

namespace {

using fw::debug_bridge::ClockAnswer;

constexpr double kFrameMs = 1000.0 / 60.0;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::int64_t now_unix_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The deadlines of one side: whole Unix ms of 60 fps frames from a moment just ahead.
std::vector<std::uint64_t> frame_deadlines(int waits) {
  const std::uint64_t start = fw::time::now_unix_ms() + 50;
  std::vector<std::uint64_t> deadlines;
  for (int i = 0; i < waits; ++i) deadlines.push_back(start + static_cast<std::uint64_t>(i * kFrameMs + 0.5));
  return deadlines;
}

}  // namespace

int main(int argc, char** argv) {
  int waits = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--waits" && i + 1 < argc) {
      waits = std::max(10, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: framewell-bench-preview-clock [--waits N]\n");
      return 2;
    }
  }

  asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  const auto host = fw::debug_bridge::system_preview_clock_host(
      [](std::string_view) { return true; },
      [&pool](std::chrono::steady_clock::time_point at, std::function<void()> task) { webview::post_at(pool, at, std::move(task)); });
  fw::debug_bridge::EditorPreviewClocks clocks;
  const auto started = clocks.start(host, "editor-1", 60);
  if (!started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
    return 1;
  }
  const auto id = started->at("clockId").get<std::uint64_t>();

  std::vector<double> clock_us, reported_ms, sleep_us;
  for (const auto deadline : frame_deadlines(waits)) {
    std::promise<std::pair<std::int64_t, ClockAnswer>> woke;
    clocks.wait_until(host, "editor-1", id, deadline, [&woke](ClockAnswer answer) {
      woke.set_value({now_unix_us(), std::move(answer)});
    });
    auto [at_us, answer] = woke.get_future().get();
    if (!answer) {
      std::fprintf(stderr, "wait failed: %s\n", answer.error().c_str());
      return 1;
    }
    clock_us.push_back(static_cast<double>(at_us - static_cast<std::int64_t>(deadline) * 1000));
    reported_ms.push_back(answer->at("latenessMs").get<double>());
  }
  for (const auto deadline : frame_deadlines(waits)) {
    const timespec at{static_cast<time_t>(deadline / 1000), static_cast<long>(deadline % 1000) * 1'000'000};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
    sleep_us.push_back(static_cast<double>(now_unix_us() - static_cast<std::int64_t>(deadline) * 1000));
  }
  pool.join();

  const double cm = percentile(clock_us, 0.5), c99 = percentile(clock_us, 0.99);
  const double sm = percentile(sleep_us, 0.5), s99 = percentile(sleep_us, 0.99);
  std::printf("%s\n", fmt::format("figure preview_clock_lateness_us waits={} clock_median={:.0f} clock_p99={:.0f} "
                                  "nanosleep_median={:.0f} nanosleep_p99={:.0f} ratio_median={:.2f} ratio_p99={:.2f}",
                                  waits, cm, c99, sm, s99, cm / std::max(sm, 1.0), c99 / std::max(s99, 1.0))
                          .c_str());
  std::printf("%s\n", fmt::format("figure preview_clock_reported_lateness_ms median={:.0f} p99={:.0f}",
                                  percentile(reported_ms, 0.5), percentile(reported_ms, 0.99))
                          .c_str());
  return 0;
}
