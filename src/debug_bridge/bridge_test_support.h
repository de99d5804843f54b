// Test support of the debug bridge: a temporary folder, files written as outside tools write them, and a
// host that records what the watchers and the bench handler do. For unit tests only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_bridge/temp_data_home.h"
#include "debug_bridge/bench_requests.h"

namespace fw::debug_bridge::testing {

// A fresh folder (also XDG_DATA_HOME) for the life of the object, and the bytes and mode of files.
using agent_bridge::testing::mode_of;
using TempFolder = agent_bridge::testing::TempDataHome;
inline std::string file_bytes(const std::filesystem::path& file) { return agent_bridge::testing::read_text(file); }

// Writes as an outside tool does: a temporary sibling, then a rename over the target.
inline void write_by_rename(const std::filesystem::path& target, const std::string& text) {
  const auto temporary = target.parent_path() / fmt::format(".{}.{}.tmp.json", target.stem().string(), ::getpid());
  std::ofstream(temporary, std::ios::binary) << text;
  std::filesystem::rename(temporary, target);
}

// Records every call; thread-safe, with a bounded wait for a condition over the record.
class RecordingHost final : public BridgeHost {
 public:
  struct Emission {
    std::string target;  // "*" for every web view, "ready <label> background|focus", or the label
    std::string event;
    json::Value payload;
  };

  void emit_all(std::string_view event, const json::Value& payload) override { add({"*", std::string(event), payload}); }
  std::expected<void, std::string> emit_to(const std::string& label, std::string_view event,
                                           json::Value payload) override {
    add({label, std::string(event), std::move(payload)});
    return {};
  }
  bool is_background_only(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return std::find(background_labels.begin(), background_labels.end(), label) != background_labels.end();
  }
  void emit_when_editor_ready(std::string label, json::Value document, bool background) override {
    add({fmt::format("ready {} {}", label, background ? "background" : "focus"), "bench-request", std::move(document)});
  }
  void print_line(const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }

  std::vector<Emission> emissions() {
    std::lock_guard lock(mutex_);
    return emissions_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    emissions_.clear();
    lines_.clear();
  }
  // Waits at most 10 s until `done(emissions, lines)` holds; answers whether it did.
  bool wait_for(const std::function<bool(const std::vector<Emission>&, const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(emissions_, lines_); });
  }

  std::vector<std::string> background_labels;  // set before use

 private:
  void add(Emission emission) {
    std::lock_guard lock(mutex_);
    emissions_.push_back(std::move(emission));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Emission> emissions_;
  std::vector<std::string> lines_;
};

}  // namespace fw::debug_bridge::testing
