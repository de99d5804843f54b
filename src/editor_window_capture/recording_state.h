// The one editor-window recording of the process: the recording slot (one mutex around an optional
// `ActiveEditorRecording`), the starting and finalizing flags, the eleven shared frame counters and
// the summary record `EditorWindowRecordingStatus`. A recording owns the editor's window capture
// stream exactly while the starting flag is set, the slot holds a record or the finalizing flag is
// set; `recording::editor_recording_owns_stream()` is that query for the other subsystems.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "editor_window_capture/encode_loop.h"

namespace fw::editor_window_capture {

using Instant = std::chrono::steady_clock::time_point;

struct ActiveEditorRecording {
  std::string label;
  std::filesystem::path output_path;
  Instant started_at;  // right after the first frame was written
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<RecordingCounters> counters;
  EncoderThread encoder;
  std::uint64_t started_at_unix_ms = 0;
  std::uint32_t width = 0, height = 0, fps = 0;
};

// The summary that the start and the stop answer.
struct EditorWindowRecordingStatus {
  bool recording = false;
  std::string phase;
  std::string editor_window;
  std::string output_path;
  std::uint32_t width = 0, height = 0, fps = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t started_at_unix_ms = 0;
  std::uint64_t encoded_frames = 0;
  EncoderTotals totals;  // the ten counters from `recoveredFrames` on
};

// The twenty keys, ascending.
json::Value status_json(const EditorWindowRecordingStatus& status);

// Whole milliseconds from `from` to `to`; 0 when `to` is earlier.
std::uint64_t elapsed_ms(Instant from, Instant to);

// The slot and its flags. The flags live elsewhere (the process one uses the recording session's
// neighbour flags, which the other subsystems read); any thread.
class RecordingState {
 public:
  RecordingState(std::atomic<bool>& starting, std::atomic<bool>& finalizing)
      : starting(starting), finalizing(finalizing) {}
  RecordingState(const RecordingState&) = delete;
  RecordingState& operator=(const RecordingState&) = delete;

  std::atomic<bool>& starting;
  std::atomic<bool>& finalizing;
  std::mutex mutex;                             // held only for a check, a store, a take or a status copy
  std::optional<ActiveEditorRecording> slot;   // guarded by mutex

  // A copy of the recorded label, or none.
  std::optional<std::string> label();
  // The status command's answer: the twenty live keys (with `capturedFrames`) while the slot holds a
  // recording, else {recording, phase}.
  json::Value status(Instant now);
};

// The process-wide state (created on first use); its flags are `recording::EDITOR_RECORDING_ACTIVE`
// (starting) and `recording::EDITOR_RECORDING_FINALIZING`.
RecordingState& process_recording_state();

}  // namespace fw::editor_window_capture
