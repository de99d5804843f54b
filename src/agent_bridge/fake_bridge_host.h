// Test double of BridgeHost: a fixed window list, scripted focus answers, recorded events, tasks run
// at once on the calling thread. Thread-safe, for unit tests only.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent_bridge/agent_input_commands.h"
#include "agent_bridge/bridge_host.h"
#include "agent_bridge/fake_recording_neighbours.h"

namespace fw::agent_bridge::testing {

// Answers come from the public fields, and sent events collect in `emitted` until a test takes
// them. The mutex covers the labels, focus answers, deaf list, events and shadow spawns; the
// screen permission and the sources are read without it, so they must be settled before other
// threads start. The input ports capture this object and must not outlive it.
class FakeBridgeHost final : public BridgeHost {
 public:
  struct Emitted {
    std::string label, event;
    json::Value payload;
  };

  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    return labels;
  }
  std::expected<bool, std::string> window_is_focused(const std::string& label) override {
    std::lock_guard lock(mutex_);
    const auto it = focus.find(label);
    // A label without a scripted answer counts as open but unfocused; to play a vanished window,
    // store an error under its label.
    if (it == focus.end()) return false;
    return it->second;
  }
  std::expected<void, std::string> emit_to(const std::string& label, const std::string& event,
                                           json::Value payload) override {
    std::lock_guard lock(mutex_);
    // A scripted failure records nothing, and it applies to emit_to_all as well, which comes
    // through here.
    if (!emit_error.empty()) return std::unexpected(emit_error);
    emitted.push_back({label, event, std::move(payload)});
    return {};
  }
  std::expected<void, std::string> emit_to_all(const std::string& event, json::Value payload) override {
    // The label "*" marks a broadcast in the recorded events. The lock is left to emit_to, because
    // the mutex is not recursive.
    return emit_to("*", event, std::move(payload));
  }
  bool window_listens(const std::string& label, const std::string&) override {
    std::lock_guard lock(mutex_);
    // Windows listen unless listed as deaf, whatever the event is.
    return std::find(deaf.begin(), deaf.end(), label) == deaf.end();
  }
  // Ends the deafness of a window, dropping duplicates too. It takes the lock, so a test can call
  // it while another thread is polling window_listens.
  void hear(const std::string& label) {
    std::lock_guard lock(mutex_);
    deaf.erase(std::remove(deaf.begin(), deaf.end(), label), deaf.end());
  }
  // The task has finished by the time this returns, so a caller must not hold a lock that the task
  // takes.
  void spawn(std::function<void()> task) override { task(); }
  // Sleeps until `when` on the calling thread, then runs the task.
  void spawn_at(std::chrono::steady_clock::time_point when, std::function<void()> task) override {
    std::this_thread::sleep_until(when);
    task();
  }
  void exit_app() override {
    std::lock_guard lock(mutex_);
    ++exits;
  }
  bool screen_recording_allowed() override { return screen_allowed; }
  std::expected<json::Value, std::string> recording_sources() override { return sources; }
  RecordingNeighbours& recording() override { return neighbours; }
  // Inert input: every native call succeeds without posting, no alert, no activity, no samples;
  // waits end at once (a task posted while one runs waits for it, so long commands never nest);
  // events go to emit_to_all.
  InputPorts input_ports() override {
    InputPorts ports;
    ports.post_key = [](std::int32_t, std::uint16_t, std::uint64_t, std::int32_t) { return 0; };
    ports.post_unicode = [](std::int32_t, const std::uint16_t*, std::uint32_t) { return 0; };
    ports.post_mouse = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, double) { return 0; };
    ports.post_mouse_dragged = [](std::int32_t, std::int32_t, double, double) { return 0; };
    // A pid below 1 gets the nonzero answer -25200, so a test can reach that path with pid 0.
    ports.ax_press = [](std::int32_t pid, double, double) { return pid < 1 ? -25200 : 0; };
    ports.blocking_alert = [](std::int32_t) { return std::optional<std::string>(); };
    ports.activity_active = [] { return false; };
    ports.recording_shown = [] { return false; };
    // Answers -103 for every pid and leaves the frame buffer unwritten.
    ports.focused_frame = [](std::int32_t, double*) { return -103; };
    ports.spawn_shadow_pointer = [this](std::vector<external_action::ShadowPath> paths, std::uint64_t generation,
                                        std::uint64_t) {
      std::lock_guard lock(mutex_);
      // Keeps the number of paths and the generation, which is enough to check that a playback was
      // asked for.
      shadow_spawns.push_back({paths.size(), generation});
    };
    ports.clear_shadow_pointer = [] {};
    ports.record_key = [](std::string_view, std::uint16_t, std::optional<std::string>, std::uint32_t) {};
    ports.emit_to_all = [this](const std::string& event, json::Value payload) { (void)emit_to_all(event, std::move(payload)); };
    ports.pacer.now = [] { return PaceClock::now(); };
    ports.pacer.run_at = [](PaceClock::time_point, std::function<void()> task) {
      // The due time is ignored, and each thread has its own queue. If task A posts B while it
      // runs, the inner call just queues B and returns; A finishes, then the outer loop runs B.
      // The outermost call returns once the queue is empty.
      thread_local std::deque<std::function<void()>> queue;
      thread_local bool draining = false;
      queue.push_back(std::move(task));
      if (draining) return;
      draining = true;
      while (!queue.empty()) {
        // Taken off the queue before it runs, so whatever it posts lines up behind the tasks
        // already waiting.
        auto next = std::move(queue.front());
        queue.pop_front();
        next();
      }
      draining = false;
    };
    return ports;
  }

  std::vector<Emitted> take_emitted() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so the next call returns just the events sent since this one.
    return std::exchange(emitted, {});
  }

  // Set before use.
  std::vector<std::string> labels;
  std::map<std::string, std::expected<bool, std::string>> focus;
  // Empty lets events through; other text becomes the error of each send.
  std::string emit_error;
  std::vector<std::string> deaf;  // windows whose page does not listen yet (guarded; see hear)
  bool screen_allowed = true;
  struct ShadowSpawn {
    std::size_t paths;
    std::uint64_t generation;
  };
  std::vector<ShadowSpawn> shadow_spawns;  // playbacks started, not run
  std::expected<json::Value, std::string> sources = json::Value{{"instanceId", "fake"}};
  // Atomic, so a test can poll it without the private mutex.
  std::atomic<int> exits{0};
  FakeRecordingNeighbours neighbours;

 private:
  std::mutex mutex_;
  std::vector<Emitted> emitted;
};

}  // namespace fw::agent_bridge::testing
