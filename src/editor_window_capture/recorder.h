// The recorder of an editor-window recording (the start's blocking step, after its admission
// checks): claims the start, prepares the output file, starts the encoder thread, waits for the
// first composited frame and fills the recording slot. Blocking pool (or any thread that may block
// for up to the first-frame limit).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "editor_window_capture/recording_state.h"

namespace fw::editor_window_capture {

struct RecorderRequest {
  std::string label;
  std::filesystem::path output_path;  // absolute, trimmed
  std::uint32_t width = 1920, height = 1080, fps = 60;
  bool overwrite = false;
  FwWindowRef window = 0;  // the editor's toplevel X window
};

// What the recorder works with; the defaults are the real parts.
struct RecorderParts {
  RecordingState* state = &process_recording_state();
  CaptureSource* source = &native_capture_source();
  const Clock* clock = &system_clock();
  const encoder::VideoWriterApi* writer = &encoder::native_video_writer();
  std::function<std::uint64_t()> unix_ms;  // wall clock; none: the system's
  std::chrono::milliseconds first_frame_limit{8000};
  std::function<void(SamplingInputs)> sampler;  // none: `run_sampling_loop`
};

// The status record of the running recording (phase "recording", `encodedFrames` 1), or the
// refusal / failure text. A failure after the encoder thread started leaves no thread and no file.
std::expected<EditorWindowRecordingStatus, std::string> run_recorder(const RecorderRequest& request,
                                                                     const RecorderParts& parts = {});

}  // namespace fw::editor_window_capture
