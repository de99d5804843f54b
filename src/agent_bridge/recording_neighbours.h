// What the agent recording commands need of their neighbours: the recording session (start, stop,
// status, tray status, lock, the telemetry take), the displays and windows, the tray, the agent
// preview, editor windows and selection overlays. The application implements it in
// session_recording_neighbours.cpp; tests use fakes. Members block and run on task-pool threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/displays.h"
#include "common/json.h"
#include "recording/recording_options.h"

namespace fw::agent_bridge {

// The telemetry-only take that "recording-start-telemetry" installs.
struct TelemetryTake {
  std::uint32_t width = 0, height = 0, fps = 0;
  std::filesystem::path video_path;  // "<bundle>/recording/recording.mp4"
};

// Ownership of the one-recording lock, held from a telemetry start until the take is installed.
struct RecordingLease {
  std::uint64_t generation = 0;
};

class RecordingNeighbours {
 public:
  virtual ~RecordingNeighbours() = default;

  virtual std::vector<fw::capture::DisplayInfo> displays() = 0;
  virtual std::string display_name(const fw::capture::DisplayInfo& display) = 0;
  virtual std::expected<std::vector<fw::capture::CaptureTarget>, std::string> shareable_windows() = 0;

  // The recording session's start and stop; the stop answers the finished video's path.
  virtual std::expected<void, std::string> start_recording(fw::recording::RecordingOptions options) = 0;
  virtual std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected_start) = 0;
  virtual json::Value recording_status() = 0;
  virtual void set_tray_recording_status(std::string label, bool agent_holds_mouse) = 0;
  virtual void clear_tray_recording_status() = 0;
  virtual bool editor_window_recording_active() = 0;
  // None when another recording holds the lock.
  virtual std::optional<RecordingLease> acquire_recording_lock() = 0;
  virtual void release_recording_lock(RecordingLease lease) = 0;
  // Stores the take (the clock and wall-clock start taken now) and keeps the lock for its stop.
  virtual void install_telemetry_take(RecordingLease lease, const TelemetryTake& take) = 0;
  virtual std::expected<std::filesystem::path, std::string> projects_folder() = 0;

  virtual void refresh_tray() = 0;
  virtual void open_agent_preview_window() = 0;
  virtual void hide_idle_agent_preview() = 0;
  // An interactive editor on `bundle`; answers its window label.
  virtual std::expected<std::string, std::string> open_recording_editor(const std::filesystem::path& bundle) = 0;
  virtual std::expected<void, std::string> close_overlay_windows() = 0;
};

}  // namespace fw::agent_bridge
