// The export activity: what keeps the display awake while an export runs. Internal to the export
// helpers; any thread.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>

namespace fw::native {

inline constexpr const char* kActivityApplication = "Framewell";
inline constexpr const char* kActivityReason = "Exporting a Framewell video";

// One token: what it holds is released by `end_activity`, once.
struct ExportActivity {
  GDBusConnection* session = nullptr;     // a reference while the cookie is held
  std::optional<uint32_t> screen_saver_cookie;
  std::optional<int> idle_inhibitor;      // logind's descriptor
  bool suspends_x_screen_saver = false;   // counted in the X screen saver's suspension
};

// Takes what is available on the given buses (either may be NULL) and suspends the X screen saver
// on the native layer's own X connection while any token lives; every failure is skipped.
ExportActivity* begin_activity(GDBusConnection* session, GDBusConnection* system);
void end_activity(ExportActivity* activity);

// The number of live tokens that suspend the X screen saver (for tests).
int x_screen_saver_suspensions();

}  // namespace fw::native
