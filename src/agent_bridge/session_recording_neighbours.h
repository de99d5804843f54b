// RecordingNeighbours over the running application: the one adapter onto the recording session's
// entry points (src/recording), the X11 displays and windows, and the stand-ins of owners that have
// not landed (editor windows).
#pragma once

#include <functional>

#include "agent_bridge/recording_neighbours.h"
#include "agent_preview/agent_preview_window.h"
#include "overlay/overlay_commands.h"
#include "shell/tray_inputs.h"

namespace fw::agent_bridge {

// Opens the finished bundle at the folder in an editor window: its label or the error text. The
// editor windows install it at start-up; until then the stand-in answer. Called on a bridge task.
using RecordingEditorOpener = std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>;
void set_recording_editor_opener(RecordingEditorOpener opener);

class SessionRecordingNeighbours final : public RecordingNeighbours {
 public:
  // Sends an event to every window (the stop's own events).
  using EmitAll = std::function<void(const std::string& event, json::Value payload)>;
  explicit SessionRecordingNeighbours(EmitAll emit) : emit_(std::move(emit)) {}

  std::vector<fw::capture::DisplayInfo> displays() override;
  std::string display_name(const fw::capture::DisplayInfo& display) override;
  std::expected<std::vector<fw::capture::CaptureTarget>, std::string> shareable_windows() override;
  std::expected<void, std::string> start_recording(fw::recording::RecordingOptions options) override;
  std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected_start) override;
  json::Value recording_status() override;
  void set_tray_recording_status(std::string label, bool agent_holds_mouse) override;
  void clear_tray_recording_status() override;
  bool editor_window_recording_active() override;
  std::optional<RecordingLease> acquire_recording_lock() override;
  void release_recording_lock(RecordingLease lease) override;
  void install_telemetry_take(RecordingLease lease, const TelemetryTake& take) override;
  std::expected<std::filesystem::path, std::string> projects_folder() override;
  void refresh_tray() override { fw::shell::request_tray_refresh(); }
  void open_agent_preview_window() override { agent_preview::open_agent_preview_window(); }
  void hide_idle_agent_preview() override { agent_preview::hide_idle_agent_preview(); }
  std::expected<std::string, std::string> open_recording_editor(const std::filesystem::path& bundle) override;
  std::expected<void, std::string> close_overlay_windows() override {
    overlay::close_registered_overlay_windows();
    return {};
  }

 private:
  EmitAll emit_;
};

}  // namespace fw::agent_bridge
