/*
 * Closes crash-report windows, fills the clipboard, and builds the native alert and the web-view
 * window used for recovery. GTK and window work is carried to the main thread, by call_on_main
 * where the result is needed and by post where the caller need not wait. The recovery window is
 * created hidden and shown in a separate step.
 */
#include "windows/crash_recovery_windows.h"

#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "diagnostics/crash_recovery.h"
#include "windows/app_windows.h"

namespace fw {
namespace {

// Any other response means no restart, including the one GTK sends when the dialog is closed
// without a button.
constexpr int kRestartResponse = GTK_RESPONSE_ACCEPT;
constexpr webview::Rgba kCrashRecoveryBackground{11, 11, 11, 255};

// Boxed on the heap because a signal handler gets one pointer; on_alert_response takes ownership
// and frees it.
struct AlertAnswer {
  std::function<void(bool)> answer;
};

void on_alert_response(GtkDialog* dialog, gint response, gpointer data) {
  // The box is good for one response; destroying the dialog right away keeps a second from
  // reaching it.
  std::unique_ptr<AlertAnswer> held(static_cast<AlertAnswer*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  const bool restart = response == kRestartResponse;
  // On its own thread the answer may block without stopping the GTK loop. Nothing joins the
  // thread, so whatever the answer refers to must outlive it.
  std::thread([answer = std::move(held->answer), restart] { answer(restart); }).detach();
}

}  // namespace

// An unreachable main thread gives an empty list, and close_crash_report_windows then does
// nothing.
std::vector<std::string> open_window_labels(webview::App& app) {
  auto labels = app.call_on_main([&app] { return app.labels(); });
  return labels ? std::move(*labels) : std::vector<std::string>{};
}

void close_crash_report_windows(webview::App& app) {
  for (const std::string& label : open_window_labels(app)) {
    if (!label.starts_with("crash-report-")) continue;
    diagnostics::pending_crash_reports().remove(label);
    // The label is looked up again when this runs, as the window may be gone by then.
    app.post([&app, label] {
      if (webview::Window* window = app.window(label)) window->close();
    });
  }
}

bool copy_text_to_clipboard(webview::App& app, std::string_view text) {
  auto copied = app.call_on_main([text = std::string(text)] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return false;
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Asks the clipboard manager to keep the text, so that it can outlast this process.
    gtk_clipboard_store(clipboard);
    return true;
  });
  return copied && *copied;
}

void show_native_recovery_alert(webview::App& app, diagnostics::RecoveryAlert alert,
                                std::function<void(bool restart)> answer) {
  app.post([alert = std::move(alert), answer = std::move(answer)]() mutable {
    // The message goes in as an argument, so a percent sign in it is shown as it is.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               alert.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), alert.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Exit", GTK_RESPONSE_CANCEL);
    GtkWidget* restart = gtk_dialog_add_button(GTK_DIALOG(dialog), "Restart Framewell", kRestartResponse);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kRestartResponse);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_alert_response), new AlertAnswer{std::move(answer)});
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(restart);  // Return restarts
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

webview::WindowOptions crash_recovery_window_options(const std::string& label, const std::string& url) {
  webview::WindowOptions options;
  options.label = label;
  options.url = url;
  options.title = std::string(diagnostics::kCrashRecoveryTitle);
  options.width = diagnostics::kCrashRecoveryWidth;
  options.height = diagnostics::kCrashRecoveryHeight;
  options.min_width = diagnostics::kCrashRecoveryMinWidth;
  options.min_height = diagnostics::kCrashRecoveryMinHeight;
  options.center = true;
  options.resizable = true;
  options.decorations = true;
  options.always_on_top = true;
  options.visible = false;
  options.background_color = kCrashRecoveryBackground;
  return options;
}

std::expected<void, std::string> create_crash_recovery_window(webview::App& app, const std::string& label,
                                                              const std::string& url,
                                                              std::function<void()> on_destroyed) {
  // Creation and handler share one main-thread call, so the window cannot be destroyed between
  // them unnoticed.
  auto created = app.call_on_main([&app, options = crash_recovery_window_options(label, url),
                                   on_destroyed = std::move(on_destroyed)]() mutable -> std::expected<void, std::string> {
    auto window = app.create_window(options);
    if (!window) return std::unexpected(window.error());
    (*window)->add_event_handler([on_destroyed = std::move(on_destroyed)](webview::WindowEvent event) {
      if (event == webview::WindowEvent::Destroyed) on_destroyed();
    });
    return {};
  });
  if (!created) return std::unexpected(created.error());
  return *created;
}

void show_and_focus_later(webview::App& app, const std::string& label) {
  app.post([&app, label] {
    if (webview::Window* window = app.window(label)) show_and_focus_window(*window);
  });
}

}  // namespace fw
