// The answer of "recording-list-sources": displays, shareable windows, microphones, cameras, the
// default display and the fixed notes. Blocking (enumerates afresh on every call); a task-pool thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "capture/agent_sources.h"
#include "common/json.h"

namespace fw::agent_bridge {

struct SourceInventory {
  std::vector<fw::capture::DisplayInfo> displays;
  std::vector<fw::capture::CaptureTarget> windows;
  fw::capture::WindowScales scales;
  json::Value microphones = json::Value::array();  // devices_to_json lists
  json::Value cameras = json::Value::array();
};

// {"cameras","defaultDisplayIndex","displays","instanceId","microphones","notes","targets"}.
json::Value recording_sources_json(const SourceInventory& inventory, const std::string& instance_id);

// Lists the system's sources now. Error: the window enumeration's text.
std::expected<json::Value, std::string> list_recording_sources();

}  // namespace fw::agent_bridge
