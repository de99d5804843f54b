// Test double of BridgeHost: a fixed window list, scripted focus answers, recorded events, tasks run
// at once on the calling thread. Thread-safe, for unit tests only.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/fake_recording_neighbours.h"

namespace fw::agent_bridge::testing {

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
    if (it == focus.end()) return false;
    return it->second;
  }
  std::expected<void, std::string> emit_to(const std::string& label, const std::string& event,
                                           json::Value payload) override {
    std::lock_guard lock(mutex_);
    if (!emit_error.empty()) return std::unexpected(emit_error);
    emitted.push_back({label, event, std::move(payload)});
    return {};
  }
  std::expected<void, std::string> emit_to_all(const std::string& event, json::Value payload) override {
    return emit_to("*", event, std::move(payload));
  }
  bool window_listens(const std::string& label, const std::string&) override {
    std::lock_guard lock(mutex_);
    return std::find(deaf.begin(), deaf.end(), label) == deaf.end();
  }
  void hear(const std::string& label) {
    std::lock_guard lock(mutex_);
    deaf.erase(std::remove(deaf.begin(), deaf.end(), label), deaf.end());
  }
  void spawn(std::function<void()> task) override { task(); }
  void exit_app() override {
    std::lock_guard lock(mutex_);
    ++exits;
  }
  bool screen_recording_allowed() override { return screen_allowed; }
  std::expected<json::Value, std::string> recording_sources() override { return sources; }
  RecordingNeighbours& recording() override { return neighbours; }

  std::vector<Emitted> take_emitted() {
    std::lock_guard lock(mutex_);
    return std::exchange(emitted, {});
  }

  // Set before use.
  std::vector<std::string> labels;
  std::map<std::string, std::expected<bool, std::string>> focus;
  std::string emit_error;
  std::vector<std::string> deaf;  // windows whose page does not listen yet (guarded; see hear)
  bool screen_allowed = true;
  std::expected<json::Value, std::string> sources = json::Value{{"instanceId", "fake"}};
  std::atomic<int> exits{0};
  FakeRecordingNeighbours neighbours;

 private:
  std::mutex mutex_;
  std::vector<Emitted> emitted;
};

}  // namespace fw::agent_bridge::testing
