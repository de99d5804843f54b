// The application's web-view shell: the GTK/WebKitGTK shell built from the generated context, with
// the built-in files, the access list, the interface plugins and the command router wired in.
// Created and run on the main thread; lives until the process ends.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "config/app_context.h"
#include "editor/editor_system.h"
#include "editor/registry_editor_windows.h"
#include "editor/webview_editor_shell.h"
#include "editor/webview_parked_shell_host.h"
#include "editor_transfer/transfer_system.h"
#include "windows/background_window_host.h"
#include "windows/transfer_windows_host.h"
#include "shell/router.h"
#include "shell/runtime.h"
#include "webview/app.h"

namespace fw {

// The router's view of the shell's threads: the GTK main loop and the two pools.
class ShellRuntime final : public shell::Runtime {
 public:
  explicit ShellRuntime(webview::App& app) : app_(app) {}
  void run_on_main_thread(shell::Task task) override;
  void spawn(shell::Task task) override;
  void spawn_blocking(shell::Task task) override;
  void exit(int status) override;

 private:
  webview::App& app_;
};

struct AppShell {
  config::ApplicationContext context;
  // The editor windows; declared before `app`, whose windows' handlers use them while it goes.
  std::unique_ptr<editor::WebviewEditorShell> editor_shell;
  std::unique_ptr<editor::EditorSystem> editors;
  std::unique_ptr<editor::WebviewParkedShellHost> parked_shells;  // before `editors` goes
  std::unique_ptr<BackgroundWindowHost> background_windows;      // before `editors` goes
  std::unique_ptr<editor::RegistryEditorWindows> editor_windows;
  std::unique_ptr<TransferWindowsHost> transfer_windows;
  std::unique_ptr<editor_transfer::TransferSystem> transfers;  // before `editors` goes
  std::unique_ptr<webview::App> app;
  std::unique_ptr<ShellRuntime> runtime;
  std::unique_ptr<shell::Router> router;
};

// Builds the shell: schemes, asset scope, access check, the "app" plugin and the not-yet-available
// plugin namespaces, and `router` as the handler of every application command. Main thread.
// Error: "<what failed>: <cause>".
std::expected<std::unique_ptr<AppShell>, std::string> build_app_shell(config::ApplicationContext context,
                                                                      std::string invoke_key);

// Lets pages load the files below the folder of `path` (`path` itself when it is a folder, else its
// parent) through the asset protocol: the canonical folder first when it differs, then the written
// one, each as "<folder>/**". The root folder and the home folder itself are refused. Any thread.
std::expected<void, std::string> allow_asset_access_for_parent(webview::App& app, const std::filesystem::path& path);

// The "main" window's options from its configured settings.
webview::WindowOptions main_window_options(const config::ApplicationContext& context);

}  // namespace fw
