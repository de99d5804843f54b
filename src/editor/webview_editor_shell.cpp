/*
 * Turns editor window requests, made by label from various threads, into work on the web-view
 * application. Calls that need an answer go through call_on_main and wait; calls that need none
 * are posted and return at once, so their success only means the work was queued. Closures carry
 * their own copies of labels and arguments, because the caller's string views may be gone when
 * they run, and they look the window up again on the main thread. Time-delayed tasks start on the
 * GLib main loop and then move to the task pool.
 */
#include "editor/webview_editor_shell.h"

#include "capture/virtual_display_state.h"
#include "framewell_capture.h"

#include <glib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/paths.h"
#include "common/time.h"
#include "diagnostics/native_log.h"
#include "lib/background_mode.h"
#include "shell/app_settings_file.h"

namespace fw::editor {
namespace {

constexpr auto kActivationTimeout = std::chrono::seconds(1);
constexpr webview::Rgba kEditorBackground{26, 26, 26, 255};

webview::WindowOptions window_options(const EditorWindowSpec& spec) {
  webview::WindowOptions o;
  o.label = spec.label;
  o.url = spec.url;
  o.title = spec.title;
  o.width = spec.width;
  o.height = spec.height;
  o.min_width = spec.min_width;
  o.min_height = spec.min_height;
  o.x = spec.x;
  o.y = spec.y;
  o.center = spec.center;
  o.maximized = spec.maximized;
  o.resizable = true;
  o.decorations = spec.decorations;
  o.focus = spec.focus;
  // The window starts hidden whatever the spec asks for; it appears only after a later call such
  // as show_window or show_and_focus_window.
  o.visible = false;
  o.background_color = kEditorBackground;
  o.theme = webview::Theme::Dark;
  o.data_directory = spec.data_directory;
  return o;
}

// Creates `folder` and its missing parents private to the user (they hold user data).
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  // An existing folder is no error for create_directories, so repeated calls for the same folder
  // succeed.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("creating {}: {}", folder.string(), ec.message()));
  // The mode is replaced with 0700 also when the folder was already there, so one made earlier
  // with wider access is narrowed.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  if (ec) return std::unexpected(fmt::format("making {} private: {}", folder.string(), ec.message()));
  return {};
}

}  // namespace

// A window whose view was closed (a released editor about to go) is no web-view window.
std::vector<std::string> WebviewEditorShell::web_view_labels() {
  // A failed main-thread call gives an empty list, which callers cannot tell from having no
  // web-view windows.
  return app_
      .call_on_main([app = &app_] {
        std::vector<std::string> labels;
        for (auto& label : app->labels()) {
          const webview::Window* window = app->window(label);
          if (window != nullptr && window->web_view() != nullptr) labels.push_back(std::move(label));
        }
        return labels;
      })
      .value_or(std::vector<std::string>());
}

std::vector<std::string> WebviewEditorShell::window_labels() {
  return app_.call_on_main([app = &app_] { return app->labels(); }).value_or(std::vector<std::string>());
}

// False covers a missing window, a window without its view and a main thread that did not answer
// in time.
bool WebviewEditorShell::is_web_view_open(std::string_view label) {
  return app_
      .call_on_main([app = &app_, label = std::string(label)] {
        const webview::Window* window = app->window(label);
        return window != nullptr && window->web_view() != nullptr;
      })
      .value_or(false);
}

std::expected<void, std::string> WebviewEditorShell::create_window(const EditorWindowSpec& spec) {
  // The parent of the data directory is made private first, on the calling thread, so no window is
  // created when that fails. The data directory itself is not made here.
  if (spec.data_directory) {
    if (auto made = make_private_folder(spec.data_directory->parent_path()); !made) return made;
  }
  // Two results are nested: the outer one says whether the main thread answered, the inner one
  // whether the window was created. Only an outer failure leaves the outcome unknown and needs the
  // clean-up below; an inner error is returned as it stands.
  auto created = app_.call_on_main([app = &app_, options = window_options(spec)]() -> std::expected<void, std::string> {
    auto window = app->create_window(options);
    if (!window) return std::unexpected(window.error());
    return {};
  });
  if (!created) {
    // The window may still be made once the main thread gets to it: it must not outlive the failure.
    with_window_later(spec.label, [](webview::Window& window) { window.destroy(); });
    return std::unexpected(created.error());
  }
  return *created;
}

// Runs the task on the window's Destroyed event and ignores its other events. False means the
// window was not found or the wait failed; after a timed-out wait the closure may still run and
// register the task.
bool WebviewEditorShell::on_destroyed(std::string_view label, Task task) {
  return app_.call_on_main([app = &app_, label = std::string(label), task = std::move(task)]() mutable {
               webview::Window* window = app->window(label);
               if (window == nullptr) return false;
               window->add_event_handler([task = std::move(task)](webview::WindowEvent event) {
                 if (event == webview::WindowEvent::Destroyed) task();
               });
               return true;
             })
      .value_or(false);
}

// Installs `allow` as the window's close filter, so it must stay callable for as long as the
// window may consult it. The return value reads as in on_destroyed.
bool WebviewEditorShell::on_close_requested(std::string_view label, std::function<bool()> allow) {
  return app_.call_on_main([app = &app_, label = std::string(label), allow = std::move(allow)]() mutable {
               webview::Window* window = app->window(label);
               if (window == nullptr) return false;
               window->set_close_filter(std::move(allow));
               return true;
             })
      .value_or(false);
}

bool WebviewEditorShell::on_page_ended(std::string_view label, std::function<void(std::string_view reason)> task) {
  return app_.call_on_main([app = &app_, label = std::string(label), task = std::move(task)]() mutable {
               webview::Window* window = app->window(label);
               if (window == nullptr) return false;
               // The end reason is turned into text here, which keeps the web-view enum out of the
               // task's signature.
               window->set_web_process_handler([task = std::move(task)](webview::WebProcessEnd end) {
                 task(webview::web_process_end_text(end));
               });
               return true;
             })
      .value_or(false);
}

void WebviewEditorShell::load_page(std::string_view label, std::string url) {
  app_.post([app = &app_, label = std::string(label), url = std::move(url)] {
    // Nobody waits for this closure, so a missing window or a failed load goes unreported.
    if (webview::Window* window = app->window(label)) (void)window->load_page(url);
  });
}

std::expected<void, std::string> WebviewEditorShell::emit_to_window(std::string_view label, std::string_view event,
                                                                   const json::Value& payload) {
  // The payload is captured by copy, since the closure may outlive this call if the wait times
  // out. Two failures are told apart below: the main thread gave no answer, or emit_to_now
  // reported that the event was not delivered.
  auto sent = app_.call_on_main([app = &app_, label = std::string(label), event = std::string(event), payload] {
    return app->emit_to_now(label, event, payload);
  });
  if (!sent) return std::unexpected(sent.error());
  if (!*sent) return std::unexpected(fmt::format("window '{}' shows no page of the application", label));
  return {};
}

void WebviewEditorShell::evaluate_script(std::string_view label, std::string script) {
  app_.post([app = &app_, label = std::string(label), script = std::move(script)] {
    // The script's result or error is dropped by the empty callback; a script that must report
    // back has to do so by another route.
    app->evaluate(label, script, [](std::expected<std::string, std::string>) {});
  });
}

std::expected<void, std::string> WebviewEditorShell::terminate_web_process(std::string_view label) {
  // The window is looked up and used on the calling thread, with no hop or wait, so the caller
  // must already be on the main thread. The same holds for close_web_view.
  webview::Window* window = app_.window(label);
  if (window == nullptr) return std::unexpected(fmt::format("window '{}' is not open", label));
  if (!window->terminate_web_process()) return std::unexpected(fmt::format("window '{}' has no web view", label));
  return {};
}

std::expected<void, std::string> WebviewEditorShell::close_web_view(std::string_view label) {
  webview::Window* window = app_.window(label);
  if (window == nullptr) return std::unexpected(fmt::format("window '{}' is not open", label));
  // Closing the view leaves the window in place: window_labels still lists it, while
  // is_web_view_open turns false.
  if (!window->close_web_view()) return std::unexpected(fmt::format("window '{}' has no web view", label));
  return {};
}

void WebviewEditorShell::write_log(std::string_view level, std::string_view label, std::string_view message) {
  write_native_log_line(level, label, message);
}

// The lookup happens when the closure runs, not when it is posted. A window that went away in
// between is therefore skipped, and no stale pointer is kept.
void WebviewEditorShell::with_window_later(std::string_view label, std::function<void(webview::Window&)> fn) {
  app_.post([app = &app_, label = std::string(label), fn = std::move(fn)] {
    if (webview::Window* window = app->window(label)) fn(*window);
  });
}

// Returns before the window is gone and succeeds for an unknown label too; use on_destroyed to
// learn of the actual end.
std::expected<void, std::string> WebviewEditorShell::destroy_window(std::string_view label) {
  with_window_later(label, [](webview::Window& window) { window.destroy(); });
  return {};
}

std::expected<void, std::string> WebviewEditorShell::close_window(std::string_view label) {
  with_window_later(label, [](webview::Window& window) { window.close(); });
  return {};
}

void WebviewEditorShell::hide_window(std::string_view label) {
  with_window_later(label, [](webview::Window& window) { window.hide(); });
}

void WebviewEditorShell::show_window(std::string_view label) {
  with_window_later(label, [](webview::Window& window) { window.show(); });
}

std::expected<void, std::string> WebviewEditorShell::show_and_focus_window(std::string_view label) {
  // The callback is copied into the closure instead of reaching it through `this`, so a closure
  // that runs after a timed-out wait does not depend on the shell object.
  auto shown = app_.call_on_main([app = &app_, label = std::string(label), show = show_and_focus_]() {
    webview::Window* window = app->window(label);
    if (window == nullptr) return false;
    show(*window);
    return true;
  });
  if (!shown) return std::unexpected("failed to show window: " + shown.error());
  if (!*shown) return std::unexpected(fmt::format("failed to show window: window {} is not open", label));
  return {};
}

std::optional<std::string> WebviewEditorShell::window_title(std::string_view label) {
  auto title = app_.call_on_main([app = &app_, label = std::string(label)]() -> std::optional<std::string> {
    const webview::Window* window = app->window(label);
    if (window == nullptr) return std::nullopt;
    return window->title();
  });
  // An absent title means either no such window or no answer from the main thread.
  return title ? *title : std::nullopt;
}

void WebviewEditorShell::enable_webgpu(std::string_view label) {
  with_window_later(label, [](webview::Window& window) { (void)window.set_feature_enabled("WebGPU", true); });
}

// X11 has no application activation: the application's focused window, else its first visible
// one, is presented to the window manager.
std::expected<void, std::string> WebviewEditorShell::activate_app_with_timeout() {
  auto activated = app_.call_on_main(
      [app = &app_] {
        webview::Window* chosen = nullptr;
        for (const auto& label : app->labels()) {
          webview::Window* window = app->window(label);
          if (window == nullptr || !window->is_visible()) continue;
          // The first visible window is taken, and a focused one replaces it. With A and B visible
          // and B focused, A is chosen and then B; with neither focused, A stays. Hidden windows
          // are passed over, and with none visible the call succeeds without focusing anything.
          if (chosen == nullptr || window->is_focused()) chosen = window;
        }
        if (chosen) chosen->focus();
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kActivationTimeout));
  if (!activated) {
    // The time-out is recognised by the words "timed out" in the error text, so rewording that
    // error in call_on_main would send callers the general message below instead.
    if (activated.error().find("timed out") != std::string::npos) {
      return std::unexpected(std::string("timed out activating macOS application: timed out waiting on channel"));
    }
    return std::unexpected("failed to activate macOS application: " + activated.error());
  }
  return {};
}

// The status frame is in global points; GTK places windows in root pixels, where the display's monitor
// is twice its point size.
std::optional<DisplayFrame> WebviewEditorShell::virtual_capture_display() {
  const auto state = capture::read_virtual_display_state();
  if (!state || !state->online) return std::nullopt;
  FwPointMapping mapping{};
  framewell_point_mapping(&mapping);
  // Copies are converted because fw_points_to_root writes in place, and the scale test below still
  // needs the original point coordinates.
  double x = state->x, y = state->y;
  fw_points_to_root(&mapping, &x, &y);
  // The size is scaled apart from the position: a display of 1280 × 800 points on the virtual
  // monitor gives a frame of 2560 × 1600 root pixels, elsewhere it stays 1280 × 800.
  const double scale = fw_point_mapping_on_virtual_points(&mapping, state->x, state->y) ? 2.0 : 1.0;
  return DisplayFrame{x, y, state->width * scale, state->height * scale};
}

std::expected<void, std::string> WebviewEditorShell::remove_data_store(const std::filesystem::path& folder) {
  return app_.remove_data_store(folder);
}

bool WebviewEditorShell::background_agent_mode() { return BACKGROUND_AGENT_MODE.load(); }

// Only composes the path. The folder comes into being when create_window is given a data directory
// directly inside it.
std::optional<std::filesystem::path> WebviewEditorShell::data_store_root() {
  const auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "app.framewell" / "webkit-stores";
}

std::optional<std::filesystem::path> WebviewEditorShell::app_settings_file() {
  auto path = shell::app_settings_path();
  if (!path) return std::nullopt;
  return *path;
}

std::uint64_t WebviewEditorShell::wall_clock_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time; it is reported as 0.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::uint64_t WebviewEditorShell::wall_clock_ms() { return time::now_unix_ms(); }

std::uint32_t WebviewEditorShell::process_id() { return static_cast<std::uint32_t>(::getpid()); }

void WebviewEditorShell::spawn(Task task) { app_.spawn(std::move(task)); }

// The timer lives on the main loop; the task itself runs on the task pool.
void WebviewEditorShell::run_after(std::chrono::milliseconds delay, Task task) {
  struct Timer {
    webview::App* app;
    Task task;
  };
  // GLib holds this allocation until the source is removed, then the destroy callback frees it. It
  // refers to the application, not the shell, so the application must outlive pending timers.
  auto* timer = new Timer{&app_, std::move(task)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        // The task is moved out before G_SOURCE_REMOVE ends the timer and frees its holder, so it
        // runs once at most.
        t->app->spawn(std::move(t->task));
        return G_SOURCE_REMOVE;
      },
      timer, [](gpointer data) { delete static_cast<Timer*>(data); });
}

}  // namespace fw::editor
