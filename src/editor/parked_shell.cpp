/*
 * Keeps the registry of parked editors and runs the plain windows that stand in for them. Creating
 * a shell builds the window, installs the freeze frame, registers the state, hooks up events and
 * only then shows the window; a failure after the window exists closes it again. Window events
 * then drive the registry: focus may ask for a resume, and destruction drops the entry. The
 * registry takes its lock inside each method, so a check and a later change are separate steps
 * unless made through update or insert.
 */
#include "editor/parked_shell.h"

#include <cmath>

#include <fmt/format.h>

#include "shell/editor_labels.h"

namespace fw::editor {

bool ParkedEditorStates::contains(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return entries_.find(label) != entries_.end();
}

// An existing entry is left as it was and false is returned, so of two racing inserts exactly one
// wins.
bool ParkedEditorStates::insert(const std::string& label, ParkedEditorState state) {
  std::lock_guard lock(mutex_);
  return entries_.emplace(label, std::move(state)).second;
}

// Returns a copy, which stays valid after the lock is released but does not follow later changes.
std::optional<ParkedEditorState> ParkedEditorStates::find(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// The change runs under the lock, so reading and writing an entry is one step. Keep slow work and
// calls back into the registry out of it.
bool ParkedEditorStates::update(std::string_view label, const std::function<void(ParkedEditorState&)>& change) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return false;
  change(it->second);
  return true;
}

// False when there is no entry, so removing twice is harmless.
bool ParkedEditorStates::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void ParkedEditorStates::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::map<std::string, ParkedEditorState, std::less<>> ParkedEditorStates::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Only the parsed number is carried over to the editor prefix; a label without the parked prefix
// and a number is refused.
std::expected<std::string, std::string> editor_label_for_parked_label(std::string_view label) {
  if (auto n = shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix))
    return fmt::format("{}{}", shell::kEditorLabelPrefix, *n);
  return std::unexpected(fmt::format("refusing non-parked-editor window label '{}'", label));
}

std::expected<void, std::string> install_shell_freeze_frame(ParkedShellHost& host, const FreezeFrame& frame,
                                                            FwWindowRef window) {
  std::uint64_t pixels = 0;
  // Below 2^62 pixels the product with 4 bytes still fits 64 bits; at 2^62 it would wrap to 0 and
  // match an empty buffer.
  if (__builtin_mul_overflow(frame.width, frame.height, &pixels) || pixels >= (std::uint64_t{1} << 62))
    return std::unexpected("freeze-frame buffer size overflow");
  // The native call gets a bare pointer and a length, so the buffer must agree with the picture
  // size first.
  if (frame.bytes.size() != pixels * 4)
    return std::unexpected(
        fmt::format("freeze-frame buffer length mismatch: expected {}, got {}", pixels * 4, frame.bytes.size()));
  // The native call takes int32 sizes; a frame beyond them cannot be installed.
  if (frame.width > INT32_MAX || frame.height > INT32_MAX || pixels * 4 > INT32_MAX ||
      host.install_freeze_frame(window, frame.bytes.data(), static_cast<std::int32_t>(frame.width),
                                static_cast<std::int32_t>(frame.height),
                                static_cast<std::int32_t>(pixels * 4)) == 0)
    return std::unexpected("failed to install native editor freeze frame");
  return {};
}

std::expected<void, std::string> clear_parked_shell_freeze_frame(ParkedShellHost& host, std::string_view label) {
  const auto window = host.native_window(label);
  if (!window) return std::unexpected("failed to access parked NSWindow: " + window.error());
  if (host.clear_freeze_frame(*window) == 0) return std::unexpected("failed to clear native editor freeze frame");
  return {};
}

// A picture that cannot be cleared is only logged; the window is closed regardless, and the result
// is that of the close.
std::expected<void, std::string> close_parked_shell(ParkedShellHost& host, std::string_view label) {
  if (auto cleared = clear_parked_shell_freeze_frame(host, label); !cleared)
    host.write_error_line("[editor-lifecycle] " + cleared.error());
  return host.close_window(label);
}

std::expected<void, std::string> create_parked_shell(ParkedShellHost& host, ParkedEditorStates& states,
                                                     const std::string& label, ParkedEditorState state,
                                                     const FreezeFrame& frame) {
  if (host.is_window_open(label)) return std::unexpected(fmt::format("parked editor window '{}' is already open", label));
  if (states.contains(label)) return std::unexpected(fmt::format("parked editor state '{}' already exists", label));
  // The state must already describe this very picture: a recorded 1440 × 900 with a frame of 1440
  // × 872 is refused before a window is built.
  if (!state.park_token || !state.freeze_frame_size ||
      *state.freeze_frame_size != std::pair{frame.width, frame.height})
    return std::unexpected(fmt::format("parked editor '{}' has inconsistent freeze-frame state", label));

  ParkedShellSpec spec;
  spec.label = label;
  spec.title = state.title;
  spec.x = state.geometry.x;
  spec.y = state.geometry.y;
  spec.width = state.geometry.width;
  spec.height = state.geometry.height;
  spec.maximized = state.geometry.maximized;
  if (auto built = host.create_plain_window(spec); !built)
    return std::unexpected("failed to create parked editor shell: " + built.error());

  // The result of the close is dropped so that the caller gets the first cause.
  const auto fail_closing = [&](std::string text) -> std::expected<void, std::string> {
    (void)close_parked_shell(host, label);
    return std::unexpected(std::move(text));
  };
  const auto window = host.native_window(label);
  if (!window) return fail_closing("failed to access parked NSWindow: " + window.error());
  if (auto installed = install_shell_freeze_frame(host, frame, *window); !installed) return fail_closing(installed.error());
  // The checks above ran without the lock; a racing creation of the same label loses here.
  if (!states.insert(label, std::move(state)))
    return fail_closing(fmt::format("parked editor state '{}' already exists", label));
  // The handler copies the label but refers to host and states, which must outlive the window's
  // events. It is set before the window is shown, so focus gained by showing it is not missed.
  host.on_window_event(label, [&host, &states, label](ShellEvent event) {
    handle_parked_shell_event(host, states, label, event);
  });
  if (auto shown = host.show_window(label); !shown) {
    // Takes the entry back so that a later attempt with this label is not refused as already
    // existing.
    states.remove(label);
    return fail_closing("failed to show parked editor shell: " + shown.error());
  }
  return {};
}

void handle_parked_shell_event(ParkedShellHost& host, ParkedEditorStates& states, const std::string& label,
                               ShellEvent event) {
  switch (event) {
    case ShellEvent::CloseRequested:
      // Clears only the picture; the entry stays until the window is really destroyed.
      if (host.is_window_open(label)) (void)clear_parked_shell_freeze_frame(host, label);
      return;
    case ShellEvent::Destroyed:
      // The entry goes before the host decides whether to show the main window.
      states.remove(label);
      host.show_main_if_no_editors_left(label);
      return;
    case ShellEvent::FocusGained: {
      std::optional<std::pair<double, double>> click;
      if (host.is_window_open(label)) {
        if (const auto window = host.native_window(label)) {
          double x = 0, y = 0;
          // Coordinates that are not finite are treated as no click. The native calls come before
          // update, so they do not run under the registry's lock.
          if (host.capture_activation_click(*window, &x, &y) == 1 && std::isfinite(x) && std::isfinite(y))
            click = std::pair{x, y};
        }
      }
      bool request = false;
      // The first recorded click is kept on later focus gains. A resume is requested only when
      // focus is armed and none is requested or running; without an entry the flag stays false.
      states.update(label, [&](ParkedEditorState& s) {
        if (!s.activation_click) s.activation_click = click;
        request = s.focus_armed && !s.resume_requested && !s.resuming;
      });
      // Sent after update has returned, so the host may use the registry from here.
      if (request) host.request_parked_editor_resume(label);
      return;
    }
    case ShellEvent::FocusLost:
    case ShellEvent::Other:
      return;
  }
}

std::expected<std::string, std::string> resolve_parked_shell_window(ParkedShellHost& host,
                                                                    const ParkedEditorStates& states,
                                                                    std::string_view label) {
  const auto editor = editor_label_for_parked_label(label);
  if (!editor) return std::unexpected(editor.error());
  // The label alone is not enough: there must be an entry, it must name the matching editor, and
  // the window must be open. All three failures give the same text.
  const auto state = states.find(label);
  if (!state || state->editor_label != *editor || !host.is_window_open(label))
    return std::unexpected(fmt::format("parked editor window '{}' is not open", label));
  return std::string(label);
}

}  // namespace fw::editor
