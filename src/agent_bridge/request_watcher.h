// The request watcher: one thread per process that watches the instance folder (inotify) and checks
// "request.json" on each event for it and at least every 250 ms. It also keeps the instance findable:
// a folder deleted or moved away under the running process is made again and "instance.json"
// written at once (a deleted "instance.json" alone at the next periodic check), and a failing event
// source is re-created after a growing pause instead of being read in a loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "agent_bridge/bridge_host.h"

namespace fw::agent_bridge {

// Writes this instance's "instance.json" again (instance_registration.h); the watcher's thread.
using Reregister = std::function<std::expected<void, std::string>()>;

class RequestWatcher {
 public:
  // How the thread reads the event descriptor; tests give a failing one.
  using ReadEvents = std::function<ssize_t(int fd, void* buffer, std::size_t size)>;

  // Watches `folder`, prints "[agent-bridge] instance <id> watching <request path>" and starts the
  // thread. A folder that cannot be watched prints "[agent-bridge] watch failed: <cause>" and answers
  // that cause. `host` must outlive the watcher.
  static std::expected<std::unique_ptr<RequestWatcher>, std::string> start(BridgeHost& host,
                                                                           std::filesystem::path folder,
                                                                           Reregister reregister = {},
                                                                           ReadEvents read_events = {});
  // Stops the thread and waits for it: the quit sequence, and tests.
  ~RequestWatcher();
  RequestWatcher(const RequestWatcher&) = delete;
  RequestWatcher& operator=(const RequestWatcher&) = delete;

 private:
  RequestWatcher(int inotify_fd, int watch, int stop_fd) : inotify_fd_(inotify_fd), watch_(watch), stop_fd_(stop_fd) {}
  void run(BridgeHost& host, std::filesystem::path folder);
  // Makes the folder and its registration again and watches it; false (retried later) on failure.
  bool restore(const std::filesystem::path& folder);
  // Adds the folder's watch to the current event descriptor; -1 on failure.
  int add_watch(const std::filesystem::path& folder) const;
  // Closes a failed event descriptor; a new one is made once the pause is over.
  void drop_event_source();
  void make_event_source(const std::filesystem::path& folder);

  int inotify_fd_ = -1;  // -1 while the event source is being re-created
  int watch_ = -1;       // -1 once the folder's watch is gone
  int stop_fd_ = -1;
  Reregister reregister_;
  ReadEvents read_events_;
  int failures_ = 0;  // event-source errors in a row; the pause before re-creating doubles with each
  std::chrono::steady_clock::time_point retry_at_{};
  std::thread thread_;
};

}  // namespace fw::agent_bridge
