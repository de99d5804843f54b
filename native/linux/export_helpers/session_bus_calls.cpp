/*
 * Asks logind and the freedesktop screen saver over D-Bus whether the screen is locked, and takes
 * and releases their idle inhibitors. Callers get a bus reference first and pass it to the query
 * functions, which accept a null bus and then give no answer. Most requests go through one
 * blocking helper that owns the reply and turns errors into null; the logind inhibitor makes its
 * own call because its answer carries a file descriptor. The two cached connections are the only
 * state shared between threads, and one mutex guards them.
 */
#include "export_helpers/session_bus_calls.h"

#include <gio/gunixfdlist.h>

#include <mutex>

namespace fw::native {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// unique_ptr skips its deleter for a null pointer, so a failed call's empty reply never reaches
// g_variant_unref.
struct VariantRelease {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantRef = std::unique_ptr<GVariant, VariantRelease>;

// One method call with a time-out; the reply, or none (errors dropped).
VariantRef call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* arguments, const char* reply_type, int timeout_ms) {
  if (bus == nullptr) {
    // The arguments arrive as a floating variant that the D-Bus call would have consumed. With no
    // call made, sinking and then unreferencing frees them here.
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  GError* error = nullptr;
  // A reply whose type differs from reply_type comes back as an error, so callers can unpack a
  // non-null reply without checking its signature. NO_AUTO_START keeps a mere query from launching
  // the service.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return VariantRef(reply);
}

BusRef bus_of(GBusType type) {
  static std::mutex mutex;
  // Slot 0 holds the system bus and slot 1 the session bus. The lock covers the closed check, the
  // reconnect and the new reference, so two threads cannot replace the same slot at once.
  static GDBusConnection* connections[2] = {};
  std::lock_guard lock(mutex);
  GDBusConnection*& connection = connections[type == G_BUS_TYPE_SYSTEM ? 0 : 1];
  if (connection != nullptr && g_dbus_connection_is_closed(connection)) {
    g_object_unref(connection);
    connection = nullptr;
  }
  if (connection == nullptr) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
    if (address != nullptr) {
      connection = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (error != nullptr) g_error_free(error);
    if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
  }
  // The slot keeps its own reference and the caller gets another, so dropping a closed connection
  // later does not free it under a caller still using it.
  return BusRef(connection != nullptr ? static_cast<GDBusConnection*>(g_object_ref(connection)) : nullptr);
}

}  // namespace

BusRef system_bus() { return bus_of(G_BUS_TYPE_SYSTEM); }
BusRef session_bus() { return bus_of(G_BUS_TYPE_SESSION); }

std::optional<bool> logind_locked_hint(GDBusConnection* system, unsigned pid) {
  const auto session = call(system, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "GetSessionByPID", g_variant_new("(u)", pid), "(o)", kLockQueryTimeoutMs);
  if (!session) return std::nullopt;
  // "&o" borrows the string from the reply, so `session` must stay alive until the second call has
  // been made.
  const char* path = nullptr;
  g_variant_get(session.get(), "(&o)", &path);
  const auto hint = call(system, kLogind, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)",
                         kLockQueryTimeoutMs);
  if (!hint) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(hint.get(), "(v)", &value);
  // Unpacking "v" hands out a new reference, released here. The "(v)" reply type says nothing
  // about the content, hence the boolean check before reading it.
  const VariantRef held(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value) != FALSE;
}

std::optional<bool> screen_saver_active(GDBusConnection* session) {
  const auto reply = call(session, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetActive", nullptr, "(b)",
                          kLockQueryTimeoutMs);
  if (!reply) return std::nullopt;
  // GVariant writes a gboolean, which is int-sized; a C++ bool would be too small a target.
  gboolean active = FALSE;
  g_variant_get(reply.get(), "(b)", &active);
  return active != FALSE;
}

bool session_locked(GDBusConnection* system, GDBusConnection* session, unsigned pid) {
  // No answer counts as unlocked, and the screen saver is asked only if logind did not report a
  // lock. At worst three calls run in turn, so the wait is about 3 × 200 = 600 ms.
  return logind_locked_hint(system, pid).value_or(false) || screen_saver_active(session).value_or(false);
}

std::optional<uint32_t> screen_saver_inhibit(GDBusConnection* session, const char* application, const char* reason) {
  const auto reply = call(session, kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit",
                          g_variant_new("(ss)", application, reason), "(u)", kLockQueryTimeoutMs);
  if (!reply) return std::nullopt;
  guint32 cookie = 0;
  g_variant_get(reply.get(), "(u)", &cookie);
  return cookie;
}

void screen_saver_uninhibit(GDBusConnection* session, uint32_t cookie) {
  call(session, kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit", g_variant_new("(u)", cookie), nullptr,
       kLockQueryTimeoutMs);
}

std::optional<int> logind_idle_inhibitor(GDBusConnection* system, const char* who, const char* why) {
  // Checked before the arguments are built, so there is no floating variant to free on this path.
  if (system == nullptr) return std::nullopt;
  GUnixFDList* descriptors = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      system, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", who, why, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kLockQueryTimeoutMs, nullptr, &descriptors, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  const VariantRef held(reply);
  std::optional<int> descriptor;
  if (reply != nullptr && descriptors != nullptr) {
    // The reply body holds only an index into the descriptor list that came with the message, not
    // a usable descriptor.
    gint32 index = 0;
    g_variant_get(reply, "(h)", &index);
    const int fd = g_unix_fd_list_get(descriptors, index, nullptr);  // a duplicate for us
    if (fd >= 0) descriptor = fd;
  }
  // Releasing the list closes its own descriptors; the duplicate stays open and belongs to the
  // caller.
  if (descriptors != nullptr) g_object_unref(descriptors);
  return descriptor;
}

}  // namespace fw::native
