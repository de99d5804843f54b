/*
 * Puts a tray icon on the session bus as a StatusNotifierItem object, with its menu served by
 * libdbusmenu at a second path. Creation exports the object, requests a bus name and watches for
 * the tray's watcher service, registering with it whenever it appears. Setters store the new value
 * and emit a signal without data; the host then reads the property back through the getter. Clicks
 * come in as bus method calls or menu item activations and end in the caller's handlers. The
 * callbacks hold a raw pointer to the shared state, which therefore has to stay at one address
 * until the destructor has disconnected them.
 */
#include "shell/status_notifier_item.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace fw {
namespace {

constexpr char kObjectPath[] = "/StatusNotifierItem";
// Given both to the menu server and out as the "Menu" property; the two must agree or the host
// looks for the menu in the wrong place.
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before they reach the
// callbacks, so a new property needs an entry here as well as a branch in the getter.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// An empty array has no child to take its type from, so the element type is passed explicitly. The
// result is a floating reference, which the container or the reply it goes into takes over.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Moves alpha to the front of each pixel: the bytes 10, 20, 30, 255 become 255, 10, 20, 30.
// Working on bytes gives the same order on any machine.
std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba.size());
  // Only whole pixels are converted. With 6 input bytes the loop runs once, and the last two
  // output bytes stay zero.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

struct StatusNotifierItem::Impl {
  std::string id, title, bus_name, tooltip;
  Handlers handlers;
  shell::TrayIconImage icon;
  // The connection and the node description are references held here and dropped in the
  // destructor.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Zero means not registered; the destructor tests for it before undoing each step.
  guint object_id = 0, name_id = 0, watch_id = 0;
  DbusmenuServer* menu_server = nullptr;

  GVariant* icon_pixmaps() const {
    if (icon.width == 0 || icon.height == 0) return empty_pixmaps();
    const auto argb = argb32_network_order(icon.rgba);
    // The variant takes its own copy of the bytes, so the local vector may go away on return.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The "@ay" takes the ready-made byte array as it is and consumes its floating reference, so
    // nothing has to be freed here.
    GVariant* entry = g_variant_new("(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
  }

  // Returns a new floating variant whose type must match the one declared in the introspection
  // text, or null for a name it does not know, which the getter callback turns into a bus error.
  GVariant* property(const char* name) const {
    const std::string_view p(name);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(id.c_str());
    if (p == "Title") return g_variant_new_string(title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return icon_pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    // The four fields are icon name, icon pixmaps, title and description; the text goes into the
    // title.
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    return nullptr;
  }

  // Broadcasts to all listeners, as no destination is given. It sends no arguments, so it suits
  // only signals declared without any; "NewStatus" declares a string.
  void signal(const char* name) {
    if (bus) g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kInterface, name, nullptr, nullptr);
  }

  // Fire and forget: with no callback the reply is ignored, so a refused registration goes
  // unnoticed here.
  void register_with_watcher() {
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  // The returned root belongs to the caller, who has to unref it.
  DbusmenuMenuitem* build(const std::vector<shell::TrayItem>& items) {
    DbusmenuMenuitem* parent = dbusmenu_menuitem_new();
    fill(parent, items);
    return parent;
  }

  // Adds one node per item in list order and calls itself for submenus, so nesting is as deep as
  // the input.
  void fill(DbusmenuMenuitem* parent, const std::vector<shell::TrayItem>& items) {
    for (const auto& item : items) {
      DbusmenuMenuitem* node = dbusmenu_menuitem_new();
      if (item.kind == shell::TrayItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
        dbusmenu_menuitem_property_set_bool(node, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        // A submenu gets children but no id or activation handler, so opening it reports nothing
        // to the application.
        if (item.kind == shell::TrayItem::Kind::Submenu) {
          dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
          fill(node, item.children);
        } else {
          // The node keeps its own copy of the id, freed together with it, because the item list
          // may be gone by the time of a click.
          g_object_set_data_full(G_OBJECT(node), "fw-tray-id", g_strdup(item.id.c_str()), g_free);
          g_signal_connect(node, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                           G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer self) {
                             auto* impl = static_cast<Impl*>(self);
                             const char* chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "fw-tray-id"));
                             if (chosen && impl->handlers.menu_event) impl->handlers.menu_event(chosen);
                           }),
                           this);
        }
      }
      dbusmenu_menuitem_child_append(parent, node);
      // The parent took its own reference when the node was appended; this drops the one from
      // creation, so the node lives as long as its parent holds it.
      g_object_unref(node);
    }
  }
};

namespace {

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer user) {
  auto* impl = static_cast<StatusNotifierItem::Impl*>(user);
  // Answers before the handler runs, so the caller does not wait for the application. Every
  // declared method gets this empty reply, though only "Activate" has an effect; the invocation
  // must not be used afterwards.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string_view(method) == "Activate" && impl->handlers.activate) impl->handlers.activate();
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                 gpointer user) {
  GVariant* v = static_cast<StatusNotifierItem::Impl*>(user)->property(name);
  // GDBus expects an error to be set whenever the getter returns null.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return v;
}

// No setter is needed, since each property is declared read-only.
const GDBusInterfaceVTable kVtable = {on_method, on_get, nullptr, {}};

}  // namespace

// Connects and exports in a fixed order: the object is registered before the name is requested and
// the watcher watched, so a host that reacts to the registration finds the properties in place.
// Bus callbacks run in the main context that was the thread default here, so that loop must be
// running.
std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(std::string id, std::string title,
                                                                                          Handlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->id = std::move(id);
  impl->title = std::move(title);
  impl->handlers = std::move(handlers);
  // The process id keeps names of different processes apart; process 4242 gets
  // "org.kde.StatusNotifierItem-4242-1".
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) {
    std::string cause = error ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected("tray: " + cause);
  }
  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!impl->node) {
    std::string cause = error->message;
    g_clear_error(&error);
    return std::unexpected("tray: " + cause);
  }
  // Hands over the bare Impl pointer. Moving the unique_ptr into the item later does not move the
  // Impl itself, so the pointer stays good.
  impl->object_id = g_dbus_connection_register_object(impl->bus, kObjectPath, impl->node->interfaces[0], &kVtable,
                                                      impl.get(), nullptr, &error);
  if (impl->object_id == 0) {
    std::string cause = error->message;
    g_clear_error(&error);
    return std::unexpected("tray: " + cause);
  }
  impl->menu_server = dbusmenu_server_new(kMenuPath);
  impl->name_id = g_bus_own_name_on_connection(impl->bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                               nullptr, nullptr, nullptr);
  // The callback runs if the watcher is already there and again each time it reappears, so the
  // icon comes back after the desktop's tray restarts.
  impl->watch_id = g_bus_watch_name_on_connection(
      impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<Impl*>(self)->register_with_watcher(); },
      nullptr, impl.get(), nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops the watch, the name and the exported object first, so no new events are set up for an Impl
// about to be freed. The connection goes last because the unregistering needs it.
StatusNotifierItem::~StatusNotifierItem() {
  if (impl_->watch_id) g_bus_unwatch_name(impl_->watch_id);
  if (impl_->name_id) g_bus_unown_name(impl_->name_id);
  if (impl_->object_id) g_dbus_connection_unregister_object(impl_->bus, impl_->object_id);
  if (impl_->menu_server) g_object_unref(impl_->menu_server);
  if (impl_->node) g_dbus_node_info_unref(impl_->node);
  if (impl_->bus) g_object_unref(impl_->bus);
}

// Replaces the whole menu tree. The server holds its own reference to the root, so the local one
// is dropped straight away.
void StatusNotifierItem::set_menu(const std::vector<shell::TrayItem>& items) {
  DbusmenuMenuitem* root = impl_->build(items);
  dbusmenu_server_set_root(impl_->menu_server, root);
  g_object_unref(root);
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  // Stored before the signal goes out, since the signal carries no text and the host answers it by
  // reading "ToolTip".
  impl_->tooltip = text;
  impl_->signal("NewToolTip");
}

void StatusNotifierItem::set_icon(const shell::TrayIconImage& image) {
  // Keeps a copy in RGBA; the conversion to ARGB is done anew at each read of "IconPixmap".
  impl_->icon = image;
  impl_->signal("NewIcon");
}

}  // namespace fw
