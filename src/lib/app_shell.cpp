/*
 * Puts the application shell together and carries calls between its pages and the native
 * subsystems. build_app_shell creates the web-view app, a runtime over it and a router over the
 * runtime, then installs the access check and plugins, has the subsystems register their commands,
 * and connects the router last. A page's application command goes through dispatch_to_router, and
 * the router's answer is turned back into a web-view reply. Many callbacks hold raw pointers or
 * references to objects that AppShell owns, so the shell must outlive them. A failed registration
 * returns a text that names the subsystem.
 */
#include "lib/app_shell.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <string_view>

#include <fmt/format.h>

#include "agent_bridge/agent_bridge.h"
#include "agent_bridge/agent_input_commands.h"
#include "agent_bridge/editor_capture_presentation.h"
#include "agent_bridge/project_commands.h"
#include "ai_clients/ai_client_commands.h"
#include "ai_clients/ai_terminal.h"
#include "capture/displays.h"
#include "editor/background_build.h"
#include "editor/bench_sync.h"
#include "config/access_list.h"
#include "debug_bridge/debug_bridge_commands.h"
#include "audio/audio_commands.h"
#include "audio/voice_commands.h"
#include "audio_capture/audio_trim_command.h"
#include "camera/camera_commands.h"
#include "capture/capture_commands.h"
#include "mic_capture/mic_level_monitor.h"
#include "permissions/permission_commands.h"
#include "config/asset_scope.h"
#include "config/bundle_serving.h"
#include "agent_bridge/session_recording_neighbours.h"
#include "agent_bridge/take_runner.h"
#include "editor/editor_commands.h"
#include "editor/project_commands.h"
#include "editor/editor_resume.h"
#include "editor/recording_editor.h"
#include "editor_transfer/transfer_commands.h"
#include "editor_window_capture/recording_commands.h"
#include "window_freeze_frame.h"
#include "export/export_commands.h"
#include "export/render_failure.h"
#include "lib/held_mouse_buttons.h"
#include "lib/system_process_stand_in.h"
#include "recording/recording_commands.h"
#include "shell/diagnostics_commands.h"
#include "shell/inline_commands.h"
#include "shell/paint_path.h"
#include "shell/app_settings_file.h"
#include "shell/page_scope.h"
#include "shell/system_commands.h"
#include "shell/updater.h"
#include "windows/app_windows.h"
#include "windows/camera_windows.h"
#include "windows/overlay_windows.h"
#include "windows/own_windows_aside.h"
#include "windows/web_process_log.h"
#include "test_rig/editor_recorder_probe.h"
#include "test_rig/file_drop_probe.h"
#include "test_rig/parked_shell_probes.h"
#include "lib/page_scope_setup.h"
#include "lib/crash_report_command.h"
#include "lib/crash_watchdog.h"
#include "lib/project_reads.h"
#include "lib/relaunch.h"
#include "overlay/overlay_commands.h"
#include "lib/clipboard_image.h"
#include "windows/export_host.h"
#include "lib/shell_setup_steps.h"
#include "library/library_commands.h"
#include "test_rig/test_rig.h"
#include "test_rig/test_rig_render_card.h"
#include "library/library_folders.h"
#include "library/storage_commands.h"
#include "media_mask_tracker/tracking_commands.h"
#include "timeline_import/timeline_import_commands.h"
#include "common/paths.h"
#include "webview/plugin_args.h"
#include "webview/uri.h"

namespace fw {
namespace {

// The interface plugins and shell namespaces the web-view shell does not answer itself (it answers
// "event", "window", "dialog", "clipboard-manager", "opener", "global-shortcut" and "menu"; "fs" is
// the project reads', "path" is answered below). None has an owner yet: their listed commands answer "<key> is not available
// yet" once the access list allows them.
constexpr std::array<std::string_view, 5> kPendingPlugins = {
    "liquid-glass", "image", "resources", "tray", "webview",
};

constexpr auto kExitGrace = std::chrono::milliseconds(300);

// The version of the web-view shell itself ("plugin:app|shell_version").
constexpr std::string_view kShellVersion = "1.0.0";

// Serves a page's bundle file: the URI's path goes to the bundle lookup, and when that gives
// nothing the page gets a 404 with an empty body.
webview::Response bundle_response(const webview::SchemeRequest& request) {
  webview::Response response;
  auto served = config::serve_bundle_path(webview::path_of(request.uri));
  if (!served) {
    response.status = 404;
    response.mime = "text/plain";
    return response;
  }
  response.status = served->status;
  response.mime = served->mime;
  response.body = std::move(served->body);
  for (auto& header : served->headers) response.headers.push_back(std::move(header));
  return response;
}

// Answers the commands of the "app" plugin. A command that doesn't parse as a plugin command
// leaves `command` empty and ends in the "not found" rejection, which quotes its full text.
void answer_app_command(const config::ApplicationContext& context, webview::Invocation invocation) {
  const auto plugin = webview::parse_plugin_command(invocation.command);
  const std::string command = plugin ? plugin->command : std::string();
  const auto info = config::app_info(context);
  if (command == "name") {
    invocation.responder.resolve(info.name);
  } else if (command == "version") {
    invocation.responder.resolve(info.version);
  } else if (command == "identifier") {
    invocation.responder.resolve(info.identifier);
  } else if (command == "shell_version") {
    invocation.responder.resolve(std::string(kShellVersion));
  } else if (command == "bundle_type") {
    invocation.responder.resolve(nullptr);  // not installed from a package of its own
  } else if (command == "register_listener" || command == "remove_listener") {
    // Acknowledged without doing anything more, so a page that registers a listener gets success
    // instead of a rejected call.
    invocation.responder.resolve(nullptr);
  } else {
    invocation.responder.reject(fmt::format("Command {} not found", invocation.command));
  }
}

// The folder of a page API directory number: 2 cache, 3 config, 4 data, 7 downloads, 8 pictures,
// 10 videos, 12 temporary files, 21 home. Missing user folders (downloads, pictures, videos) are
// made, as the desktop's own user-folder set-up would, so that a save dialog can open in them.
std::expected<std::string, std::string> resolve_directory(const json::Value& directory) {
  // A call without the argument arrives here as JSON null and gets this text too.
  if (!directory.is_number_integer()) return std::unexpected(std::string("expected a directory number"));
  std::optional<std::filesystem::path> folder;
  bool user_folder = false;
  switch (directory.get<int>()) {
    case 2: folder = paths::cache_dir(); break;
    case 3: folder = paths::config_dir(); break;
    case 4: folder = paths::data_dir(); break;
    // The comma makes both assignments one statement: the folder, and the mark that it may be
    // created below.
    case 7: folder = paths::downloads_dir(), user_folder = true; break;
    case 8: folder = paths::pictures_dir(), user_folder = true; break;
    case 10: folder = paths::videos_dir(), user_folder = true; break;
    case 12: folder = paths::temp_dir(); break;
    case 21: folder = paths::home_dir(); break;
    default: return std::unexpected(fmt::format("unknown directory {}", directory.dump()));
  }
  // Covers a lookup that found nothing as well as one that gave an empty path, before any creation
  // is tried.
  if (!folder || folder->empty()) return std::unexpected(std::string("the folder cannot be determined"));
  if (user_folder) {
    std::error_code ec;
    // An existing folder is no error here; the error_code form reports failures as text instead of
    // throwing.
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::unexpected(fmt::format("could not create {}: {}", folder->string(), ec.message()));
  }
  return folder->string();
}

void answer_path_command(webview::Invocation invocation) {
  // Other "path" commands get the "not available" text, as resolve_directory is the one answered
  // here.
  if (invocation.command != "plugin:path|resolve_directory")
    return void(invocation.responder.reject(config::not_available_text(invocation.command)));
  const json::Value& args = webview::args_of(invocation);
  const auto it = args.find("directory");
  // A missing key becomes a null value, so resolve_directory alone decides on the error text. For
  // number 5 the page gets the command's name, a colon and "unknown directory 5".
  auto folder = resolve_directory(it == args.end() ? json::Value() : *it);
  if (folder) invocation.responder.resolve(std::move(*folder));
  else invocation.responder.reject(fmt::format("{}: {}", invocation.command, folder.error()));
}

// Translates a web-view call into a router call and the router's answer back into a web-view
// reply. An error rejects; a JSON value, ordered JSON and bytes each resolve in their own way.
void dispatch_to_router(shell::Router& router, webview::Invocation invocation) {
  // Copied because it is needed twice: inside the callback, which can outlive this function, and
  // below for an unknown command.
  auto responder = invocation.responder;
  shell::Invocation call{
      .command = invocation.command,
      .window_label = invocation.label,
      .body = std::move(invocation.body),
      .responder = shell::Responder([responder](shell::Answer answer) {
        if (!answer) {
          responder.reject(answer.error());
        } else if (auto* value = std::get_if<json::Value>(&*answer)) {
          responder.resolve(std::move(*value));
        } else if (auto* ordered = std::get_if<json::OrderedValue>(&*answer)) {
          // Sent as text, so the members reach the page in the order they were written.
          responder.resolve_json_text(json::write(*ordered));
        } else {
          // The last alternative is taken without a test, so a new kind of answer needs a branch
          // above; std::get would throw on it.
          responder.resolve_bytes(std::move(std::get<command::Bytes>(*answer)));
        }
      }),
  };
  // An unknown command has no handler to answer it, so the rejection is made here; the page would
  // otherwise wait without a reply. `command` is still whole, as the body alone was moved out.
  if (!router.dispatch_app_command(call)) {
    responder.reject(fmt::format("Command {} not found", invocation.command));
  }
}

std::expected<void, std::string> allow_asset_folder(webview::App& app, const std::filesystem::path& folder) {
  if (!app.asset_scope().allow(config::escape_glob(folder.string()) + "/**")) {
    return std::unexpected(std::string("not an absolute folder"));
  }
  return {};
}

// Wires the system commands to this application. Several callbacks hold a reference to `app`,
// which has to live as long as the router's commands can call them.
shell::SystemHost system_host(webview::App& app) {
  shell::SystemHost host;
  host.exit_app = [&app] { exit_app(app); };
  host.resolve_projects_folder = [](bool screenshots) {
    return library::resolve_library_directory(screenshots ? library::LibraryDirectoryKind::ScreenshotProject
                                                          : library::LibraryDirectoryKind::Project);
  };
  host.allow_asset_folder = [&app](const std::filesystem::path& folder) { return allow_asset_folder(app, folder); };
  host.folder_in_scope = [](const std::filesystem::path& folder, std::string_view label) {
    return shell::page_scope().contains(folder, label);
  };
  host.allow_asset_file = [&app](const std::filesystem::path& file) -> std::expected<void, std::string> {
    if (!app.asset_scope().allow(config::escape_glob(file.string()))) return std::unexpected(std::string("not an absolute path"));
    return {};
  };
  host.decode_image = [](const std::filesystem::path& path) { return decode_image_file(path); };
  host.write_clipboard_image = [&app](const shell::RgbaImage& image) { return write_clipboard_image(app, image); };
  return host;
}

// The commands of every subsystem that has landed; the rest answer "not available yet".
std::expected<void, std::string> register_owner_commands(AppShell& shell) {
  shell::Router& router = *shell.router;
  // Callbacks below copy this raw pointer. The AppShell owns the app, so it must not be destroyed
  // while they can still run.
  webview::App* app = shell.app.get();
  // The order here follows the dependencies: the editor system is built on the editor shell, the
  // parked-shell host on the editor system, and a pointer to that host is then set back on the
  // editors to close the circle.
  shell.editor_shell = std::make_unique<editor::WebviewEditorShell>(*app, show_and_focus_window);
  shell.editors = std::make_unique<editor::EditorSystem>(*shell.editor_shell);
  shell.parked_shells = std::make_unique<editor::WebviewParkedShellHost>(*app, *shell.editors);
  shell.editors->parked_shells = shell.parked_shells.get();
  shell.editors->fail_window_export = [](const std::string& label, std::string text) {
    return exports::fail_export_of_window(label, std::move(text));
  };
  shell.background_windows = std::make_unique<BackgroundWindowHost>(*app);
  shell.editors->background.shell = shell.background_windows.get();
  // Focus questions go to the window host, and resume requests go back to the editors. The raw
  // pointers stay valid as long as the shell holds both objects.
  shell.editors->background.focus.is_focused = [host = shell.background_windows.get()](std::string_view label) {
    return host->is_focused(label);
  };
  shell.editors->background.focus.request_resume = [editors = shell.editors.get()](std::string_view label) {
    return editor::request_parked_editor_resume(*editors, label);
  };
  framewell_install_outer_capture_preparer();
  register_parked_shell_probes(*app, *shell.editors, *shell.parked_shells);
  register_file_drop_probe(*app);
  register_editor_recorder_probe(*shell.editors);
  shell.editor_windows = std::make_unique<editor::RegistryEditorWindows>(*shell.editors);
  // Agent calls about editors enter through handlers set here, which hold the editor system's
  // address; replacing `shell.editors` later would leave them with a stale pointer.
  agent_bridge::set_editor_capture_presentation_handler([editors = shell.editors.get()](const json::Value& args) {
    return editor::serve_editor_capture_presentation(*editors, args);
  });
  agent_bridge::set_project_command_handlers(agent_bridge::ProjectCommandHandlers{
      .open = [editors = shell.editors.get()](const json::Value& args, agent_bridge::ProjectCommandDone done) {
        const editor::ProjectOpenServices services{&editor::project_bundle_library(), [] { return capture::display_bounds_json(); }};
        editor::project_open(*editors, services, args, std::move(done));
      },
      .close = [editors = shell.editors.get()](const json::Value& args, agent_bridge::ProjectCommandDone done) {
        done(editor::project_close(*editors, args));
      },
  });
  // Takes the window registry made above, so `editor_windows` has to exist by now.
  shell::register_inline_commands(router, *shell.editor_windows);
  editor::register_commands(router, *shell.editors);
  shell.transfer_windows = std::make_unique<TransferWindowsHost>(*app);
  // Built from the editors and the transfer window host, so it comes after both. The project reads
  // installed below belong to it.
  shell.transfers = std::make_unique<editor_transfer::TransferSystem>(*shell.editors, *shell.transfer_windows);
  // A failure from here on is returned with the subsystem's name in front, and registration stops
  // there; later subsystems aren't registered.
  if (auto r = editor_transfer::register_commands(router, *shell.transfers); !r)
    return std::unexpected("timeline transfer commands: " + r.error());
  install_project_reads(*app, shell.transfers->project_reads);
  install_page_scope(shell);
  if (auto r = editor_window_capture::register_commands(router, *shell.editors); !r)
    return std::unexpected("editor window recording commands: " + r.error());
  if (auto r = media_mask_tracker::register_commands(router); !r)
    return std::unexpected("media mask tracking commands: " + r.error());
  // Pages record voice-overs while the application may use the microphone.
  app->set_microphone_check([] { return permissions::media_permission_authorized("audio"); });
  log_web_process_ends(*app);
  // Buttons the agent's input commands leave pressed are released at quit.
  agent_bridge::set_held_button_tracker(track_held_mouse_button);
  // Driven takes hold their buttons in the same registry and pause system processes via the stand-in.
  agent_bridge::set_take_machine(
      {{post_mouse_button_event, track_held_mouse_button, [] { return release_held_mouse_buttons(); }},
       driven_take::killall_through(signal_system_process)});
  agent_bridge::set_recording_editor_opener([editors = shell.editors.get()](const std::filesystem::path& folder) {
    return editor::open_recording_editor_and_wait(*editors, editor::RecordingEditorRequest{folder},
                                                  editor::kRecordingEditorWait);
  });
  // Bridges the subsystems' ordered payloads to app->emit, which is given a json::Value: the
  // payload is written to text and parsed again. A text that doesn't parse is sent as null, and
  // the result is success in either case.
  auto emit = [app](std::string_view event, const json::OrderedValue& payload) -> std::expected<void, std::string> {
    auto value = json::parse(json::write(payload));
    app->emit(std::string(event), value ? std::move(*value) : json::Value(nullptr));
    return {};
  };
  if (auto r = capture::register_commands(router, emit); !r) return std::unexpected("capture commands: " + r.error());
  if (auto r = recording::register_commands(router, emit); !r) return std::unexpected("recording commands: " + r.error());
  // Shared by the library and storage commands, so both widen the pages' asset access in the same
  // way.
  auto allow_parent = [app](const std::filesystem::path& path) { return allow_asset_access_for_parent(*app, path); };
  if (auto r = library::register_commands(router, allow_parent, emit); !r) return std::unexpected("library commands: " + r.error());
  audio::register_commands(router);
  audio::set_voice_cleanup_asset_access(
      [app](const std::filesystem::path& folder) { return allow_asset_access_for_parent(*app, folder); });
  audio::register_audio_capture_commands(router);
  mic::register_commands(router);
  camera::register_commands(router, camera_window_host(*app));
  overlay::register_commands(router, overlay_window_host(*app));
  recording::set_own_windows_aside_hook(own_windows_aside_hook(*app));
  permissions::register_commands(router);
  shell::register_system_commands(router, system_host(*app));
  if (auto r = shell::register_diagnostics_commands(router); !r) return std::unexpected("diagnostics commands: " + r.error());
  if (auto r = register_crash_report_command(router, *app); !r) return std::unexpected("crash report: " + r.error());
  if (auto r = debug_bridge::register_debug_bridge_commands(router, *app, *shell.editors); !r)
    return std::unexpected("debug bridge commands: " + r.error());
  shell::register_app_settings_commands(router);
  register_app_window_commands(router, *app);
  register_relaunch_command(router, *app);
  register_crash_recovery_commands(router, *app);
  agent_bridge::register_commands(router);
  // The updater's events already carry json::Value payloads, so they go straight to the app
  // instead of through `emit`.
  shell::register_updater_commands(router, shell::build_updater_settings(),
                                   [app](const std::string& event, json::Value payload) { app->emit(event, std::move(payload)); });
  if (auto r = exports::register_commands(router, make_export_host(*app)); !r)
    return std::unexpected("export commands: " + r.error());
  library::StorageHost storage;
  storage.allow_asset_access = allow_parent;
  if (auto r = library::register_storage_commands(router, std::move(storage)); !r)
    return std::unexpected("library storage commands: " + r.error());
  if (auto r = timeline_import::register_commands(router); !r) return std::unexpected("timeline import: " + r.error());
  if (auto r = ai_clients::register_commands(router); !r) return std::unexpected("AI client commands: " + r.error());
  if (auto r = ai_clients::register_terminal_commands(
          router, [app](const std::string& event, json::Value payload) { app->emit(event, std::move(payload)); });
      !r) {
    return std::unexpected("AI terminal commands: " + r.error());
  }
  return {};
}

}  // namespace

std::expected<void, std::string> allow_asset_access_for_parent(webview::App& app, const std::filesystem::path& path) {
  // The shell code works on the path and calls back with a folder to allow; this wrapper supplies
  // the way into this app's asset scope.
  return shell::allow_asset_access_for_parent(
      [&app](const std::filesystem::path& folder) { return allow_asset_folder(app, folder); }, path);
}

void ShellRuntime::run_on_main_thread(shell::Task task) {
  // On the main thread the task has finished when this returns; from another thread it is queued,
  // so a caller can't count on its effects yet.
  if (app_.is_main_thread()) {
    task();
  } else {
    app_.post(std::move(task));
  }
}
void ShellRuntime::spawn(shell::Task task) { app_.spawn(std::move(task)); }
void ShellRuntime::spawn_blocking(shell::Task task) { app_.spawn_blocking(std::move(task)); }
// The answer that precedes an exit still has to cross to the page's web process: give it a moment.
void ShellRuntime::exit(int status) {
  // Waited out on a blocking worker, as sleeping on the main thread would hold up the very answer
  // the pause is for. The task keeps `this`, so the runtime must outlive the 300 ms.
  app_.spawn_blocking([this, status] {
    std::this_thread::sleep_for(kExitGrace);
    app_.exit(status);
  });
}

// Copies the configured entry labelled "main" field by field. Without such an entry the caller
// gets default options, and with two the later one wins, as the loop doesn't stop at a match.
webview::WindowOptions main_window_options(const config::ApplicationContext& context) {
  webview::WindowOptions options;
  for (const auto& w : context.config.windows) {
    if (w.label != "main") continue;
    options.label = w.label;
    options.url = w.url;
    options.title = w.title;
    options.width = w.width;
    options.height = w.height;
    options.min_width = w.min_width;
    options.min_height = w.min_height;
    options.max_width = w.max_width;
    options.max_height = w.max_height;
    options.x = w.x;
    options.y = w.y;
    options.center = w.center;
    options.resizable = w.resizable;
    options.decorations = w.decorations;
    options.transparent = w.transparent;
    options.always_on_top = w.always_on_top;
    options.visible = w.visible;
    options.focus = w.focus;
    options.skip_taskbar = w.skip_taskbar;
  }
  return options;
}

// Builds the shell from the bottom up: web-view app, runtime, router, then plugins and commands.
// On an error the caller gets a text and no shell.
std::expected<std::unique_ptr<AppShell>, std::string> build_app_shell(config::ApplicationContext context,
                                                                      std::string invoke_key) {
  // On the heap from the start, so the addresses of its members taken below stay the same when the
  // unique_ptr is returned.
  auto shell = std::make_unique<AppShell>();
  // Moved in first, since the options below read from it and the access check keeps its address.
  shell->context = std::move(context);

  webview::AppOptions options;
  options.invoke_key = std::move(invoke_key);
  options.asset_scope = shell->context.initial_asset_scope;
  options.page_scripts = test_rig_page_scripts();
  const shell::PaintPathChoice& paint = shell::paint_path();
  options.gl_compositing = paint.path == shell::PaintPath::Gl;
  // Inserted at the front, ahead of the test rig's scripts.
  options.page_scripts.insert(options.page_scripts.begin(),
                              fmt::format("window.__FRAMEWELL_PAINT_PATH = \"{}\";", shell::paint_path_name(paint.path)));
  options.console_to_stdout = test_rig_page_console();
  auto app = webview::App::create(std::move(options));
  if (!app) return std::unexpected("failed to create the web-view shell: " + app.error());
  shell->app = std::move(*app);
  shell->runtime = std::make_unique<ShellRuntime>(*shell->app);
  shell->router = std::make_unique<shell::Router>(*shell->runtime);

  webview::App& web = *shell->app;
  serve_bundle_files(web, bundle_response);

  const config::ApplicationContext* ctx = &shell->context;
  // Asks the access list with the window's label and the key. A refusal passes on the list's own
  // text; on success the details of the grant are dropped.
  web.set_access_check([ctx](std::string_view label, std::string_view key) -> std::expected<void, std::string> {
    auto grant = ctx->access_list.check(label, key);
    if (!grant) return std::unexpected(grant.error());
    return {};
  });

  web.register_plugin("app", [ctx](webview::Invocation invocation) { answer_app_command(*ctx, std::move(invocation)); });
  web.register_plugin("path", [](webview::Invocation invocation) { answer_path_command(std::move(invocation)); });
  // These namespaces are registered although nothing serves them, so that a call gets the "not
  // available" text with its command's name.
  for (auto ns : kPendingPlugins) {
    web.register_plugin(std::string(ns), [](webview::Invocation invocation) {
      invocation.responder.reject(config::not_available_text(invocation.command));
    });
  }

  // Uses the app and the router, so it can't move above their creation.
  if (auto registered = register_owner_commands(*shell); !registered) return std::unexpected(registered.error());
  shell::Router* router = shell->router.get();
  // Connected last, when the commands are registered: a call handled earlier could meet a router
  // that doesn't know it yet and be rejected as not found.
  web.set_invoke_handler([router](webview::Invocation invocation) { dispatch_to_router(*router, std::move(invocation)); });
  return shell;
}

}  // namespace fw
