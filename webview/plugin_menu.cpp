// "menu": page menus. new {items: [{id, text, enabled} or {separator: true}]} answers the menu's
// id; popup {rid} shows that menu in the calling window at the pointer (a GtkMenu) and answers the
// chosen item's id, or null when it is dismissed. A popup for a window that is gone answers null
// at once; a popup while another is open dismisses the open one, and both answer null. The
// namespace's other commands answer "<key> is not available yet".
#include <gtk/gtk.h>

#include <map>
#include <memory>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/plugin_args.h"

namespace webview {
namespace {

using fw::json::Value;

constexpr std::size_t kKeptMenus = 64;

struct MenuItem {
  bool separator = false;
  std::string id;
  std::string text;
  bool enabled = true;
};

// The one open popup: its menu and the page's pending answer.
struct OpenPopup {
  GtkWidget* menu = nullptr;
  std::optional<Responder> responder;
  Value chosen;  // null until an item is activated
  bool dismissed = false;
};

struct MenuState {
  std::map<long long, std::vector<MenuItem>> menus;
  long long next_id = 1;
  std::shared_ptr<OpenPopup> open;
};

std::expected<std::vector<MenuItem>, std::string> items_of(const Value& args) {
  const auto items = args.find("items");
  if (items == args.end() || !items->is_array()) return std::unexpected(std::string("expected a list of items"));
  std::vector<MenuItem> out;
  for (const auto& item : *items) {
    if (!item.is_object()) return std::unexpected(std::string("every item must be an object"));
    if (const auto s = item.find("separator"); s != item.end() && s->is_boolean() && s->get<bool>()) {
      out.push_back({.separator = true});
      continue;
    }
    if (const auto kind = item.find("item"); kind != item.end() && kind->is_string() && kind->get<std::string>() == "Separator") {
      out.push_back({.separator = true});
      continue;
    }
    const auto id = text_arg(item, "id");
    const auto text = text_arg(item, "text");
    if (!id || !text) return std::unexpected(std::string("every item needs a text id and a text"));
    const auto enabled = item.find("enabled");
    out.push_back({.id = *id, .text = *text, .enabled = enabled == item.end() || !enabled->is_boolean() || enabled->get<bool>()});
  }
  return out;
}

// Answers the page once: the chosen id, or null.
void finish(const std::shared_ptr<OpenPopup>& popup) {
  if (!popup->responder) return;
  auto responder = std::move(*popup->responder);
  popup->responder.reset();
  responder.resolve(popup->chosen);
}

void close_popup(MenuState& state, std::shared_ptr<OpenPopup> popup) {  // by value: it may be state.open itself
  finish(popup);
  if (state.open == popup) state.open.reset();
  if (popup->menu) {
    GtkWidget* menu = popup->menu;
    popup->menu = nullptr;
    // Destroyed after GTK has finished delivering the activation that may be running now.
    g_idle_add(+[](gpointer data) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(data));
      g_object_unref(data);
      return G_SOURCE_REMOVE;
    }, menu);
  }
}

struct Activation {
  std::weak_ptr<OpenPopup> popup;
  std::string id;
};

void popup(App& app, MenuState& state, const std::shared_ptr<MenuState>& shared, Invocation inv) {
  const Value& args = args_of(inv);
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer()) return void(inv.responder.reject(fmt::format("{}: expected a menu id rid", inv.command)));
  const auto menu_it = state.menus.find(rid->get<long long>());
  if (menu_it == state.menus.end()) return void(inv.responder.reject(fmt::format("{}: no menu with id {}", inv.command, rid->get<long long>())));
  const std::string label = text_arg(args, "window").value_or(inv.label);
  if (state.open) {
    close_popup(state, state.open);
    return void(inv.responder.resolve(Value()));
  }
  Window* w = app.window(label);
  GtkWidget* toplevel = w ? w->widget() : nullptr;
  GdkWindow* gdk_window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (!gdk_window || !gtk_widget_get_visible(toplevel)) return void(inv.responder.resolve(Value()));

  auto open = std::make_shared<OpenPopup>();
  open->responder = inv.responder;
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  open->menu = menu;
  for (const auto& item : menu_it->second) {
    GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.separator) {
      gtk_widget_set_sensitive(widget, item.enabled);
      gtk_widget_set_name(widget, item.id.c_str());
      g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* a = static_cast<Activation*>(data);
        if (auto p = a->popup.lock()) p->chosen = Value(a->id);
      }), new Activation{open, item.id}, [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), toplevel, nullptr);
  struct Done {
    std::weak_ptr<MenuState> state;
    std::weak_ptr<OpenPopup> popup;
  };
  // "selection-done" follows an item's activation, and a dismissal (Escape, a click elsewhere).
  g_signal_connect_data(menu, "selection-done", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
    auto* d = static_cast<Done*>(data);
    auto s = d->state.lock();
    auto p = d->popup.lock();
    if (s && p) close_popup(*s, p);
  }), new Done{shared, open}, [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));

  int x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
  const GdkRectangle at{x, y, 1, 1};
  state.open = open;
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // Without a pointer grab (another client holds one) the menu never shows: answer null.
  if (state.open == open && !gtk_widget_get_visible(gtk_widget_get_toplevel(menu))) close_popup(state, open);
}

}  // namespace

InvokeHandler make_menu_plugin(App::Impl& impl) {
  auto state = std::make_shared<MenuState>();
  return [&app = impl.app, state](Invocation inv) {
    const std::string cmd = plugin_operation(inv);
    if (cmd == "new") {
      auto items = items_of(args_of(inv));
      if (!items) return void(inv.responder.reject(fmt::format("{}: {}", inv.command, items.error())));
      const long long id = state->next_id++;
      state->menus[id] = std::move(*items);
      // Pages make a menu for each popup: only the newest ones are kept.
      while (state->menus.size() > kKeptMenus) state->menus.erase(state->menus.begin());
      return void(inv.responder.resolve(Value(id)));
    }
    if (cmd == "popup") return popup(app, *state, state, std::move(inv));
    inv.responder.reject(fmt::format("{} is not available yet", inv.command));
  };
}

}  // namespace webview
