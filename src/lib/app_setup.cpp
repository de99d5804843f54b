/*
 * Runs application setup as one fixed sequence of calls on SetupSteps, choosing by mode which
 * steps to leave out. A tray or menu bar failure ends the sequence with that error. The request
 * watchers and the agent bridge come last and turn their failures into error lines, and each
 * watcher's folder is made before it starts.
 */
#include "lib/app_setup.h"

#include <fmt/format.h>

#include "agent_bridge/bridge_paths.h"
#include "common/record_reader.h"

namespace fw {
namespace {

// Creates the parent of `file` with its missing ancestors, each new one 0700; the error is the cause.
std::expected<void, std::string> create_parent(const std::filesystem::path& file) {
  return agent_bridge::create_private_dirs(file.parent_path());
}

void start_request_watchers(SetupSteps& steps) {
  for (const auto& watcher : kRequestWatchers) {
    // Asked anew for each watcher, so an unknown home gives one error line per tag.
    const auto folder = steps.debug_bridge_dir();
    if (!folder) {
      steps.print_error(fmt::format("[{}] could not resolve home dir", watcher.tag));
      continue;
    }
    const auto file = *folder / watcher.file;
    // A failure costs this watcher alone; the loop goes on with the next.
    if (auto made = create_parent(file); !made) {
      steps.print_error(fmt::format("[{}] failed to create dir {}: {}", watcher.tag,
                                    json::debug_quoted(file.parent_path().string()), made.error()));
      continue;
    }
    steps.start_request_watcher(watcher.tag, *folder, file);
  }
}

void start_agent_bridge(SetupSteps& steps) {
  // A failed install is reported and the bridge still starts, whereas a failed registration below
  // stops it.
  if (auto installed = steps.install_mcp_runtime(); !installed) {
    steps.print_error("[agent-bridge] could not materialize MCP server: " + installed.error());
  }
  if (auto registered = steps.register_agent_bridge_instance(); !registered) {
    steps.print_error("[agent-bridge] failed to register app instance: " + registered.error());
    return;
  }
  const auto folder = steps.agent_bridge_instance_dir();
  if (!folder) {
    steps.print_error("[agent-bridge] could not resolve home dir");
    return;
  }
  const auto file = *folder / "request.json";
  if (auto made = create_parent(file); !made) {
    steps.print_error(
        fmt::format("[agent-bridge] failed to create dir {}: {}", file.parent_path().string(), made.error()));
    return;
  }
  steps.start_agent_bridge_watcher(*folder, file);
}

}  // namespace

std::expected<void, std::string> run_app_setup(SetupSteps& steps, bool background_agent) {
  if (background_agent) {
    steps.set_accessory_policy();
    if (steps.main_window_exists()) steps.dress_main_for_background_agent();
  }
  // Nothing after this line runs when the tray fails; the error goes to the caller unchanged.
  if (auto tray = steps.create_tray(); !tray) return tray;
  if (!background_agent) {
    if (auto menu = steps.build_menu_bar(); !menu) return menu;
  }
  steps.start_instance_registry_cleanup();
  if (!background_agent) steps.resume_pending_crash_recovery();
  steps.allow_library_roots_in_asset_scope();
  steps.start_crash_watchdog();
  if (!steps.start_memory_pressure_source()) steps.log_native_error("Failed to create system memory pressure source");
  if (!background_agent) steps.install_dock_menu();
  steps.install_termination_watcher();
  // Background mode gets these too: they depend on the main window existing, not on the mode.
  if (steps.main_window_exists()) {
    steps.apply_main_glass();
    steps.enable_main_webgpu();
    steps.add_main_window_listener();
  }
  // Comes after the glass, WebGPU and listener steps, so they have been applied by the time this
  // step shows the window.
  if (!background_agent) steps.show_main_window();
  start_request_watchers(steps);
  start_agent_bridge(steps);
  return {};
}

}  // namespace fw
