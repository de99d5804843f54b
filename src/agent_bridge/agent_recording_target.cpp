/*
 * Turns the JSON arguments of a recording start into a tray label or a checked set of recording
 * options. The arguments are first read into a record; resolution then takes one of three routes,
 * window, area or display, and each yields a rectangle, a source name and a full-display flag from
 * which the options are filled. The first failed check ends the work with its own text, so the
 * order of the checks decides which message a caller sees. The label shares the default-display
 * choice with resolution but checks nothing, so it also names a source for arguments that
 * resolution refuses.
 */
#include "agent_bridge/agent_recording_target.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "capture/agent_sources.h"

namespace fw::agent_bridge {
namespace {

using fw::capture::CaptureTarget;
using fw::capture::DisplayInfo;
using fw::recording::SourceAreaMetadata;

// The finite tests are needed besides the size tests, because an infinite width would pass `> 0`.
// Negative x and y are accepted: a display to the left of the origin starts at, say, -1440.
bool usable_rectangle(const CaptureArea& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width > 0 && r.height > 0;
}

constexpr const char* kBadRectangle = "area must contain finite x/y and positive width/height";

// The display of a request without target or area: index 0 alone, else the largest pixel area.
std::optional<std::size_t> implied_display_index(const std::vector<DisplayInfo>& displays) {
  // An empty list gives nullopt, which the two callers treat differently: resolve_display refuses,
  // while the label goes on with index 0.
  if (displays.size() < 2) return displays.empty() ? std::nullopt : std::optional<std::size_t>(0);
  return fw::capture::default_display_index(displays);
}

// The dash appears only when both parts are there: "Preview" with an empty title gives just
// "Preview". If both are empty, so is the name.
std::string window_source_name(const CaptureTarget& window) {
  if (window.app_name.empty()) return window.title;
  if (window.title.empty()) return window.app_name;
  return window.app_name + " \u2014 " + window.title;
}

// The common result of the three routes; the option filling reads only this and never asks which
// route made it.
struct Resolved {
  CaptureArea area;
  std::string name;
  bool full_display = false;
};

// The caller must have checked that target_id is set, since it is dereferenced here without a
// test.
std::expected<Resolved, std::string> resolve_window(const AgentRecordingStartArgs& args,
                                                    const std::vector<DisplayInfo>& displays,
                                                    const ListWindows& list_windows) {
  const std::uint32_t id = *args.target_id;
  auto windows = list_windows ? list_windows() : fw::capture::list_shareable_windows();
  if (!windows) return std::unexpected(std::move(windows.error()));
  // Points into `windows`, so it is valid only while that local list lives; the bounds and the
  // name are copied out before returning.
  const CaptureTarget* window = nullptr;
  for (const auto& w : *windows) {
    if (w.id == id) {
      window = &w;
      break;
    }
  }
  if (window == nullptr)
    return std::unexpected(fmt::format("targetId {} is no longer available; call recording_list_sources again", id));
  if (!window->bounds)
    return std::unexpected(fmt::format("targetId {} does not expose usable window bounds on this platform", id));
  const CaptureArea b = *window->bounds;
  if (!usable_rectangle(b)) return std::unexpected(std::string(kBadRectangle));
  // With an expected display, the window must lie on it at this moment; a window that has moved
  // elsewhere is an error and is not recorded where it now is.
  if (args.expected_isolated_display_id) {
    const std::uint32_t expected = *args.expected_isolated_display_id;
    const DisplayInfo* display = nullptr;
    for (const auto& d : displays) {
      if (d.display_id == expected) {
        display = &d;
        break;
      }
    }
    if (display == nullptr) return std::unexpected(fmt::format("expected isolated displayId {} is not active", expected));
    // One unit of overhang is allowed on each side. On a display at x 0 with width 1280 the limit
    // is 1281: a window 200 wide at 1080.5 ends at 1280.5 and passes, at 1081.5 it ends at 1281.5
    // and is refused.
    const bool inside = b.x >= display->x - 1 && b.y >= display->y - 1 &&
                        b.x + b.width <= display->x + display->width + 1 &&
                        b.y + b.height <= display->y + display->height + 1;
    if (!inside)
      return std::unexpected(fmt::format(
          "targetId {} is no longer wholly on expected isolated displayId {}; refusing physical-display fallback", id,
          expected));
  }
  return Resolved{b, window_source_name(*window), false};
}

std::expected<Resolved, std::string> resolve_display(const AgentRecordingStartArgs& args,
                                                     const std::vector<DisplayInfo>& displays) {
  std::size_t index = 0;
  if (args.display_index) {
    // The bound is tested before the cast below, so narrowing to size_t cannot change the index.
    if (*args.display_index >= displays.size())
      return std::unexpected(
          fmt::format("displayIndex {} is unavailable; {} display(s) detected", *args.display_index, displays.size()));
    index = static_cast<std::size_t>(*args.display_index);
  } else {
    const auto implied = implied_display_index(displays);
    if (!implied) return std::unexpected(std::string("No displays are available for recording"));
    index = *implied;
  }
  const DisplayInfo& d = displays[index];
  // An index is only a position in the current list, so the display found there is compared by id
  // before it is accepted.
  if (args.expected_isolated_display_id && d.display_id != *args.expected_isolated_display_id)
    return std::unexpected(fmt::format(
        "displayIndex {} is no longer expected isolated displayId {}; refusing physical-display fallback", index,
        *args.expected_isolated_display_id));
  const CaptureArea area{d.x, d.y, d.width, d.height};
  if (!usable_rectangle(area)) return std::unexpected(std::string(kBadRectangle));
  return Resolved{area, fmt::format("Full Display {}", index + 1), true};
}

}  // namespace

std::expected<AgentRecordingStartArgs, std::string> read_recording_start_args(const json::Value& args) {
  auto record = AgentRecordingStartArgs::read_json(args);
  if (!record) return std::unexpected("invalid recording_start arguments: " + record.error());
  // A null camera list (key or twelfth place) is refused, not read as absent.
  const json::Value* cameras = nullptr;
  if (args.is_object()) {
    const auto it = args.find("cameraDeviceIds");
    if (it != args.end()) cameras = &*it;
  } else if (args.is_array() && args.size() == 16) {
    cameras = &args[11];
  }
  // An absent key leaves `cameras` null and passes, and so does an empty list; only an explicit
  // null is refused.
  if (cameras != nullptr && cameras->is_null())
    return std::unexpected(std::string("invalid recording_start arguments: invalid type: null, expected a sequence"));
  return std::move(*record);
}

std::string recording_source_label(const AgentRecordingStartArgs& args, const std::vector<DisplayInfo>& displays,
                                   const DisplayName& display_name) {
  // The order matters when several fields are set: a window wins over an area, and an area over a
  // display index.
  if (args.target_id) return "Window capture";
  if (args.area) return "Area capture";
  std::optional<std::uint64_t> index = args.display_index;
  if (!index) {
    const auto implied = implied_display_index(displays);
    index = implied ? *implied : 0;
  }
  if (*index < displays.size()) {
    const DisplayInfo& display = displays[static_cast<std::size_t>(*index)];
    return display_name ? display_name(display) : fw::capture::display_friendly_name(display);
  }
  return fmt::format("Display {}", *index + 1);
}

std::expected<RecordingOptions, std::string> resolve_agent_recording_target(AgentRecordingStartArgs args,
                                                                            const std::vector<DisplayInfo>& displays,
                                                                            const ListWindows& list_windows) {
  // Comes before the fps check, so a targetId with both a displayIndex and fps 0 reports the
  // forbidden combination.
  if (args.target_id && (args.display_index || args.area))
    return std::unexpected(std::string("targetId cannot be combined with area or displayIndex"));
  const std::uint32_t fps = args.fps.value_or(60);
  if (fps < 1 || fps > 120) return std::unexpected(std::string("fps must be between 1 and 120"));
  // An area may lie anywhere, so it cannot meet the isolation demand, not even beside a
  // displayIndex.
  if (args.expected_isolated_display_id && !args.target_id && (!args.display_index || args.area))
    return std::unexpected(std::string("expectedIsolatedDisplayId requires an exact targetId or explicit displayIndex"));

  std::expected<Resolved, std::string> resolved;
  if (args.target_id) {
    resolved = resolve_window(args, displays, list_windows);
  } else if (args.area) {
    // A display index given along with an area is not looked at: displayIndex 3 with a valid area
    // succeeds on a single display.
    if (!usable_rectangle(*args.area)) return std::unexpected(std::string(kBadRectangle));
    resolved = Resolved{*args.area, "Agent capture area", false};
  } else {
    resolved = resolve_display(args, displays);
  }
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  RecordingOptions o;
  o.area = resolved->area;
  o.target_id = args.target_id;
  o.expected_isolated_display_id = args.expected_isolated_display_id;
  o.fps = fps;
  o.show_cursor = args.show_cursor.value_or(false);
  o.audio_source = args.audio_source.value_or(fw::recording::AudioSource::None);
  std::vector<std::string> camera_ids = args.camera_device_ids.value_or(std::vector<std::string>{});
  // Naming a camera switches it on, even against an explicit false; an empty id list does not.
  // This must be read before the moves below empty the sources.
  o.camera_enabled = args.camera_enabled.value_or(false) || args.camera_device_id.has_value() || !camera_ids.empty();
  o.camera_device_id = std::move(args.camera_device_id);
  o.camera_device_ids = std::move(camera_ids);
  o.camera_size = 200;
  o.camera_position = std::nullopt;
  SourceAreaMetadata source;
  source.name = std::move(resolved->name);
  source.width = resolved->area.width;
  source.height = resolved->area.height;
  source.recording_index = 0;
  source.full_display = resolved->full_display;
  o.source_areas = {std::move(source)};
  o.mic_voice_processing = args.microphone_voice_processing.value_or(false);
  o.mic_device_id = std::move(args.microphone_device_id);
  o.record_other_instances = args.record_other_framewell_instances.value_or(false);
  o.record_self = args.record_self.value_or(false);
  const bool computer_use = args.computer_use_cursor_telemetry.value_or(false);
  // Cursor telemetry for computer use forces the isolation on, but asking for isolation alone
  // leaves that telemetry off.
  o.isolate_physical_input_telemetry = args.isolate_physical_input_telemetry.value_or(false) || computer_use;
  o.computer_use_cursor_telemetry = computer_use;
  return o;
}

}  // namespace fw::agent_bridge
