// Test double of RecordingNeighbours: scripted displays, windows and session answers; records what
// the commands asked for (started options, tray status, installed takes, lock use). Unit tests only.
#pragma once

#include <string>
#include <vector>

#include "agent_bridge/recording_neighbours.h"

namespace fw::agent_bridge::testing {

// The commands under test call the overrides, which answer from the fields to set before use and
// note the calls in the observed ones. Nothing links the two groups: starting a recording does not
// change `status`, so a test that needs a running recording sets that itself. There is no lock
// here, so a test that uses several threads must order their calls.
class FakeRecordingNeighbours final : public RecordingNeighbours {
 public:
  std::vector<fw::capture::DisplayInfo> displays() override { return display_list; }
  std::string display_name(const fw::capture::DisplayInfo& d) override { return "Screen " + std::to_string(d.display_id); }
  std::expected<std::vector<fw::capture::CaptureTarget>, std::string> shareable_windows() override { return windows; }
  std::expected<void, std::string> start_recording(fw::recording::RecordingOptions options) override {
    // A refused start is not added to `started`.
    if (!start_error.empty()) return std::unexpected(start_error);
    started.push_back(std::move(options));
    return {};
  }
  std::expected<std::string, std::string> finalize_recording(std::optional<std::uint64_t> expected) override {
    // Noted before answering, so a failed stop is visible too. The default answer is an error; a
    // test of a successful stop must replace it.
    expected_starts.push_back(expected);
    return finalize_answer;
  }
  json::Value recording_status() override { return status; }
  void set_tray_recording_status(std::string label, bool agent_holds_mouse) override {
    tray = label;
    tray_agent_holds_mouse = agent_holds_mouse;
  }
  // Clears the label but leaves tray_agent_holds_mouse at its last value.
  void clear_tray_recording_status() override { tray.reset(); }
  bool editor_window_recording_active() override { return editor_recording; }
  std::optional<RecordingLease> acquire_recording_lock() override {
    if (lock_held) return std::nullopt;
    lock_held = true;
    // Each successful acquire gets a new number: the first lease is 1, the next 2.
    return RecordingLease{++generation};
  }
  void release_recording_lock(RecordingLease lease) override {
    // Just the newest lease can unlock: once lease 2 is out, releasing lease 1 again changes
    // nothing.
    if (lease.generation == generation) lock_held = false;
  }
  // The lease is not compared with the current generation, so a take is noted whichever lease
  // comes with it.
  void install_telemetry_take(RecordingLease, const TelemetryTake& take) override { installed.push_back(take); }
  std::expected<std::filesystem::path, std::string> projects_folder() override { return projects; }
  void refresh_tray() override { ++tray_refreshes; }
  void open_agent_preview_window() override { ++previews_opened; }
  void hide_idle_agent_preview() override {}
  std::expected<std::string, std::string> open_recording_editor(const std::filesystem::path& bundle) override {
    // The bundle is noted even when the scripted answer is an error.
    editors.push_back(bundle);
    return editor_answer;
  }
  std::expected<void, std::string> close_overlay_windows() override {
    ++overlay_closes;
    return {};
  }

  // Set before use.
  std::vector<fw::capture::DisplayInfo> display_list;
  std::expected<std::vector<fw::capture::CaptureTarget>, std::string> windows = std::vector<fw::capture::CaptureTarget>{};
  std::string start_error;
  std::expected<std::string, std::string> finalize_answer = std::unexpected(std::string("No recording in progress"));
  json::Value status = json::Value{{"recording", false}};
  bool editor_recording = false;
  std::expected<std::filesystem::path, std::string> projects = std::unexpected(std::string("no projects folder"));
  std::expected<std::string, std::string> editor_answer = std::unexpected(std::string("no editor"));

  // Observed.
  std::vector<fw::recording::RecordingOptions> started;
  std::vector<std::optional<std::uint64_t>> expected_starts;
  std::optional<std::string> tray;
  // Starts as true, so a false value shows that a status call set it.
  bool tray_agent_holds_mouse = true;
  bool lock_held = false;
  std::uint64_t generation = 0;
  std::vector<TelemetryTake> installed;
  std::vector<std::filesystem::path> editors;
  int tray_refreshes = 0, previews_opened = 0, overlay_closes = 0;
};

}  // namespace fw::agent_bridge::testing
