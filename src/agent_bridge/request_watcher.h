// The request watcher: one thread per process that watches the instance folder (inotify) and checks
// "request.json" on each event for it and at least every 250 ms.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "agent_bridge/bridge_host.h"

namespace fw::agent_bridge {

class RequestWatcher {
 public:
  // Watches `folder`, prints "[agent-bridge] instance <id> watching <request path>" and starts the
  // thread. A folder that cannot be watched prints "[agent-bridge] watch failed: <cause>" and answers
  // that cause. `host` must outlive the watcher.
  static std::expected<std::unique_ptr<RequestWatcher>, std::string> start(BridgeHost& host,
                                                                           std::filesystem::path folder);
  // Stops the thread and waits for it (tests); the application never destroys its watcher.
  ~RequestWatcher();
  RequestWatcher(const RequestWatcher&) = delete;
  RequestWatcher& operator=(const RequestWatcher&) = delete;

 private:
  RequestWatcher(int inotify_fd, int watch, int stop_fd) : inotify_fd_(inotify_fd), watch_(watch), stop_fd_(stop_fd) {}
  void run(BridgeHost& host, std::filesystem::path folder);

  int inotify_fd_ = -1;
  int watch_ = -1;  // -1 once the folder's watch is gone; re-added at the periodic check
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace fw::agent_bridge
