/*
 * Works out permission answers from plain values: it finds a settings pane, picks the click status
 * and builds the agents' status object. click_status is a pure table, and click_status_now feeds
 * it from the shared tap flags and the caller's check. The tap flags are only read here, never
 * set.
 */
#include "permissions/permission_rules.h"

#include "permissions/click_tap_flags.h"

#include <array>
#include <utility>

namespace fw::permissions {

// The views returned point at string literals, so they stay valid for the life of the program.
std::optional<std::string_view> permission_pane_url(std::string_view pane) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPanes{{
      {"camera", "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"},
      {"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
      {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      {"screen-recording", "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
      {"input-monitoring", "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"},
  }};
  for (const auto& [name, url] : kPanes) {
    if (name == pane) return url;
  }
  return std::nullopt;
}

// The order of the tests is the rule: a running tap wins even with the unavailable flag set, and
// without Input Monitoring that flag has no effect.
ClickStatus click_status(bool tap_running, bool input_monitoring, bool tap_unavailable) {
  if (tap_running) return {"event-tap", true};
  if (input_monitoring && tap_unavailable) return {"event-tap-unavailable", false};
  if (input_monitoring) return {"input-monitoring-granted", true};
  return {"input-monitoring-permission-required", false};
}

ClickStatus click_status_now(const std::function<bool()>& input_monitoring) {
  // The two false values are fillers, as the first row ignores them; `input_monitoring` is not
  // called on this path.
  if (click_tap_running.load()) return click_status(true, false, false);
  const bool granted = input_monitoring();
  return click_status(false, granted, click_tap_unavailable.load());
}

json::Value agent_permission_status_value(bool accessibility, bool input_monitoring, const ClickStatus& clicks) {
  return json::Value{{"accessibility", accessibility},
                     {"clickStatus", std::string(clicks.status)},
                     {"clicksRecordable", clicks.recordable},
                     {"inputMonitoring", input_monitoring},
                     {"inputMonitoringRestartsApp", true}};
}

}  // namespace fw::permissions
