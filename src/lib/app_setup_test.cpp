/*
 * Checks run_app_setup against a recorder that replaces the real steps and writes down their calls
 * as strings. Two tests compare whole call lists, so an added, missing or moved step fails them.
 * By default the recorder knows no home folder, which ends a complete list in the same error
 * lines. The other two tests supply folders and work in real directories under the temporary
 * folder, which they remove before and after.
 */
#include "lib/app_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace fw {
namespace {

// Records every step by name, in call order.
class RecordingSteps : public SetupSteps {
 public:
  // Query methods leave no entry here; actions push a name, and output lines get the prefix
  // "stderr " or "log ".
  std::vector<std::string> calls;
  bool has_main = true;
  bool tray_fails = false;
  bool pressure_fails = false;
  // While empty, setup reports an unknown home for the agent bridge and doesn't start its watcher.
  std::optional<std::filesystem::path> bridge_dir;

  bool main_window_exists() override { return has_main; }
  void set_accessory_policy() override { calls.push_back("accessory"); }
  void dress_main_for_background_agent() override { calls.push_back("dress-main"); }
  std::expected<void, std::string> create_tray() override {
    calls.push_back("tray");
    if (tray_fails) return std::unexpected(std::string("no tray"));
    return {};
  }
  std::expected<void, std::string> build_menu_bar() override {
    calls.push_back("menu");
    return {};
  }
  void start_instance_registry_cleanup() override { calls.push_back("instances"); }
  void resume_pending_crash_recovery() override { calls.push_back("recovery"); }
  void allow_library_roots_in_asset_scope() override { calls.push_back("library-scope"); }
  void start_crash_watchdog() override { calls.push_back("watchdog"); }
  // The call is recorded even when it fails, so the list shows the attempt followed by the log
  // line.
  bool start_memory_pressure_source() override {
    calls.push_back("pressure");
    return !pressure_fails;
  }
  void install_dock_menu() override { calls.push_back("dock"); }
  void install_termination_watcher() override { calls.push_back("termination"); }
  void apply_main_glass() override { calls.push_back("glass"); }
  void enable_main_webgpu() override { calls.push_back("webgpu"); }
  void add_main_window_listener() override { calls.push_back("listener"); }
  void show_main_window() override { calls.push_back("show-main"); }
  std::optional<std::filesystem::path> debug_bridge_dir() override { return std::nullopt; }
  // The bare tag is recorded, which keeps a started watcher distinct from an error line that holds
  // the tag in brackets.
  void start_request_watcher(std::string_view tag, const std::filesystem::path&,
                             const std::filesystem::path&) override {
    calls.push_back(std::string(tag));
  }
  std::expected<void, std::string> install_mcp_runtime() override {
    calls.push_back("mcp");
    return {};
  }
  std::expected<void, std::string> register_agent_bridge_instance() override {
    calls.push_back("bridge-register");
    return {};
  }
  std::optional<std::filesystem::path> agent_bridge_instance_dir() override { return bridge_dir; }
  void start_agent_bridge_watcher(const std::filesystem::path&, const std::filesystem::path&) override {
    calls.push_back("bridge-watcher");
  }
  void print_error(const std::string& line) override { calls.push_back("stderr " + line); }
  void log_native_error(const std::string& message) override { calls.push_back("log " + message); }
};

// What setup does last when neither folder is known: one line per request watcher, then the
// install and the registration, which still run, then the bridge's own error line.
const std::vector<std::string> kNoHomeTail = {
    "stderr [editor-state-watcher] could not resolve home dir",
    "stderr [perf-capture-watcher] could not resolve home dir",
    "stderr [bench-watcher] could not resolve home dir",
    "stderr [sync-calibration-watcher] could not resolve home dir",
    "mcp",
    "bridge-register",
    "stderr [agent-bridge] could not resolve home dir",
};

std::vector<std::string> with_tail(std::vector<std::string> head) {
  head.insert(head.end(), kNoHomeTail.begin(), kNoHomeTail.end());
  return head;
}

TEST(AppSetup, RunsTheStepsOfEachModeInOrder) {
  RecordingSteps normal;
  ASSERT_TRUE(run_app_setup(normal, false));
  EXPECT_EQ(normal.calls, with_tail({"tray", "menu", "instances", "recovery", "library-scope", "watchdog", "pressure",
                                     "dock", "termination", "glass", "webgpu", "listener", "show-main"}));

  // Against the normal list, agent mode adds accessory and dress-main in front of the tray and
  // lacks menu, recovery, dock and show-main.
  RecordingSteps agent;
  ASSERT_TRUE(run_app_setup(agent, true));
  EXPECT_EQ(agent.calls, with_tail({"accessory", "dress-main", "tray", "instances", "library-scope", "watchdog",
                                    "pressure", "termination", "glass", "webgpu", "listener"}));
}

TEST(AppSetup, OnlyTheTrayFailsSetupAndMissingPrerequisitesAreSkipped) {
  RecordingSteps failing;
  failing.tray_fails = true;
  // The tray's text comes back unchanged, and the list with one entry shows that setup stopped
  // there.
  EXPECT_EQ(run_app_setup(failing, false).error(), "no tray");
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"tray"}));

  // Without a main window the dress, glass, WebGPU and listener steps drop out. The failed memory
  // pressure source adds a log line, and setup carries on to the termination watcher.
  RecordingSteps bare;
  bare.has_main = false;
  bare.pressure_fails = true;
  ASSERT_TRUE(run_app_setup(bare, true));
  EXPECT_EQ(bare.calls, with_tail({"accessory", "tray", "instances", "library-scope", "watchdog", "pressure",
                                   "log Failed to create system memory pressure source", "termination"}));
}

TEST(AppSetup, StartsTheWatchersInTheirFolders) {
  const auto dir = std::filesystem::temp_directory_path() / "fw-setup-test";
  // Leftovers of an earlier run would keep their old permissions and spoil the check on freshly
  // made folders.
  std::filesystem::remove_all(dir);
  struct WithHome : RecordingSteps {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> debug_bridge_dir() override { return folder; }
  } steps;
  steps.folder = dir / "debug-bridge";
  steps.bridge_dir = dir / "bridge";
  ASSERT_TRUE(run_app_setup(steps, false));
  // The last seven calls are four request watchers, the install, the registration and the bridge
  // watcher. With both folders known, no error line comes between them.
  const std::vector<std::string> tail(steps.calls.end() - 7, steps.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"editor-state-watcher", "perf-capture-watcher", "bench-watcher",
                                            "sync-calibration-watcher", "mcp", "bridge-register", "bridge-watcher"}));
  // The recorder makes no folders, so these come from setup itself.
  EXPECT_TRUE(std::filesystem::is_directory(steps.folder));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "bridge"));
  // Made private, whatever the umask: the folders hold requests from any process of this user.
  for (const auto& made : {dir, steps.folder, dir / "bridge"}) {
    // `dir` is checked as well, because setup had to make it as a missing ancestor.
    EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all) << made;
  }
  std::filesystem::remove_all(dir);
}

TEST(AppSetup, AWatcherWhoseFolderCannotBeMadeStaysOff) {
  const auto dir = std::filesystem::temp_directory_path() / "fw-setup-test-blocked";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The quotes in the name make the escaping in the error text visible.
  std::ofstream(dir / "file \"quoted\"") << "x";  // a file where the folder would go
  struct Blocked : RecordingSteps {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> debug_bridge_dir() override { return folder; }
  } steps;
  steps.folder = dir / "file \"quoted\"" / "debug-bridge";
  // This folder can be made, as it sits directly in `dir`, so the bridge adds no error line to the
  // four counted below.
  steps.bridge_dir = dir / "bridge";
  ASSERT_TRUE(run_app_setup(steps, false));
  std::vector<std::string> lines;
  for (const auto& call : steps.calls) {
    if (call.starts_with("stderr [")) lines.push_back(call);
  }
  ASSERT_EQ(lines.size(), 4u);
  // The path as the error line shows it: wrapped in quotes, with each inner quote preceded by a
  // backslash.
  const std::string quoted = "\"" + dir.string() + "/file \\\"quoted\\\"/debug-bridge\"";
  // Compared as a prefix, since the cause that follows the colon isn't fixed by this test.
  EXPECT_TRUE(lines[0].starts_with("stderr [editor-state-watcher] failed to create dir " + quoted + ": ")) << lines[0];
  EXPECT_TRUE(lines[3].starts_with("stderr [sync-calibration-watcher] failed to create dir " + quoted + ": ")) << lines[3];
  for (const auto& tag : {"editor-state-watcher", "perf-capture-watcher", "bench-watcher", "sync-calibration-watcher"}) {
    EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), tag), 0) << tag << " is not started";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fw
