// The end of an editor-window recording: the finalizer (takes the record out of the slot, stops
// and joins the encoder thread, checks the file) and the stop command around it (the finalizer on
// the blocking pool, at most 30 s of waiting, the bench presentation restored, the outcomes
// combined).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "editor_window_capture/recording_state.h"

namespace fw::editor_window_capture {

// Blocking: waits for the encoder thread without a deadline. The summary has phase "saved".
std::expected<EditorWindowRecordingStatus, std::string> finalize_recording(RecordingState& state, std::string_view label,
                                                                           const Clock& clock = system_clock());

struct StopParts {
  RecordingState* state = &process_recording_state();
  const Clock* clock = &system_clock();
  // Runs a task on the blocking pool.
  std::function<void(std::function<void()>)> spawn_blocking;
  // `apply_editor_bench_presentation` of the label with the bench presentation on.
  std::function<std::expected<void, std::string>(const std::string& label)> restore;
  std::chrono::milliseconds limit{30000};
};

// `stop_editor_window_recording`: the summary's JSON or the combined error text. Blocks the calling
// task for at most `limit`; after a time-out the finalizer runs on and its result is dropped.
std::expected<json::Value, std::string> stop_editor_window_recording(const StopParts& parts, const std::string& label);

}  // namespace fw::editor_window_capture
