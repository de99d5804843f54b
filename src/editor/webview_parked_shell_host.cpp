/*
 * Carries window work to the main thread with one pattern: a lambda looks the window up by label,
 * acts on it and hands its result back through `call_on_main`. Such a call can fail at two levels,
 * the call itself or the lambda inside it, and the methods fold both into one result. No
 * `webview::Window` pointer is kept between calls, so a window destroyed in the meantime shows up
 * as "not open". The native freeze-frame functions work on an `FwWindowRef` instead and are called
 * directly on the caller's thread.
 */
#include "editor/webview_parked_shell_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

#include <fmt/format.h>

#include "editor/editor_destruction.h"
#include "editor/editor_resume.h"
#include "editor/webview_freeze_frame_window.h"
#include "window_freeze_frame.h"

namespace fw::editor {
namespace {

constexpr webview::Rgba kShellBackground{0x1A, 0x1A, 0x1A, 255};

webview::WindowOptions shell_options(const ParkedShellSpec& spec) {
  webview::WindowOptions o;
  o.label = spec.label;
  o.title = spec.title;
  // A shell is a bare native window with no page, so what it shows comes from the background
  // colour or an installed freeze frame.
  o.web_view = false;
  o.x = spec.x;
  o.y = spec.y;
  o.width = spec.width;
  o.height = spec.height;
  o.min_width = spec.min_width;
  o.min_height = spec.min_height;
  o.maximized = spec.maximized;
  o.resizable = true;
  o.decorations = true;
  // Creating a shell neither shows it nor takes the focus; `show_window` makes it visible later.
  o.visible = false;
  o.focus = false;
  o.background_color = kShellBackground;
  o.theme = webview::Theme::Dark;
  return o;
}

ShellEvent shell_event(webview::WindowEvent event) {
  switch (event) {
    case webview::WindowEvent::CloseRequested: return ShellEvent::CloseRequested;
    case webview::WindowEvent::Destroyed: return ShellEvent::Destroyed;
    case webview::WindowEvent::Focused: return ShellEvent::FocusGained;
    case webview::WindowEvent::Blurred: return ShellEvent::FocusLost;
    // Other events are passed on as `Other`, not dropped, so a handler has to expect it.
    default: return ShellEvent::Other;
  }
}

std::string not_open(std::string_view label) { return fmt::format("window '{}' is not open", label); }

}  // namespace

std::expected<FwWindowRef, std::string> native_window_of(webview::App& app, std::string_view label) {
  // The label is copied because the wait can time out and the lambda still run later, when the
  // caller's string may be gone. The same holds for the other lambdas here.
  auto found = app.call_on_main([&app, label = std::string(label)]() -> std::expected<FwWindowRef, std::string> {
    webview::Window* window = app.window(label);
    if (!window) return std::unexpected(not_open(label));
    // A window that was never shown has no GdkWindow yet. Realising creates it without showing the
    // window, so a hidden shell gets an X id too.
    gtk_widget_realize(window->widget());
    GdkWindow* gdk = gtk_widget_get_window(window->widget());
    // Only GDK's X11 backend has XIDs; under Wayland this returns an error where `GDK_WINDOW_XID`
    // would be given a window of the wrong kind.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(fmt::format("window '{}' has no X window", label));
    return FwWindowRef(GDK_WINDOW_XID(gdk));
  });
  if (!found) return std::unexpected(found.error());
  return *found;
}

bool WebviewParkedShellHost::is_window_open(std::string_view label) {
  // A main-thread call that fails also reads as false, so false does not prove that the window is
  // absent.
  return app_.call_on_main([app = &app_, label = std::string(label)] { return app->window(label) != nullptr; })
      .value_or(false);
}

std::expected<void, std::string> WebviewParkedShellHost::create_plain_window(const ParkedShellSpec& spec) {
  // `shell_options` runs in the capture, on the calling thread, so the lambda holds the finished
  // options and no reference to `spec`.
  auto created = app_.call_on_main([app = &app_, options = shell_options(spec)]() -> std::expected<void, std::string> {
    auto window = app->create_window(options);
    if (!window) return std::unexpected(window.error());
    // Refuses the focus until the shell is armed for a resume.
    gtk_window_set_accept_focus(GTK_WINDOW((*window)->widget()), FALSE);
    return {};
  });
  // Only a failed main-thread call comes in here. When the lambda ran but `create_window` refused,
  // `created` has a value that holds the inner error, and the last line returns it without
  // clean-up.
  if (!created) {
    // The window may still be made once the main thread gets to it: it must not outlive the failure.
    app_.post([app = &app_, label = spec.label] {
      // Looked up again by label, since the window may never have been made; then nothing is done.
      if (webview::Window* window = app->window(label)) window->destroy();
    });
    return std::unexpected(created.error());
  }
  return *created;
}

std::expected<FwWindowRef, std::string> WebviewParkedShellHost::native_window(std::string_view label) {
  return native_window_of(app_, label);
}

std::int32_t WebviewParkedShellHost::install_freeze_frame(FwWindowRef window, const std::uint8_t* bytes,
                                                          std::int32_t width, std::int32_t height, std::int32_t length) {
  return install_window_freeze_frame_bgra(window, bytes, width, height, length);
}

std::int32_t WebviewParkedShellHost::clear_freeze_frame(FwWindowRef window) { return clear_window_freeze_frame(window); }

std::int32_t WebviewParkedShellHost::capture_activation_click(FwWindowRef window, double* x, double* y) {
  return capture_window_activation_click(window, x, y);
}

// True means the handler was attached. False stands for both a missing window and a main-thread
// call that did not complete.
bool WebviewParkedShellHost::on_window_event(std::string_view label, std::function<void(ShellEvent)> handler) {
  return app_
      .call_on_main([app = &app_, label = std::string(label), handler = std::move(handler)]() mutable {
        webview::Window* window = app->window(label);
        if (!window) return false;
        // The handler is moved on into the window's own event handler, which is why the outer
        // lambda is mutable.
        window->add_event_handler([handler = std::move(handler)](webview::WindowEvent event) { handler(shell_event(event)); });
        return true;
      })
      .value_or(false);
}

std::expected<void, std::string> WebviewParkedShellHost::show_window(std::string_view label) {
  auto shown = app_.call_on_main([app = &app_, label = std::string(label)]() -> std::expected<void, std::string> {
    webview::Window* window = app->window(label);
    if (!window) return std::unexpected(not_open(label));
    window->show();
    return {};
  });
  if (!shown) return std::unexpected(shown.error());
  return *shown;
}

std::expected<void, std::string> WebviewParkedShellHost::close_window(std::string_view label) {
  auto closed = app_.call_on_main([app = &app_, label = std::string(label)]() -> std::expected<void, std::string> {
    webview::Window* window = app->window(label);
    if (!window) return std::unexpected(not_open(label));
    window->close();
    return {};
  });
  if (!closed) return std::unexpected(closed.error());
  return *closed;
}

void WebviewParkedShellHost::show_main_if_no_editors_left(std::string_view label) {
  // The `editor::` prefix is needed: the bare name would find this member function first and hide
  // the free one. The resume request below needs it for the same reason.
  editor::show_main_if_no_editors_left(system_, label, false);
}

void WebviewParkedShellHost::request_parked_editor_resume(std::string_view label) {
  (void)editor::request_parked_editor_resume(system_, label);
}

// `fn` may run after this has returned a time-out error, so it must not capture references to the
// caller's locals. The lambdas passed below capture nothing.
std::expected<void, std::string> WebviewParkedShellHost::with_window(std::string_view label,
                                                                     std::function<void(webview::Window&)> fn) {
  auto done = app_.call_on_main([app = &app_, label = std::string(label), fn = std::move(fn)]() -> std::expected<void, std::string> {
    webview::Window* window = app->window(label);
    if (!window) return std::unexpected(not_open(label));
    fn(*window);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return *done;
}

// An empty result means unknown: no such window, or a failed call. A window without the focus
// gives a set optional holding false, so test the optional before its value.
std::optional<bool> WebviewParkedShellHost::is_window_focused(std::string_view label) {
  auto focused = app_.call_on_main([app = &app_, label = std::string(label)]() -> std::optional<bool> {
    webview::Window* window = app->window(label);
    if (!window) return std::nullopt;
    return window->is_focused();
  });
  return focused ? *focused : std::nullopt;
}

// Takes back the refusal set in `create_plain_window`. Call it before `focus_window`: until then
// the window tells the window manager that it does not want the input focus.
std::expected<void, std::string> WebviewParkedShellHost::make_focusable(std::string_view label) {
  return with_window(label, [](webview::Window& w) { gtk_window_set_accept_focus(GTK_WINDOW(w.widget()), TRUE); });
}

std::expected<void, std::string> WebviewParkedShellHost::focus_window(std::string_view label) {
  return with_window(label, [](webview::Window& w) { w.focus(); });
}

std::expected<void, std::string> WebviewParkedShellHost::destroy_window(std::string_view label) {
  return with_window(label, [](webview::Window& w) { w.destroy(); });
}

std::expected<FreezeFrame, std::string> WebviewParkedShellHost::capture_freeze_frame(std::string_view label) {
  // The adapter lives for this one reading and finds its window by label, as in `read_geometry`.
  WebviewFreezeFrameWindow window(app_, std::string(label));
  return capture_editor_freeze_frame(window);
}

std::expected<EditorGeometry, std::string> WebviewParkedShellHost::read_geometry(std::string_view label) {
  WebviewFreezeFrameWindow window(app_, std::string(label));
  return read_editor_geometry(window);
}

std::expected<bool, std::string> WebviewParkedShellHost::application_active() { return application_focus(app_); }

std::int32_t WebviewParkedShellHost::copy_freeze_frame(FwWindowRef source, FwWindowRef target) {
  return copy_window_freeze_frame(source, target);
}

std::int32_t WebviewParkedShellHost::remove_freeze_frame(FwWindowRef window) { return remove_window_freeze_frame(window); }

void WebviewParkedShellHost::write_error_line(std::string_view line) {
  // A `string_view` need not end in a null character, so the length is passed as the precision,
  // which printf takes as an int.
  std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

}  // namespace fw::editor
