/*
 * Keeps the desktop awake during an export by three independent means: a screen saver cookie on
 * the session bus, an idle inhibitor descriptor from logind and a suspended X screen saver.
 * begin_activity takes whichever work and notes them in the token, and end_activity gives back
 * just what is noted. The X part is shared by all tokens through one counted connection, opened
 * for the first holder and closed after the last.
 */
#include "export_helpers/export_activity.h"

#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <mutex>
#include <new>

#include "displays/x11_connection.h"
#include "export_helpers.h"
#include "export_helpers/session_bus_calls.h"

namespace fw::native {
namespace {

// The X connection that holds the screen saver suspended: open while any token lives (the server
// lifts a client's suspension when its connection closes).
struct XScreenSaverHold {
  std::mutex mutex;
  std::optional<x11::Connection> connection;
  int holders = 0;
};

XScreenSaverHold& hold() {
  static XScreenSaverHold instance;
  return instance;
}

// The lock covers the opening too, so two first callers cannot each open a connection. A false
// return leaves the count alone and closes the new connection.
bool suspend_x_screen_saver() {
  auto& h = hold();
  std::lock_guard lock(h.mutex);
  if (h.holders == 0) {
    auto opened = x11::Connection::open();
    if (!opened) return false;
    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(opened->get(), &event_base, &error_base)) return false;
    XScreenSaverSuspend(opened->get(), True);
    // take_error forces a round trip, so a refused suspension shows before the token counts as a
    // holder.
    if (opened->take_error()) return false;
    h.connection.emplace(std::move(*opened));
  }
  ++h.holders;
  return true;
}

void resume_x_screen_saver() {
  auto& h = hold();
  std::lock_guard lock(h.mutex);
  if (h.holders == 0 || --h.holders > 0) return;
  if (h.connection) {
    XScreenSaverSuspend(h.connection->get(), False);
    // Sends the request and collects any error before the connection goes.
    h.connection->take_error();
    h.connection.reset();
  }
}

}  // namespace

ExportActivity* begin_activity(GDBusConnection* session, GDBusConnection* system) {
  auto* activity = new ExportActivity;
  if (auto cookie = screen_saver_inhibit(session, kActivityApplication, kActivityReason)) {
    activity->screen_saver_cookie = *cookie;
    // The cookie is given back over the same bus connection, so the token keeps that alive.
    activity->session = static_cast<GDBusConnection*>(g_object_ref(session));
  }
  activity->idle_inhibitor = logind_idle_inhibitor(system, kActivityApplication, kActivityReason);
  activity->suspends_x_screen_saver = suspend_x_screen_saver();
  return activity;
}

void end_activity(ExportActivity* activity) {
  if (activity == nullptr) return;
  if (activity->screen_saver_cookie) screen_saver_uninhibit(activity->session, *activity->screen_saver_cookie);
  if (activity->session != nullptr) g_object_unref(activity->session);
  if (activity->idle_inhibitor) ::close(*activity->idle_inhibitor);
  if (activity->suspends_x_screen_saver) resume_x_screen_saver();
  delete activity;
}

int x_screen_saver_suspensions() {
  std::lock_guard lock(hold().mutex);
  return hold().holders;
}

}  // namespace fw::native

extern "C" void* framewell_begin_export_activity(void) {
  try {
    const auto session = fw::native::session_bus();
    const auto system = fw::native::system_bus();
    return fw::native::begin_activity(session.get(), system.get());
  } catch (...) {  // out of memory on the way: a token that holds nothing
    return new (std::nothrow) fw::native::ExportActivity;
  }
}

extern "C" void framewell_end_export_activity(void* token) {
  fw::native::end_activity(static_cast<fw::native::ExportActivity*>(token));
}
