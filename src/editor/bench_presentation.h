// Presentations of an editor's native window: bench (nearly transparent, click-through, floating,
// fixed on its capture monitor; kept past every monitor when no compositing manager would draw
// its transparency), normal, and outer capture (opaque, click-through, below the desktop) for an
// agent's recording. Refused while the editor-window recorder owns the surface.
// Any thread but the main thread for the outer-capture request (it waits for the main thread).
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "editor/background_shell.h"
#include "editor/editor_payloads.h"

namespace fw::editor {

// BENCH_SAVED_POSITIONS: the outer position a window had before its first bench presentation
// moved it. Callers hold mutex() around each use; any thread.
class BenchSavedPositions {
 public:
  // Saves `at` unless the label already has a position.
  void save_first(std::string_view label, PhysicalPoint at);
  std::optional<PhysicalPoint> take(std::string_view label);
  std::optional<PhysicalPoint> peek(std::string_view label) const;
  void drop(std::string_view label) { (void)take(label); }
  std::mutex& mutex() { return mutex_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PhysicalPoint, std::less<>> positions_;  // guarded by mutex_
};

// What the presentations read and write besides the window.
struct PresentationContext {
  BackgroundShell& shell;
  const EditorPayloads& payloads;
  BenchSavedPositions& saved;
  // Labels of the open windows, in any order.
  std::vector<std::string> open_labels;
};

// The settings of bench (true) or normal (false) presentation, in the order they are sent.
std::vector<WindowSettingStep> presentation_steps(bool bench);

// Whether an editor-window recording owns the native surface (`recording::editor_recording_owns_stream`).
bool editor_recorder_owns_surface();

// `apply_editor_bench_presentation`: the presented window's label, or the refusal. Without a
// label, the lowest-numbered open editor is presented. Bench saves the window's first position
// and moves it to its monitor's top-left (a background editor always, another editor when it is
// not inside that monitor), or, without a compositing manager, past every monitor; normal puts it
// back at the saved position.
std::expected<std::string, std::string> apply_editor_bench_presentation(PresentationContext& context,
                                                                        std::optional<std::string> label, bool enabled);

struct CapturePresentationArgs {
  std::string editor_window;
  bool enabled = false;
};
// Reads {"editorWindow": string, "enabled": bool}: the reader's text on a missing or mistyped key.
std::expected<CapturePresentationArgs, std::string> parse_capture_presentation_args(const json::Value& args);

// `set_editor_capture_presentation`: the answer object (19 keys enabled, 10 disabled) or the
// refusal; a failed attestation returns the window to bench presentation.
std::expected<json::Value, std::string> set_editor_capture_presentation(PresentationContext& context,
                                                                        const CapturePresentationArgs& args);

}  // namespace fw::editor
