// The Accessibility trust test: the AT-SPI bus stands in for the platform's trust database.
#include <gio/gio.h>

#include <chrono>
#include <mutex>

#include "framewell_external_action.h"
#include "media_permissions/deny_list.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether org.a11y.Bus names an accessibility bus whose registry daemon answers a ping.
bool accessibility_bus_answers() {
  GError* error = nullptr;
  // This returns a reference to the process's shared session connection, so it is released further
  // down but not closed, which would cut off its other users.
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                nullptr, &error);
  g_object_unref(session);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const gchar* address = nullptr;
  // "&s" borrows the string from the reply, so the reply must stay alive until the second
  // connection has been opened.
  g_variant_get(reply, "(&s)", &address);
  // An empty address counts as no bus. It leaves `error` null, which g_clear_error accepts.
  GDBusConnection* bus = address != nullptr && *address != '\0'
                             ? g_dbus_connection_new_for_address_sync(
                                   address,
                                   static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, nullptr, &error)
                             : nullptr;
  g_variant_unref(reply);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* pong = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                               "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  // The content of the reply does not matter: an error or a timeout of two seconds gives null and
  // means no.
  const bool answered = pong != nullptr;
  if (pong != nullptr) g_variant_unref(pong);
  g_clear_error(&error);
  // Unlike the session bus, this connection was opened for this one question, so it is closed
  // here.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answered;
}

struct TrustCache {
  std::mutex mutex;
  bool known = false;  // guarded by mutex, as the two below
  bool answer = false;
  Clock::time_point asked{};
};

}  // namespace

// The deny list is read before the cache, so a denial takes effect at once and not when the cached
// answer expires. The lock is held during the probe: callers arriving meanwhile wait and then
// share its answer.
extern "C" int32_t framewell_external_action_is_trusted(void) {
  if (fw::native::permissions::permission_denied("accessibility")) return 0;
  static TrustCache* cache = new TrustCache();  // lives to the end of the process
  std::lock_guard lock(cache->mutex);
  const auto now = Clock::now();
  if (!cache->known || now - cache->asked >= std::chrono::seconds(1)) {
    cache->answer = accessibility_bus_answers();
    // The clock is read again because the probe can block for seconds. With the earlier `now`, an
    // answer that took two seconds would already be stale when stored.
    cache->asked = Clock::now();
    cache->known = true;
  }
  return cache->answer ? 1 : 0;
}
