// Start-up removal of the web-view data stores left by earlier runs: "<data>/app.framewell/
// webkit-stores/<uuid>" folders. Deferred while another instance registered under the agent bridge's
// "instances" folder is alive (signal-0 probe); stores this process has open are kept. Reports
// through lines on standard error. Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::shell {

// The process id an "instances" entry names: "<u32>-<digits>" (optional "+" before the id); none
// for any other name.
std::optional<std::uint32_t> instance_entry_pid(std::string_view name);

// "<data_dir>/app.framewell/webkit-stores"; none without a home folder.
std::optional<std::filesystem::path> webkit_stores_dir();

// Stores this process's windows use, by identifier (the folder name); guarded, any thread.
void mark_data_store_in_use(const std::string& identifier);
void release_data_store(const std::string& identifier);
bool data_store_in_use(const std::string& identifier);

struct StaleStoreCleanup {
  std::optional<std::filesystem::path> bridge_root;  // agent_bridge_root_dir()
  std::optional<std::filesystem::path> stores_dir;   // webkit_stores_dir()
  std::uint32_t own_pid = 0;
  // 0 alive, else errno of kill(pid, 0).
  std::function<int(std::int32_t pid)> probe;
  std::function<void(const std::string& line)> log;  // one line, without its line feed
};

// The whole task; see the header comment.
void instance_registry_cleanup(const StaleStoreCleanup& task);

// The task over the real folders, probe and standard error.
StaleStoreCleanup default_stale_store_cleanup(std::optional<std::filesystem::path> bridge_root);

}  // namespace fw::shell
