/*
 * Gives web-view windows the application menu's keyboard shortcuts through GTK accelerator groups.
 * install_app_menu_keys handles the windows open at that moment and hooks the "map" signal for
 * those shown later. A pressed key and a direct call both end in handle_app_menu_event, which
 * builds a host of callbacks over the app and passes the item's id to the shell's menu code.
 * `g_app` links the GTK callbacks, which get no app argument, to the application.
 */
#include "lib/app_menu_keys.h"

#include <gtk/gtk.h>

#include "windows/app_windows.h"
#include "lib/shell_setup_steps.h"
#include "shell/app_menu.h"

namespace fw {
namespace {

webview::App* g_app = nullptr;  // set once by install_app_menu_keys; main thread only

// The callbacks keep a reference to `app`, so it must outlive the host and the tasks they spawn.
shell::AppMenuHost menu_host(webview::App& app) {
  shell::AppMenuHost host;
  host.open_settings = [&app] { app.spawn([&app] { (void)open_settings_window(app); }); };
  host.open_file_browser = [&app] { app.spawn([&app] { (void)open_file_browser_window(app); }); };
  host.show_main_window = [&app] { show_main_window(app); };
  host.emit_all = [&app](const std::string& event, json::Value payload) { app.emit(event, std::move(payload)); };
  host.focused_window_label = [&app]() -> std::optional<std::string> {
    for (const auto& label : app.labels()) {
      if (webview::Window* w = app.window(label); w && w->is_focused()) return label;
    }
    return std::nullopt;
  };
  return host;
}

bool is_web_view_window(webview::App& app, GtkWidget* widget) {
  for (const auto& label : app.labels()) {
    if (webview::Window* w = app.window(label); w && w->widget() == widget) return true;
  }
  return false;
}

void add_keys(GtkWidget* window) {
  // A window can be mapped again after being hidden; the stored group marks it as done, so its
  // keys aren't added twice.
  if (g_object_get_data(G_OBJECT(window), "fw-app-menu-keys")) return;
  GtkAccelGroup* group = gtk_accel_group_new();
  for (const auto& key : shell::kAppMenuKeys) {
    const guint keyval = gdk_keyval_from_name(std::string(key.key).c_str());
    const auto mods = static_cast<GdkModifierType>(GDK_CONTROL_MASK | (key.shift ? GDK_SHIFT_MASK : 0));
    // The closure keeps the bare pointer to the key's id, which must stay valid and end in a null
    // character, as the callback reads it as a C string.
    GClosure* closure = g_cclosure_new(
        G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer id) -> gboolean {
          if (g_app) handle_app_menu_event(*g_app, static_cast<const char*>(id));
          return TRUE;
        }),
        const_cast<char*>(key.id.data()), nullptr);
    gtk_accel_group_connect(group, keyval, mods, GTK_ACCEL_VISIBLE, closure);
  }
  gtk_window_add_accel_group(GTK_WINDOW(window), group);
  // Hands the reference from gtk_accel_group_new to the window, which drops it when destroyed.
  g_object_set_data_full(G_OBJECT(window), "fw-app-menu-keys", group, g_object_unref);
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  // The hook sees widgets of every kind being mapped; those that aren't one of the app's labelled
  // windows are passed over.
  if (g_app && GTK_IS_WINDOW(widget) && is_web_view_window(*g_app, widget)) add_keys(widget);
  return TRUE;  // stay installed
}

}  // namespace

void handle_app_menu_event(webview::App& app, std::string_view id) { shell::handle_app_menu_event(id, menu_host(app)); }

void install_app_menu_keys(webview::App& app) {
  if (g_app) return;
  g_app = &app;
  for (const auto& label : app.labels()) {
    if (webview::Window* w = app.window(label)) add_keys(w->widget());
  }
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
}

}  // namespace fw
