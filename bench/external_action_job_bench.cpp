// How late a job's deliveries run on the real clock: a 5 s drag (625 samples 8 ms apart) and a
// 2000-character text (10 ms apart), each on a backend whose native calls do nothing and on the X11
// backend posting to a painted test window, printing the mean and largest lateness per event and
// the largest interval between drag samples. Run inside the e2e rig:
//   tests/e2e/rig build/bench/framewell-bench-external-action-job
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "external_action_driver/action_delivery.h"
#include "paint_window_child.h"

namespace {

using namespace fw::external_action;

// Shared by the typed action and by the due times in run(), so the schedule asked for and the one
// measured against cannot drift apart.
constexpr std::uint64_t kTextInterval = 10;

void report(const char* backend, const char* what, const std::vector<std::uint64_t>& lateness,
            std::uint64_t max_interval, bool ok) {
  // An empty list would divide by zero here and dereference end() below, so both figures fall back
  // to 0. The 0ull seed keeps the sum in 64 bits.
  const double mean = lateness.empty() ? 0
                                       : static_cast<double>(std::accumulate(lateness.begin(), lateness.end(), 0ull)) /
                                             static_cast<double>(lateness.size());
  const std::uint64_t largest = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  std::printf("%-5s %-16s %4zu events  lateness mean %.2f ms, largest %llu ms", backend, what, lateness.size(), mean,
              static_cast<unsigned long long>(largest));
  if (max_interval != 0) std::printf(", largest sample interval %llu ms", static_cast<unsigned long long>(max_interval));
  std::printf("%s\n", ok ? "" : "  (FAILED)");
}

// Takes the ports by value because post_unicode is replaced below; the caller's set stays as it
// was.
void run(const char* backend, DeliveryPorts ports, std::int32_t pid) {
  std::atomic<bool> cancel{false};
  CompiledExternalAction drag;
  drag.target = {"w", 0, pid, "bench", "drag bench", fw::CaptureArea{100, 100, 800, 600}};
  drag.action.id = "d";
  drag.action.kind = ExternalAction::Drag{"g", {0.1, 0.1}, {0.9, 0.9}, 5000};
  const auto outcome = deliver_external_action(drag, false, ports.clock.now(), cancel, ports);
  const auto* delivered = std::get_if<ExternalActionOutcome::Delivered>(&outcome.value);
  std::vector<std::uint64_t> lateness;
  std::uint64_t max_interval = 0;
  // Without evidence the list stays empty, and the report shows 0 events.
  if (delivered != nullptr && delivered->evidence) {
    const auto& evidence = *delivered->evidence;
    const auto& scheduled = evidence["scheduledSampleOffsetsMs"];
    const auto& actual = evidence["actualSampleOffsetsMs"];
    // Sample 0 is left out of the figures. Both offset arrays are read with the same index, so
    // they must run in parallel.
    for (std::size_t i = 1; i < actual.size(); ++i) {
      const auto a = actual[i].get<std::uint64_t>(), s = scheduled[i].get<std::uint64_t>();
      // The offsets are unsigned, so an early sample would wrap to a huge number; it counts as 0
      // instead. Scheduled at 24 ms, an actual 26 gives 2 and an actual 23 gives 0.
      lateness.push_back(a > s ? a - s : 0);
    }
    max_interval = evidence["maxActualSampleIntervalMs"].get<std::uint64_t>();
  }
  report(backend, "drag 5000 ms", lateness, max_interval, delivered != nullptr);

  // Keeps the drag's target and id; only the kind changes.
  CompiledExternalAction text = drag;
  text.action.kind = ExternalAction::TypeText{std::string(2000, 'a'), kTextInterval};
  RunInstant start;
  std::vector<std::uint64_t> typed;
  // The wrapper must call this saved copy: going through ports.post_unicode would call itself
  // without end.
  auto post = ports.post_unicode;
  ports.post_unicode = [&](std::int32_t target, const std::uint16_t* units, std::uint32_t count) {
    // Due times count calls, not characters: the third call finds two entries and is due at 20 ms,
    // so arriving at 23 ms records 3.
    const std::uint64_t due = typed.size() * kTextInterval;
    const std::uint64_t at = ms_between(start, ports.clock.now());
    typed.push_back(at > due ? at - due : 0);
    return post(target, units, count);
  };
  // The wrapper holds start by reference, so it must be set before delivery begins. Delivery gets
  // the same instant, which gives both sides one zero point.
  start = ports.clock.now();
  const auto text_outcome = deliver_external_action(text, false, start, cancel, ports);
  // A max interval of 0 makes report() leave out the sample interval, which only the drag has.
  report(backend, "text 2000 chars", typed, 0, std::holds_alternative<ExternalActionOutcome::Delivered>(text_outcome.value));
}

}  // namespace

int main() {
  const pid_t child = start_paint_window("framewell-bench-external-action-job");
  if (child < 0) return 1;

  // Starts from the native ports so that the clock stays real; only the calls replaced below do
  // nothing.
  DeliveryPorts fake = native_delivery_ports(nullptr);
  fake.blocking_alert = [](std::int32_t) { return std::nullopt; };
  fake.post_mouse = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, double) { return 0; };
  fake.post_mouse_dragged = [](std::int32_t, std::int32_t, double, double) { return 0; };
  fake.post_unicode = [](std::int32_t, const std::uint16_t*, std::uint32_t) { return 0; };
  run("fake", fake, child);
  run("X11", native_delivery_ports(nullptr), child);

  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return 0;
}
