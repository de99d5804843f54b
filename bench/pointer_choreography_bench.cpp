// build/bench/framewell-bench-pointer-choreography: sample lateness of a 20-second, 40-gesture
// pointer choreography written into an in-memory take, idle and beside two busy threads. Each load
// runs three sides over the same planned deadlines:
//   - worker: the choreography worker itself (its thread, timer slack and waits), reading the
//     per-gesture maxSampleLatenessMs of its results (whole ms);
//   - waits: the worker's wait and write pieces timed per sample (µs resolution);
//   - sleep_until: a plain std::this_thread::sleep_until loop with the same writes.
// Prints per load:
//   figure pointer_choreography_lateness_ms load=<idle|busy2> waits_p50=.. waits_p99=.. waits_max=..
//          sleep_p50=.. sleep_p99=.. sleep_max=.. ratio_p50=<sleep÷waits> ratio_p99=.. ratio_max=..
//   figure pointer_choreography_worker_ms load=.. gesture_max_p50=.. gesture_max_p99=.. job_max=..
//
//   framewell-bench-pointer-choreography [--loads idle,busy2]
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "pointer_choreography/choreography_jobs.h"
#include "pointer_choreography/choreography_playback.h"

namespace {

namespace pc = fw::pointer_choreography;
using fw::recording::MonotonicInstant;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

MonotonicInstant in_ms(std::int64_t ms) {
  const std::int64_t ns = MonotonicInstant::now().total_ns() + ms * 1'000'000;
  return {ns / 1'000'000'000, ns % 1'000'000'000};
}

// 40 gestures every 500 ms across a 1000 x 800 capture: moves, drags and clicks in turn.
std::vector<pc::CompiledPointerGesture> choreography() {
  std::vector<fw::agent_bridge::AgentPointerChoreographyGestureArgs> args;
  for (int i = 0; i < 40; ++i) {
    fw::agent_bridge::AgentPointerChoreographyGestureArgs g;
    g.id = fmt::format("g{}", i);
    g.at_ms = static_cast<std::uint64_t>(i) * 500;
    const auto x = [](int k) { return 100.0 + 20.0 * k; };
    const auto y = [](int k) { return k % 2 ? 600.0 : 100.0; };
    g.points = {{x(i), y(i)}, {x(i + 1), y(i + 1)}};
    g.duration_ms = 200;
    g.pause_after_ms = 50;
    g.drag_from_start = i % 4 == 1;
    g.click_at_end = i % 4 == 3;
    args.push_back(std::move(g));
  }
  auto compiled = pc::compile_pointer_choreography(args, fw::pointer_choreography::PointerCoordinateSpace::Capture,
                                                   fw::recording::CaptureSpace{0, 0, 1000, 800}, std::nullopt);
  if (!compiled) {
    std::fprintf(stderr, "compile failed: %s\n", compiled.error().c_str());
    std::exit(1);
  }
  return *compiled;
}

std::shared_ptr<fw::recording::SessionSlot> fresh_take(MonotonicInstant started) {
  auto slot = std::make_shared<fw::recording::SessionSlot>();
  fw::recording::ActiveRecording take;
  take.started_at = started;
  take.capture_space = fw::recording::CaptureSpace{0, 0, 1000, 800};
  take.telemetry_only = true;
  slot->store(std::move(take));
  return slot;
}

// One side's per-sample lateness in ms: `wait` sleeps to each deadline, then the sample is written.
template <class Wait>
std::vector<double> timed_side(const std::vector<pc::CompiledPointerGesture>& gestures, Wait&& wait) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const MonotonicInstant start = in_ms(100);
  auto slot = fresh_take(start);
  std::vector<double> lateness;
  for (const auto& g : gestures) {
    const MonotonicInstant at = pc::instant_after_ms(start, g.at_ms);
    for (const auto& w : pc::planned_pointer_writes(g)) {
      const MonotonicInstant due = pc::instant_after_ms(at, w.due_ms);
      wait(due);
      (void)pc::append_authored_pointer_sample(*slot, start, w.event_type, due, w.at.x, w.at.y, g.at_ms + w.due_ms);
      lateness.push_back(static_cast<double>(MonotonicInstant::now().total_ns() - due.total_ns()) / 1e6);
    }
  }
  return lateness;
}

void run_load(const std::vector<pc::CompiledPointerGesture>& gestures, int busy) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  for (int i = 0; i < busy; ++i)
    spinners.emplace_back([&] {
      volatile std::uint64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) n = n + 1;
    });

  // The worker on its own dedicated thread, as the start command runs it.
  auto jobs = std::make_shared<pc::PointerChoreographyJobs>();
  pc::PointerChoreographyJob job;
  job.job_id = "bench";
  job.gesture_count = gestures.size();
  (void)jobs->insert_armed(job);
  const MonotonicInstant start = in_ms(100);
  auto slot = fresh_take(start);
  std::atomic<bool> done{false};
  auto failed = pc::start_dedicated_pointer_worker([&] {
    pc::run_pointer_choreography({"bench", gestures, start, start, job.cancel_flag, 0}, slot, jobs);
    done = true;
  });
  if (failed) {
    std::fprintf(stderr, "worker: %s\n", failed->c_str());
    std::exit(1);
  }
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto status = *jobs->status("bench");
  std::vector<double> gesture_max;
  for (const auto& r : status["results"]) gesture_max.push_back(r["maxSampleLatenessMs"].get<double>());

  std::atomic<bool> never{false};
  const auto waits = timed_side(gestures, [&](MonotonicInstant due) { pc::wait_until_deadline_or_cancelled(due, never); });
  const auto sleeps = timed_side(gestures, [](MonotonicInstant due) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due.total_ns())));
  });
  stop = true;
  for (auto& t : spinners) t.join();

  const char* load = busy ? "busy2" : "idle";
  const double w50 = percentile(waits, 0.5), w99 = percentile(waits, 0.99), wmax = percentile(waits, 1.0);
  const double s50 = percentile(sleeps, 0.5), s99 = percentile(sleeps, 0.99), smax = percentile(sleeps, 1.0);
  const auto ratio = [](double a, double b) { return a / std::max(b, 0.001); };
  std::printf("%s\n", fmt::format("figure pointer_choreography_lateness_ms load={} samples={} waits_p50={:.3f} "
                                  "waits_p99={:.3f} waits_max={:.3f} sleep_p50={:.3f} sleep_p99={:.3f} sleep_max={:.3f} "
                                  "ratio_p50={:.1f} ratio_p99={:.1f} ratio_max={:.1f}",
                                  load, waits.size(), w50, w99, wmax, s50, s99, smax, ratio(s50, w50), ratio(s99, w99),
                                  ratio(smax, wmax))
                          .c_str());
  std::printf("%s\n", fmt::format("figure pointer_choreography_worker_ms load={} phase={} gesture_max_p50={:.0f} "
                                  "gesture_max_p99={:.0f} job_max={}",
                                  load, status["phase"].get<std::string>(), percentile(gesture_max, 0.5),
                                  percentile(gesture_max, 0.99), status["maxSampleLatenessMs"].get<std::uint64_t>())
                          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string loads = "idle,busy2";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--loads" && i + 1 < argc) {
      loads = argv[++i];
    } else {
      std::fprintf(stderr, "usage: framewell-bench-pointer-choreography [--loads idle,busy2]\n");
      return 2;
    }
  }
  const auto gestures = choreography();
  if (loads.find("idle") != std::string::npos) run_load(gestures, 0);
  if (loads.find("busy2") != std::string::npos) run_load(gestures, 2);
  return 0;
}
