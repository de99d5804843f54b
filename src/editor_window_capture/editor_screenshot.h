// `capture_editor_screenshot`: one frame of an editor window's capture stream, as the window is
// composited, written as an opaque 8-bit RGBA PNG. Refused while an editor-window recording owns
// the stream; the stream is torn down after every snapshot. Blocking (at most the 2500 ms snapshot
// and the file write): a task-pool thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/background_shell.h"
#include "editor_window_capture/recording_state.h"
#include "export/byte_sink.h"
#include "export/image_encoding.h"
#include "sck.h"

namespace fw::editor_window_capture {

struct ScreenshotParts {
  RecordingState* state = &process_recording_state();
  editor::BackgroundShell* shell = nullptr;  // none: "Failed to get NSWindow: <no_shell_text>"
  std::string no_shell_text;
  std::function<bool(std::string_view label)> window_open;
  std::function<std::vector<std::string>()> window_labels;
  // `snapshot_stream_bgra`; none: the native stream.
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(FwWindowRef, std::uint32_t, std::uint32_t,
                                                                      std::uint32_t timeout_ms)>
      snapshot;
  std::function<void(FwWindowRef)> teardown;  // none: `sck_teardown_stream`
  // The PNG encoder; none: 8-bit RGBA, fast deflate, adaptive filters, no profile.
  std::function<std::expected<void, std::string>(const exports::RgbaImage&, exports::ByteSink&)> encode;
};

// BGRA to RGBA in place, every alpha 255.
void bgra_to_opaque_rgba(std::span<std::uint8_t> pixels);

// The lowest-numbered "editor-<n>" among `labels`, or none.
std::optional<std::string> lowest_editor_label(const std::vector<std::string>& labels);

// The answer is `output_path` unchanged. The file is replaced only by a complete PNG: a failure
// keeps what was at the path before.
std::expected<std::string, std::string> capture_editor_screenshot(const ScreenshotParts& parts,
                                                                  const std::optional<std::string>& label,
                                                                  const std::string& output_path);

}  // namespace fw::editor_window_capture
