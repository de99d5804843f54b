/*
 * Adapts the start-up steps to the running web-view shell: GTK hints and properties on the main
 * window, background clean-ups, watchers and calls into other subsystems. The application's setup
 * makes the steps after creating the main window, hands them to run_app_setup, and delivers the
 * launch files afterwards. The request and termination watchers, once started, register a quit
 * step that stops them. Two main-thread globals outlive the steps object: the shell for the Dock
 * callback, and the flag by which a later promotion to an interactive instance skips menu keys
 * already installed.
 */
#include "lib/shell_setup_steps.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "agent_bridge/agent_bridge.h"
#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/instance_registration.h"
#include "agent_bridge/webview_bridge_host.h"
#include "common/panic.h"
#include "agent_toolkit/toolkit_install.h"
#include "common/paths.h"
#include "config/app_identity.h"
#include "debug_bridge/bridge_folder.h"
#include "debug_bridge/debug_bridge_commands.h"
#include "diagnostics/native_log.h"
#include "lib/app_menu_keys.h"
#include "lib/app_shell.h"
#include "shell/dock_menu.h"
#include "lib/background_mode.h"
#include "lib/crash_watchdog.h"
#include "lib/memory_pressure_watch.h"
#include "lib/quit_sequence.h"
#include "lib/termination.h"
#include "lib/tray.h"
#include "windows/web_view_switches.h"
#include "windows/window_properties.h"
#include "library/library_folders.h"
#include "common/atomic_file.h"
#include "shell/page_scope.h"
#include "shell/pending_open_files.h"
#include "shell/stale_data_stores.h"

namespace fw {
namespace {

// Writes this process's "instance.json" with the facts of the moment (the mode may change).
std::expected<void, std::string> register_this_instance() {
  // Serves both as a setup step and as the callback given to the agent-bridge watcher, so the mode
  // is loaded at each call rather than remembered.
  return agent_bridge::register_agent_bridge_instance(
      {std::string(config::kVersionText), agent_bridge::running_executable_path(), BACKGROUND_AGENT_MODE.load()});
}

// The shell the Dock callback reaches; set on the main thread before the callback is installed.
webview::App* g_dock_app = nullptr;
// Whether the application menu's keys are installed (main thread).
bool g_menu_built = false;

// The promotion's steps on the main thread: the menu keys once, then the main window and the tray as
// an ordinary instance shows them.
agent_bridge::InteractiveSteps interactive_steps(webview::App& app) {
  agent_bridge::InteractiveSteps steps;
  steps.install_default_menu = [&app]() -> std::expected<void, std::string> {
    // The flag is read and set inside the main-thread call, so it needs no lock.
    auto done = app.call_on_main([&app] {
      if (!g_menu_built) install_app_menu_keys(app);
      g_menu_built = true;
      return true;
    });
    if (!done) return std::unexpected(done.error());
    return {};
  };
  steps.activate_regular = [&app]() -> std::expected<void, std::string> {
    auto done = app.call_on_main([&app]() -> std::expected<void, std::string> {
      // Reverses set_accessory_policy and dress_main_for_background_agent: alpha goes from 0.001
      // to 1.0 and the level from -1 to 0. The window is shown last, so a property that fails
      // returns its error before that, with the earlier changes left in place. Without a main
      // window the step succeeds and changes nothing.
      if (webview::Window* main = app.window("main")) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(main->widget()), FALSE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(main->widget()), FALSE);
        if (auto r = set_window_ignores_mouse(main->widget(), false); !r) return std::unexpected(r.error());
        if (auto r = set_window_alpha(main->widget(), 1.0); !r) return std::unexpected(r.error());
        if (auto r = set_window_level(main->widget(), 0); !r) return std::unexpected(r.error());
        main->show();
        main->unminimize();
      }
      return {};
    });
    // There are two layers of result: `done` holds the failure of the main-thread call itself,
    // `*done` the error of a window property.
    if (!done) return std::unexpected(done.error());
    return *done;
  };
  return steps;
}

// Holds references, so the shell and the editors must outlive it. The object itself is gone when
// app_setup returns, while watchers and tasks go on: their callbacks must not capture `this`.
class ShellSetupSteps final : public SetupSteps {
 public:
  ShellSetupSteps(webview::App& app, editor::EditorSystem& editors) : app_(app), editors_(editors) {}

  bool main_window_exists() override { return app_.window("main") != nullptr; }

  void set_accessory_policy() override {
    if (webview::Window* main = app_.window("main")) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(main->widget()), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(main->widget()), TRUE);
    }
  }

  void dress_main_for_background_agent() override {
    webview::Window* main = app_.window("main");
    if (!main) return;
    (void)set_window_ignores_mouse(main->widget(), true);
    // Practically transparent. A failure here or at the level ends the process.
    if (auto r = set_window_alpha(main->widget(), 0.001); !r) panic(r.error());
    if (auto r = set_window_level(main->widget(), -1); !r) panic(r.error());
  }

  // Qualified with the namespace because the bare name would find this member, which takes no
  // argument.
  std::expected<void, std::string> create_tray() override { return fw::create_tray(app_); }
  std::expected<void, std::string> build_menu_bar() override {
    install_app_menu_keys(app_);
    // Tells a later promotion that the keys are in place, so it does not install them twice.
    g_menu_built = true;
    return {};
  }
  void start_instance_registry_cleanup() override {
    // The task captures nothing and looks up its folder itself, so it does not depend on this
    // object's lifetime.
    app_.spawn_blocking(
        [] { shell::instance_registry_cleanup(shell::default_stale_store_cleanup(agent_bridge::agent_bridge_root_dir())); });
  }
  void resume_pending_crash_recovery() override {
    diagnostics::resume_pending_crash_recovery(shell_crash_recovery_host(app_, editors_));
  }

  void allow_library_roots_in_asset_scope() override {
    webview::App& app = app_;
    library::allow_library_roots_in_asset_scope(
        [&app](const std::filesystem::path& folder) { return allow_asset_access_for_parent(app, folder); });
    // An export that was killed left its temporary file in an export folder: gone at the next start.
    app_.spawn_blocking([] {
      for (auto kind : {library::LibraryDirectoryKind::VideoExport, library::LibraryDirectoryKind::ImageExport}) {
        auto folder = library::resolve_library_directory(kind);
        // A folder that cannot be resolved is skipped, and the other kind is still swept.
        if (!folder) continue;
        remove_stale_temporaries(*folder);
        if (kind == library::LibraryDirectoryKind::ImageExport) remove_stale_temporaries(*folder / "Exports");
      }
    });
  }

  void start_crash_watchdog() override { start_crash_watchdog_thread(app_, editors_); }

  bool start_memory_pressure_source() override {
    // The local reference lets the lambda capture the shell itself; naming app_ inside it would
    // capture `this`, which does not live as long as the watch.
    webview::App& app = app_;
    return start_memory_pressure_watch([&app](std::uint32_t flags) {
      report_memory_pressure(flags, [&app](std::string_view level) {
        app.emit("system-memory-pressure", json::Value{{"level", std::string(level)}});
      });
    });
  }

  void install_dock_menu() override {
    g_dock_app = &app_;
    // The lambda captures nothing so that it converts to a plain function pointer, which is why
    // the shell is reached through g_dock_app.
    framewell_install_dock_menu(+[](std::int32_t) {
      if (g_dock_app) fw::show_main_window(*g_dock_app);
    });
  }

  void install_termination_watcher() override {
    webview::App& app = app_;
    // Set before the watcher is installed, so the path is in place when a signal arrives. The
    // published log path is preferred, with native_log_path() as the fallback.
    set_termination_log_path(published_native_log_path().value_or(native_log_path()));
    if (install_termination_signal_watcher([&app] { exit_app(app); })) {
      add_quit_step("the termination-signal watcher", stop_termination_signal_watcher);
    }
  }

  void apply_main_glass() override {}
  void enable_main_webgpu() override {
    if (webview::Window* main = app_.window("main")) framewell_enable_webgpu(main->web_view());
  }

  void add_main_window_listener() override {
    webview::Window* main = app_.window("main");
    if (!main) return;
    // Runs after the shell's own delete handler; answering TRUE keeps the window, which is hidden.
    g_signal_connect(main->widget(), "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                       gtk_widget_hide(widget);
                       // In C++ TRUE is a bool; the cast gives the lambda the gboolean return type
                       // that GTK reads from the handler.
                       return gboolean(TRUE);
                     }),
                     nullptr);
  }

  void show_main_window() override { fw::show_main_window(app_); }

  std::optional<std::filesystem::path> debug_bridge_dir() override { return debug_bridge::debug_bridge_dir(); }

  void start_request_watcher(std::string_view tag, const std::filesystem::path& folder,
                             const std::filesystem::path& file) override {
    auto watcher = debug_bridge::start_bridge_request_watcher(tag, folder, file);
    if (!watcher) return;
    // A closure that owns a unique_ptr cannot be copied, but one that shares it can. The reset
    // destroys the watcher when the quit step runs, whatever copies of the closure remain.
    auto held = std::make_shared<std::unique_ptr<debug_bridge::RunningWatcher>>(std::move(watcher));
    add_quit_step("the debug-bridge request watcher", [held] { held->reset(); });
  }
  std::expected<void, std::string> install_mcp_runtime() override {
    if (auto entry = agent_toolkit::install_mcp_runtime(); !entry) return std::unexpected(entry.error());
    return {};
  }
  std::expected<void, std::string> register_agent_bridge_instance() override { return register_this_instance(); }
  std::optional<std::filesystem::path> agent_bridge_instance_dir() override {
    return agent_bridge::agent_bridge_instance_dir();
  }
  void start_agent_bridge_watcher(const std::filesystem::path& folder, const std::filesystem::path&) override {
    // Never destroyed: native request tasks may hold it until the process ends.
    static auto* host = new agent_bridge::WebviewBridgeHost(app_, interactive_steps(app_));
    // The static host is built at the first call and keeps that call's shell.
    auto watcher = agent_bridge::start_agent_bridge_watcher(*host, folder, register_this_instance);
    if (!watcher) return;
    auto held = std::make_shared<std::unique_ptr<agent_bridge::RequestWatcher>>(std::move(watcher));
    add_quit_step("the agent-bridge request watcher", [held] { held->reset(); });
  }

  void print_error(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  void log_native_error(const std::string& message) override {
    write_native_log_line("error", std::nullopt, message);
  }

 private:
  webview::App& app_;
  editor::EditorSystem& editors_;
};

}  // namespace

std::unique_ptr<SetupSteps> make_shell_setup_steps(webview::App& app, editor::EditorSystem& editors) {
  return std::make_unique<ShellSetupSteps>(app, editors);
}

void show_main_window(webview::App& app) {
  // The mode is checked at the call, but the window is looked up when the posted work runs, as it
  // may be gone by then.
  if (BACKGROUND_AGENT_MODE.load()) return;
  app.post([&app] {
    webview::Window* main = app.window("main");
    if (!main) return;
    main->show();
    main->unminimize();
    main->focus();
  });
}

void exit_app(webview::App& app) { app.exit(0); }

void deliver_launch_files(webview::App& app, const std::vector<std::string>& arguments) {
  std::error_code ec;
  // With the error code a failed lookup does not throw; the launch files are then worked out with
  // an empty path.
  const auto cwd = std::filesystem::current_path(ec);
  std::vector<std::string> paths;
  for (const auto& url : shell::launch_file_urls(arguments, cwd)) {
    // A URL that yields no local path is dropped without stopping the others.
    if (auto path = shell::local_path_of_file_url(url)) paths.push_back(std::move(*path));
  }
  if (paths.empty()) return;
  // Files the user opened the application with are the user's choice.
  for (const auto& p : paths) shell::page_scope().grant_choice(p);
  // Queued before the event goes out, so a page that reacts to it by taking the pending files
  // finds them there.
  shell::append_pending_open_files(paths);
  // One event carries all the paths: two files give one array of two strings.
  json::Value list = json::Value::array();
  for (const auto& p : paths) list.push_back(p);
  app.emit("os-open-files", std::move(list));
}

}  // namespace fw
