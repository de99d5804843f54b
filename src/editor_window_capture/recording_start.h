// The start of an editor-window recording: the options record, the admission checks in their fixed
// order, the sizing of the editor's captured surface, and the hand-over to the recorder. Runs on a
// task-pool thread (it waits for the main thread's window work, the settle and the recorder).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_types.h"
#include "common/json.h"
#include "common/record_reader.h"
#include "editor/background_shell.h"
#include "editor/editor_payloads.h"
#include "editor_window_capture/recorder.h"

namespace fw::editor_window_capture {

struct EditorWindowRecordingOptions {
  std::string output_path;
  std::optional<std::uint32_t> width, height, fps;
  std::optional<bool> overwrite, preserve_current_viewport;
  std::optional<std::uint32_t> expected_isolated_display_id;
};

// The seven keys by name or position; unknown keys are refused.
const json::RecordReader<EditorWindowRecordingOptions>& recording_options_reader();

// What the start works with besides the options; the command fills them with the real parts.
struct StartParts {
  editor::BackgroundShell* shell = nullptr;  // none: every window step fails with `no_shell_text`
  std::string no_shell_text;
  const editor::EditorPayloads* payloads = nullptr;
  std::function<bool(std::string_view label)> window_open;
  std::function<bool()> permission_granted;
  std::function<bool()> screen_recording_active;
  std::function<std::expected<std::vector<capture::CaptureTarget>, std::string>()> shareable_windows;
  // `apply_editor_bench_presentation` with the flag true.
  std::function<std::expected<void, std::string>(const std::string& label)> bench_presentation;
  std::function<void(std::chrono::milliseconds)> settle;
  // The recorder, run on the blocking pool; its own failure text, or the failure of the task.
  std::function<std::expected<EditorWindowRecordingStatus, std::string>(const RecorderRequest&)> recorder;
};

// The label's native window and its X window id; the shell's text when either is missing.
std::expected<std::uint64_t, std::string> resolve_window_number(editor::BackgroundShell& shell, std::string_view label);

// What the start measured of the prepared surface, added to the answer.
struct StartFacts {
  std::uint32_t pixel_width = 0, pixel_height = 0;
  double backing_scale = 1, page_zoom = 1;
  bool profile_attested = false;
  std::string resampling;
};

// The width × height the window is resized to on `monitor` (physical pixels) for an encoded
// `width` × `height`, and that size's score.
struct MonitorFit {
  editor::PhysicalSize size;
  std::uint64_t score = 0;
};
MonitorFit capture_fit(const editor::MonitorRecord& monitor, std::uint32_t width, std::uint32_t height);

// The thirty-one sorted keys of a started recording; non-finite numbers are null.
json::Value start_answer(const EditorWindowRecordingStatus& status, const StartFacts& facts);

// `start_editor_window_recording`: the answer, or the first failed check's text.
std::expected<json::Value, std::string> start_editor_window_recording(const StartParts& parts, const std::string& label,
                                                                      const EditorWindowRecordingOptions& options);

}  // namespace fw::editor_window_capture
