// The process-wide state of the editor windows: the registries keyed by window label, the editor
// number counter, the count of benchmark opens in flight and the open lock, with the shell they
// work through. The application makes one for the life of the process; tests make their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "editor/background_editors.h"
#include "editor/editor_payloads.h"
#include "editor/editor_shell.h"
#include "editor/editor_tokens.h"
#include "editor/open_lock.h"
#include "editor/parked_shell.h"

namespace fw::editor {
class ParkingHost;
}

namespace fw::editor {

struct EditorRegistries {
  EditorPayloads payloads;           // EDITOR_PAYLOADS
  LabelTokenMap instance_tokens;     // EDITOR_INSTANCE_TOKENS: label → current instance
  LabelTokenMap teardown_ready;      // EDITOR_TEARDOWN_READY: label → acknowledged instance
  CloseStates close_states;          // EDITOR_CLOSE_STATES
  ResumeFrames resume_frames;        // EDITOR_RESUME_FRAMES
  ActivationClicks activation_clicks;  // EDITOR_ACTIVATION_CLICKS
  LabelTokenMap bench_ready;         // EDITOR_BENCH_READY: label → instance whose BenchSync listens
  // NEXT_EDITOR_NUMBER: numbers new editors and resumed instances; from 1, never reused.
  std::atomic<std::uint64_t> next_editor_number{1};
  // EDITOR_OPENS_IN_FLIGHT: background benchmark opens that close the existing editors.
  std::atomic<std::uint64_t> opens_in_flight{0};
};

struct EditorSystem {
  explicit EditorSystem(EditorShell& shell)
      : shell(shell), open_lock([&shell](Task task) { shell.spawn(std::move(task)); }) {}
  EditorSystem(const EditorSystem&) = delete;
  EditorSystem& operator=(const EditorSystem&) = delete;

  EditorShell& shell;
  EditorRegistries registries;
  OpenLock open_lock;  // EDITOR_OPEN_LOCK
  ParkedEditorStates parked_states;  // PARKED_EDITOR_STATES, keyed by shell label
  // The parked shells' host; none until the application sets it (then no shell is open).
  ParkingHost* parked_shells = nullptr;
  BackgroundEditors background;
  // Fails the export that the window `label` started, with `text`, while it runs; answers whether
  // there was one. None until the application sets it (then there is none).
  std::function<bool(const std::string& label, std::string text)> fail_window_export;
};

// Draws the next editor number: an atomic fetch-and-add, so no two callers get the same one.
inline std::uint64_t draw_editor_number(EditorRegistries& registries) {
  return registries.next_editor_number.fetch_add(1);
}

}  // namespace fw::editor
