// The desktop services the export helpers ask over D-Bus (GIO): logind on the system bus, the
// freedesktop screen saver on the session bus. Every call is bounded; every failure is an absent
// answer. Any thread.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace fw::native {

inline constexpr int kLockQueryTimeoutMs = 200;

struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using BusRef = std::unique_ptr<GDBusConnection, ObjectRelease>;

// A reference to the process's own connection to the bus (made on first use, made again after it
// closed), or none when the bus cannot be reached. Unlike GIO's shared bus objects, a closed
// connection never ends the process.
BusRef system_bus();
BusRef session_bus();

// logind's LockedHint of the session of process `pid`, or none.
std::optional<bool> logind_locked_hint(GDBusConnection* system, unsigned pid);
// org.freedesktop.ScreenSaver GetActive, or none.
std::optional<bool> screen_saver_active(GDBusConnection* session);
// Whether either says the screen is locked.
bool session_locked(GDBusConnection* system, GDBusConnection* session, unsigned pid);

// org.freedesktop.ScreenSaver Inhibit(application, reason): the cookie, or none.
std::optional<uint32_t> screen_saver_inhibit(GDBusConnection* session, const char* application, const char* reason);
void screen_saver_uninhibit(GDBusConnection* session, uint32_t cookie);
// logind Inhibit("idle", who, why, "block"): the inhibitor's descriptor (closing it releases the
// inhibitor), or none.
std::optional<int> logind_idle_inhibitor(GDBusConnection* system, const char* who, const char* why);

}  // namespace fw::native
