// The pure parts of the permission answers: the settings panes and the agents' click table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::permissions {

// The settings address of a pane ("camera", "microphone", "accessibility", "screen-recording",
// "input-monitoring"; exact, case-sensitive), or nothing for any other name.
std::optional<std::string_view> permission_pane_url(std::string_view pane);

struct ClickStatus {
  std::string_view status;  // "event-tap", "event-tap-unavailable", "input-monitoring-granted", …
  bool recordable = false;
};

// The first row that holds: tap running; Input Monitoring and tap unavailable; Input Monitoring;
// otherwise "input-monitoring-permission-required".
ClickStatus click_status(bool tap_running, bool input_monitoring, bool tap_unavailable);

// The `agent_permission_status` object (keys in sorted order).
json::Value agent_permission_status_value(bool accessibility, bool input_monitoring, const ClickStatus& clicks);

}  // namespace fw::permissions
