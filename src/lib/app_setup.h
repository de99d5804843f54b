// Application setup: the fixed order of steps that turns the bare shell into the running
// application. The steps' owners sit behind `SetupSteps` so that the order can be checked alone.
// Main thread, once per process.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// One method per setup step. Only create_tray and build_menu_bar may fail setup; the others log or
// ignore their own failures.
class SetupSteps {
 public:
  virtual ~SetupSteps() = default;
  virtual bool main_window_exists() = 0;
  virtual void set_accessory_policy() = 0;                 // [agent] skip taskbar and pager
  virtual void dress_main_for_background_agent() = 0;      // [agent] ignore mouse, alpha, level -1
  virtual std::expected<void, std::string> create_tray() = 0;
  virtual std::expected<void, std::string> build_menu_bar() = 0;  // [normal]
  virtual void start_instance_registry_cleanup() = 0;
  virtual void resume_pending_crash_recovery() = 0;        // [normal]
  virtual void allow_library_roots_in_asset_scope() = 0;
  virtual void start_crash_watchdog() = 0;
  virtual bool start_memory_pressure_source() = 0;         // false: the source could not be made
  virtual void install_dock_menu() = 0;                    // [normal]
  virtual void install_termination_watcher() = 0;
  virtual void apply_main_glass() = 0;                     // main only
  virtual void enable_main_webgpu() = 0;                   // main only
  virtual void add_main_window_listener() = 0;             // main only
  virtual void show_main_window() = 0;                     // [normal]
  virtual std::optional<std::filesystem::path> debug_bridge_dir() = 0;
  // Starts watcher `tag` of request file `file` in `folder` (its parent created already).
  virtual void start_request_watcher(std::string_view tag, const std::filesystem::path& folder,
                                     const std::filesystem::path& file) = 0;
  virtual std::expected<void, std::string> install_mcp_runtime() = 0;
  virtual std::expected<void, std::string> register_agent_bridge_instance() = 0;
  virtual std::optional<std::filesystem::path> agent_bridge_instance_dir() = 0;
  virtual void start_agent_bridge_watcher(const std::filesystem::path& folder, const std::filesystem::path& file) = 0;
  // Standard error lines of the best-effort steps ("[<tag>] …"), without the line feed.
  virtual void print_error(const std::string& line) = 0;
  virtual void log_native_error(const std::string& message) = 0;
};

// The four request files and their watchers' tags, in start order.
struct RequestWatcher {
  std::string_view tag;
  std::string_view file;
};
inline constexpr RequestWatcher kRequestWatchers[] = {
    {"editor-state-watcher", "editor-state.json"},
    {"perf-capture-watcher", "perf-capture-request.json"},
    {"bench-watcher", "bench-request.json"},
    {"sync-calibration-watcher", "sync-calibration-request.json"},
};

// Runs the steps in order; `background_agent` picks the [agent] or [normal] steps.
std::expected<void, std::string> run_app_setup(SetupSteps& steps, bool background_agent);

}  // namespace fw
