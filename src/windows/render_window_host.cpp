/*
 * Gives the export renderer its windows: creating, preparing, blanking, capturing and closing them
 * by label. Window work goes through call_on_main with a bounded wait, and the label is looked up
 * again inside each closure, so no window pointer is kept between calls. A caller creates a window
 * first, then can fetch its X window id with native_window; snapshots take that id, and it also
 * serves as the `only` guard when tearing down. Snapshots and stream teardown run on the calling
 * thread.
 */
#include "windows/render_window_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export_helpers.h"
#include "export/render_failure.h"
#include "export/render_session.h"
#include "export/utf8_text.h"
#include "windows/render_window_placement.h"
#include "windows/window_properties.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

// The longest a caller waits for one main-thread call, so that a stuck main loop becomes an error
// or a false answer instead of a hang.
constexpr auto kMainWait = 2s;
constexpr double kHiddenOriginY = -20000;  // where a headless window waits before its placement

std::string not_open(const std::string& label) { return fmt::format("window '{}' is not open", label); }

// Whether `window` is open and, with `only`, is that X window. Main thread.
bool is_window(webview::Window* window, std::optional<FwWindowRef> only) {
  if (window == nullptr) return false;
  // Without `only` the label is enough. With it, a newer window that has taken over the same label
  // is left alone.
  if (!only) return true;
  GdkWindow* gdk = window->widget() ? gtk_widget_get_window(window->widget()) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) && gdk_x11_window_get_xid(gdk) == *only;
}

// The render window's load lines; main thread.
void print_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  // The address can be null when nothing has been loaded, and a std::string must not be built from
  // a null pointer.
  const std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) say(fmt::format("🌐 [render-window] page load started: {}\n", url));
  if (event == WEBKIT_LOAD_FINISHED) say(fmt::format("✅ [render-window] page load finished: {}\n", url));
}

// These steps are best effort: a failure is logged and the caller carries on.
void report(const GuardedResult& sent, std::string_view step) {
  if (!sent) warn(fmt::format("[render] {} failed: {}\n", step, sent.error()));
}

class WebViewRenderWindows final : public exports::RenderWindowHost {
 public:
  explicit WebViewRenderWindows(webview::App& app) : app_(app) {}

  // No answer in time also reads as false, so false does not prove that the window is gone.
  bool window_exists(const std::string& label) override {
    auto found = app_.call_on_main([this, label] { return app_.window(label) != nullptr; }, kMainWait);
    return found && *found;
  }

  void request_close(const std::string& label) override {
    (void)app_.call_on_main(
        [this, label] {
          if (webview::Window* window = app_.window(label)) window->close();
        },
        kMainWait);
  }

  // A label that is not open, or that now belongs to another X window, counts as success. An error
  // means that the main thread did not carry out the call.
  std::expected<void, std::string> destroy_window(const std::string& label, std::optional<FwWindowRef> only) override {
    auto destroyed = app_.call_on_main(
        [this, label, only] {
          if (webview::Window* window = app_.window(label); is_window(window, only)) window->destroy();
        },
        kMainWait);
    if (!destroyed) return std::unexpected(destroyed.error());
    return {};
  }

  std::optional<std::string> page_url(const std::string& label) override {
    auto url = app_.call_on_main(
        [this, label]() -> std::optional<std::string> {
          webview::Window* window = app_.window(label);
          if (!window || !window->web_view()) return std::nullopt;
          return window->url();
        },
        kMainWait);
    // The outer value tells whether the main thread answered, the inner one whether there was a
    // page. Callers see both failures as no address.
    if (!url) return std::nullopt;
    return *url;
  }

  std::expected<void, std::string> create_window(const exports::RenderWindowSpec& spec) override {
    auto created = app_.call_on_main(
        [this, spec]() -> std::expected<void, std::string> {
          webview::WindowOptions options;
          options.label = spec.label;
          options.url = spec.url;
          options.title = spec.title;
          options.width = spec.width;
          options.height = spec.height;
          options.resizable = false;
          options.decorations = false;
          // Only a debug window is shown, focused and kept above; otherwise the window is created
          // hidden.
          options.visible = spec.debug;
          options.focus = spec.debug;
          options.always_on_top = spec.debug;
          auto window = app_.create_window(options);
          if (!window) return std::unexpected(window.error());
          // A render page that ended takes its export with it: another window would meet the same end.
          (*window)->set_web_process_handler([](webview::WebProcessEnd end) {
            // The session number is read when the process ends, not when the window is created, so
            // the failure goes to the session current at that moment.
            exports::request_render_failure(
                exports::render_session_number(),
                fmt::format("Export failed: the render window's web process {}", webview::web_process_end_text(end)));
          });
          // Redirected before its first map, the window's pixmap holds all it paints, also the part
          // hanging off screen: the snapshot reads the window itself.
          if (GtkWidget* widget = (*window)->widget()) {
            // Realizing creates the X window without mapping it. Without this a hidden window
            // would have no id yet, and the redirection has to come before the first map.
            gtk_widget_realize(widget);
            GdkWindow* gdk = gtk_widget_get_window(widget);
            // Zero means failure here. It is only a warning, because snapshots can still be taken
            // from the web view.
            if (gdk && GDK_IS_X11_WINDOW(gdk) && framewell_redirect_render_window(gdk_x11_window_get_xid(gdk)) == 0)
              warn("[render] the render window could not be redirected; its snapshots come from its web view\n");
          }
          if (spec.log_page_loads && (*window)->web_view()) {
            g_signal_connect((*window)->web_view(), "load-changed", G_CALLBACK(print_page_load), nullptr);
          }
          if (spec.debug) {
            (*window)->focus();
            // Focusing the window does not choose a widget inside it; this sends key presses to
            // the page.
            if (WebKitWebView* view = (*window)->web_view()) gtk_widget_grab_focus(GTK_WIDGET(view));
          }
          return {};
        },
        kMainWait);
    // Two layers of error: this one is the main-thread call itself, the one inside `created` comes
    // from creating the window.
    if (!created) return std::unexpected(created.error());
    return *created;
  }

  std::expected<FwWindowRef, std::string> native_window(const std::string& label) override {
    auto xid = app_.call_on_main(
        [this, label]() -> std::expected<FwWindowRef, std::string> {
          webview::Window* window = app_.window(label);
          if (!window || !window->widget()) return std::unexpected(not_open(label));
          // A window that was never shown may have no X window yet; realizing makes one without
          // putting it on screen, and does nothing if it exists.
          gtk_widget_realize(window->widget());
          GdkWindow* gdk = gtk_widget_get_window(window->widget());
          if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::unexpected(fmt::format("window '{}' has no X11 window", label));
          return static_cast<FwWindowRef>(gdk_x11_window_get_xid(gdk));
        },
        kMainWait);
    if (!xid) return std::unexpected(xid.error());
    return *xid;
  }

  // Fails only when the window is not open or the main thread does not answer; a refused window
  // property is just logged. A debug window keeps its opacity and position, while any other
  // becomes fully transparent and moves to y -20000.
  std::expected<void, std::string> prepare_window(const std::string& label, bool debug) override {
    auto prepared = app_.call_on_main(
        [this, label, debug]() -> std::expected<void, std::string> {
          webview::Window* window = app_.window(label);
          if (!window || !window->widget()) return std::unexpected(not_open(label));
          GtkWidget* widget = window->widget();
          // Shadows are the compositor's on X11: turning them off has nothing to send.
          report(send_in_order(stationary_messages(widget, !debug)), "making the render window stationary");
          if (!debug) {
            report(set_window_alpha(widget, 0.0), "making the render window transparent");
            window->set_position({0, kHiddenOriginY});
          }
          return {};
        },
        kMainWait);
    if (!prepared) return std::unexpected(prepared.error());
    return *prepared;
  }

  void ignore_mouse_and_place(const std::string& label) override {
    (void)app_.call_on_main(
        [this, label] {
          if (webview::Window* window = app_.window(label); window && window->widget())
            report(set_window_ignores_mouse(window->widget(), true), "letting clicks through the render window");
        },
        kMainWait);
    // Runs on the calling thread after the closure has finished or timed out, so the window is
    // placed even if letting clicks through failed.
    place_render_window(app_, label);
  }

  // Waits for the script to finish, within the same limit. The script's own value is dropped; only
  // success or the error goes back.
  std::expected<void, std::string> evaluate(const std::string& label, const std::string& script) override {
    auto done = app_.evaluate_wait(label, script, kMainWait);
    if (!done) return std::unexpected(done.error());
    return {};
  }

  bool blank_page(const std::string& label, std::optional<FwWindowRef> only) override {
    auto blanked = app_.call_on_main(
        [this, label, only] {
          // Checked in the same main-thread call that sends the script, so the label cannot pass
          // to another window in between.
          if (!is_window(app_.window(label), only)) return false;
          // Queued without waiting: true means the script was handed over, not that the page has
          // already gone blank.
          app_.evaluate(label, "location.replace('about:blank');", [](std::expected<std::string, std::string>) {});
          return true;
        },
        kMainWait);
    return blanked && *blanked;
  }

  void close_web_view(const std::string& label, std::optional<FwWindowRef> only) override {
    (void)app_.call_on_main(
        [this, label, only] {
          // Closes only the web view; the window itself stays until destroy_window or
          // request_close.
          if (webview::Window* window = app_.window(label); is_window(window, only)) window->close_web_view();
        },
        kMainWait);
  }

  bool snapshot_bgra(FwWindowRef window, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> out,
                     const char* color_space, std::string& error) override {
    // Zeroed, so the text is empty and terminated if nothing is written to it.
    char message[512] = {};
    const int32_t taken = webview_snapshot_bgra(window, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                out.data(), static_cast<int32_t>(out.size()), color_space, message,
                                                sizeof message);
    // Converted because a fixed buffer can cut a message in the middle of a multi-byte character.
    // `error` is overwritten on success too, so the return value decides.
    error = exports::to_utf8_lossy(message);
    return taken != 0;
  }

  void teardown_stream(FwWindowRef window) override { sck_teardown_stream(window); }

  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  // A steady clock, so that setting the system time cannot shorten or stretch a deadline.
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

 private:
  webview::App& app_;
};

}  // namespace

// The host is shared but holds `app` by reference, so `app` must outlive the last copy of the
// pointer.
std::shared_ptr<exports::RenderWindowHost> make_render_window_host(webview::App& app) {
  return std::make_shared<WebViewRenderWindows>(app);
}

}  // namespace fw
