/*
 * Gathers the sources into a SourceInventory, then turns that inventory into the answer. The two
 * steps are separate functions, so the assembling step enumerates nothing itself and can be given
 * a made-up inventory. Apart from the instance id, the inventory is all that passes between them.
 */
#include "agent_bridge/recording_sources.h"

#include "agent_bridge/bridge_paths.h"
#include "mic_capture/device_lists.h"

namespace fw::agent_bridge {
namespace {

// The array order is the order of "notes" in the answer.
constexpr const char* kNotes[] = {
    "Use displayIndex for a full display (including the menu bar), targetId for one enumerated window, or an "
    "absolute area in screen points.",
    "pixelWidth, pixelHeight, pixelArea, and backingScale describe the encoder dimensions for each display and exact "
    "window at its current location.",
    "Background Framewell editors are automatically composited on the display that yields the largest exact-window "
    "backing-pixel area; ordinary user windows are never moved.",
    "When recording_start omits displayIndex, targetId, and area, Framewell selects defaultDisplayIndex: the display "
    "with the largest encoded pixelWidth × pixelHeight, breaking ties with the lowest displayIndex.",
    "Leave showCursor false to retain editable Framewell cursor metadata and automatic click zooms.",
};

}  // namespace

json::Value recording_sources_json(const SourceInventory& inventory, const std::string& instance_id) {
  // Computed once for both uses, so "defaultDisplayIndex" and the isDefault marks of the display
  // list agree. The conditional below tests presence, not value: index 0 is written as 0, and null
  // appears only without a default.
  const auto default_index = fw::capture::default_display_index(inventory.displays);
  json::Value notes = json::Value::array();
  for (const char* note : kNotes) notes.push_back(note);
  return json::Value{
      {"cameras", inventory.cameras},
      {"defaultDisplayIndex", default_index ? json::Value(static_cast<std::uint64_t>(*default_index)) : json::Value(nullptr)},
      {"displays", fw::capture::source_displays_json(inventory.displays, default_index)},
      {"instanceId", instance_id},
      {"microphones", inventory.microphones},
      {"notes", std::move(notes)},
      {"targets", fw::capture::window_targets_to_json(inventory.windows, inventory.scales, inventory.displays)},
  };
}

std::expected<json::Value, std::string> list_recording_sources() {
  SourceInventory inventory;
  inventory.displays = fw::capture::list_displays();
  auto windows = fw::capture::list_shareable_windows();
  // A failed window listing fails the whole answer, before any microphone or camera is listed.
  if (!windows) return std::unexpected(std::move(windows.error()));
  inventory.windows = std::move(*windows);
  // Reads inventory.windows, so it has to follow the move above.
  inventory.scales = fw::capture::window_point_pixel_scales(inventory.windows);
  inventory.microphones = fw::mic::devices_to_json(fw::mic::list_microphones());
  inventory.cameras = fw::mic::devices_to_json(fw::mic::list_cameras());
  return recording_sources_json(inventory, agent_instance_id());
}

}  // namespace fw::agent_bridge
