// The four watchers of the debug bridge folder, one thread each, on raw inotify over the folder.
// Editor state and performance capture broadcast each accepted change (at most one read per
// 100 ms; a change skipped by that rule is read once the 100 ms have passed); the bench watcher
// hands every event and every 500 ms idle check to `handle_bench_request`; sync calibration
// broadcasts a document whose canonical text changed, checking every 250 ms while quiet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"
#include "debug_bridge/bench_requests.h"

namespace fw::debug_bridge {

inline constexpr std::chrono::milliseconds kReadSpacing{100};
inline constexpr std::chrono::milliseconds kBenchIdleCheck{500};
inline constexpr std::chrono::milliseconds kSyncIdleCheck{250};

// Compact JSON with every object's members in ascending byte order of their keys.
std::string canonical_text(const json::Value& document);

// A running watcher thread. Destroying it ends the thread and joins it.
class RunningWatcher {
 public:
  RunningWatcher(int wake_fd, std::thread thread);
  ~RunningWatcher();
  RunningWatcher(const RunningWatcher&) = delete;
  RunningWatcher& operator=(const RunningWatcher&) = delete;

 private:
  int wake_fd_;  // eventfd that ends the loop
  std::thread thread_;
};

// Starts the watcher named by `tag` ("editor-state-watcher", "perf-capture-watcher",
// "bench-watcher", "sync-calibration-watcher") of `file` in `folder`, whose folder exists. A folder
// that cannot be watched prints "[<tag>] watch failed: <cause>" and answers null; an unknown tag
// answers null. `host` must outlive the watcher; `pid` is this instance's (bench watcher).
std::unique_ptr<RunningWatcher> start_request_watcher(BridgeHost& host, std::string_view tag,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& file, std::uint32_t pid);

}  // namespace fw::debug_bridge
