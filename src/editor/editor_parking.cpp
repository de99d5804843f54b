/*
 * Replaces an open editor with a plain shell window showing its freeze frame, in two calls that
 * share one entry in `parked_states`. Prepare captures the frame, copies what a resume needs into
 * the entry, puts up the shell and hides the editor. Park accepts only such a hidden, unarmed
 * entry with the same token, closes the editor and polls until it is gone. Only then is the shell
 * armed, so that gaining focus can bring the editor back. Withdrawing undoes a prepare and is
 * refused once the shell is armed.
 */
#include "editor/editor_parking.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "editor/editor_resume.h"
#include "editor/editor_teardown_handshake.h"
#include "editor/parking_host.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

using Done = std::function<void(ParkAnswer)>;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Callers run this before checking the label or token, so while a web view label starts with
// "render-window" even an invalid label gets the export deferral.
std::expected<void, std::string> check_no_export(EditorSystem& system) {
  for (const std::string& label : system.shell.web_view_labels())
    if (label.starts_with(kRenderWindowPrefix)) return fail("editor parking deferred: an export is running");
  return {};
}

// The editor's label checked and open, its token current: the shell's label.
ParkAnswer check_editor(EditorSystem& system, std::string_view label, std::string_view token) {
  // The number is carried over, so "editor-3" is parked as "parked-editor-3". The open check
  // precedes the token check, so an editor already released is reported as not open rather than as
  // stale.
  const auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
  if (!n) return fail(fmt::format("refusing non-editor window label '{}'", label));
  if (!system.shell.is_web_view_open(label)) return fail(fmt::format("editor window '{}' is not open", label));
  if (auto valid = validate_editor_instance_token(system.registries, label, token); !valid) return fail(valid.error());
  return fmt::format("{}{}", shell::kParkedEditorLabelPrefix, *n);
}

// A focus reading that fails counts as not focused.
bool is_focused(ParkingHost& host, std::string_view label) { return host.is_window_focused(label).value_or(false); }

// Parking goes ahead when another managed window has the focus or the application is inactive. The
// editor's own window is skipped in the loop, so an active application with only this editor
// focused is deferred too. An error from the activity query also stops the park.
std::expected<void, std::string> check_focus_deferral(EditorSystem& system, ParkingHost& host, std::string_view label) {
  for (const std::string& other : system.shell.window_labels())
    if (other != label && is_focused(host, other)) return {};
  const auto active = host.application_active();
  if (!active) return fail(active.error());
  if (*active)
    return fail("editor parking deferred: Framewell is active without another managed window focused; a native "
                "dialog or sheet may own focus");
  return {};
}

// The web view and the native window can go at different times; either one still listed means the
// editor has not been released.
bool editor_window_open(EditorSystem& system, std::string_view label) {
  if (system.shell.is_web_view_open(label)) return true;
  const auto labels = system.shell.window_labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// A park that failed after the editor was asked to close must not strand the editor: while its
// window is still open it is given back as cancel does; once it is gone the shell is armed anyway,
// its entry holding all a resume needs.
void recover_failed_park(EditorSystem& system, ParkingHost& host, const std::string& label, const std::string& p) {
  if (system.shell.is_web_view_open(label)) {
    // The editor is shown before the shell is closed, so the screen is not left empty between
    // them; a close error is dropped because the caller already reports the failure that led here.
    system.shell.show_window(label);
    system.parked_states.remove(p);
    if (host.is_window_open(p)) (void)close_parked_shell(host, p);
    return;
  }
  if (!host.is_window_open(p)) return;
  (void)host.make_focusable(p);
  system.parked_states.update(p, [](ParkedEditorState& s) { s.focus_armed = true; });
}

// Steps 9 to 12, once the editor's web view and window are gone.
ParkAnswer commit_park(EditorSystem& system, ParkingHost& host, const std::string& label, const std::string& p) {
  if (auto armed = host.make_focusable(p); !armed) {
    recover_failed_park(system, host, label, p);
    return fail("failed to arm parked editor focus: " + armed.error());
  }
  if (!system.parked_states.update(p, [](ParkedEditorState& s) { s.focus_armed = true; }))
    return fail(fmt::format("parked editor '{}' closed before parking completed", p));
  // A focus the shell gained before it was armed asked for nothing: ask now.
  if (is_focused(host, p)) {
    if (auto requested = request_parked_editor_resume(system, p); !requested) return fail(requested.error());
  }
  return p;
}

// Step 8: `checks` looks made so far; the look after the last wait decides.
void await_release(EditorSystem& system, ParkingHost& host, std::string label, std::string p, int checks,
                   std::shared_ptr<Done> done) {
  // The look comes before the limit test, so the count runs from 0 to 520: 520 waits of 25 ms give
  // 13,000 ms, and an editor found gone at the last look is still committed.
  if (!editor_window_open(system, label)) {
    (*done)(commit_park(system, host, label, p));
    return;
  }
  if (checks >= kParkReleaseChecks) {
    recover_failed_park(system, host, label, p);
    (*done)(fail(fmt::format("timed out waiting for editor '{}' to release its WebView and native window", label)));
    return;
  }
  // Each timer starts the next look. The callback moves its captures onward, so it must run only
  // once, and `system` and `host` are captured by reference, so they must outlive the pending
  // timer.
  system.shell.run_after(kParkReleaseCheckInterval,
                         [&system, &host, label = std::move(label), p = std::move(p), checks, done]() mutable {
                           await_release(system, host, std::move(label), std::move(p), checks + 1, std::move(done));
                         });
}

}  // namespace

ParkAnswer prepare_editor_window_park(EditorSystem& system, std::string_view label, std::string_view token) {
  if (auto ok = check_no_export(system); !ok) return fail(ok.error());
  const auto p = check_editor(system, label, token);
  if (!p) return p;
  if (!system.parked_shells) return fail(fmt::format("failed to create parked editor shell: no shell host"));
  ParkingHost& host = *system.parked_shells;
  const EditorInstanceToken t = *parse_token_text(token);  // validated above
  if (auto ok = check_focus_deferral(system, host, label); !ok) return fail(ok.error());

  // A repeated prepare succeeds without a second capture if label and token match and the shell is
  // not armed. Any other entry, or a shell without one, is refused.
  if (host.is_window_open(*p)) {
    const auto entry = system.parked_states.find(*p);
    if (entry && entry->editor_label == label && entry->park_token == t && !entry->focus_armed) return p;
    return fail(fmt::format("parked editor shell '{}' already belongs to another transaction", *p));
  }

  // Everything that has to be read is read before the shell is created, so a failed capture,
  // payload, title or geometry leaves nothing to undo and the editor stays visible.
  auto frame = host.capture_freeze_frame(label);
  if (!frame) return fail(frame.error());
  // The capture takes time: the editor must still be the same instance, and not focused again.
  if (auto valid = validate_editor_instance_token(system.registries, label, token); !valid) return fail(valid.error());
  if (is_focused(host, label)) return fail("editor parking cancelled because focus returned during capture");
  auto payload = system.registries.payloads.copy(label);
  if (!payload) return fail(fmt::format("editor payload '{}' is unavailable", label));
  auto title = system.shell.window_title(label);
  if (!title) return fail(fmt::format("failed to read editor title: window '{}' is not open", label));
  const auto geometry = host.read_geometry(label);
  if (!geometry) return fail(geometry.error());

  ParkedEditorState state;
  state.park_token = t;
  state.freeze_frame_size = std::pair{frame->width, frame->height};
  state.editor_label = std::string(label);
  state.title = std::move(*title);
  state.geometry = *geometry;
  state.payload = std::move(*payload);
  if (auto created = create_parked_shell(host, system.parked_states, *p, std::move(state), *frame); !created)
    return fail(created.error());

  // The shell already exists at this point, so hiding the editor uncovers the shell and not a gap.
  system.shell.hide_window(label);
  if (!system.shell.is_web_view_open(label)) {
    (void)close_parked_shell(host, *p);
    return fail(fmt::format("failed to hide editor '{}' after freeze-frame handoff: window '{}' is not open", label,
                            label));
  }
  system.parked_states.update(*p, [](ParkedEditorState& s) { s.source_hidden = true; });
  return p;
}

void park_editor_window(EditorSystem& system, std::string label, std::string token, std::function<void(ParkAnswer)> done) {
  if (auto ok = check_no_export(system); !ok) return done(fail(ok.error()));
  const auto p = check_editor(system, label, token);
  if (!p) return done(p);
  if (!system.parked_shells) return done(fail(fmt::format("parked editor window '{}' is not open", *p)));
  ParkingHost& host = *system.parked_shells;
  const EditorInstanceToken t = *parse_token_text(token);
  if (auto shell = resolve_parked_shell_window(host, system.parked_states, *p); !shell) return done(fail(shell.error()));

  const auto entry = system.parked_states.find(*p);
  if (!entry) return done(fail(fmt::format("parked editor state '{}' is unavailable", *p)));
  // The label and token tie the entry to this caller's prepare; the other three fields show that
  // it ran to its end and was not committed.
  if (entry->editor_label != label || entry->park_token != t || !entry->freeze_frame_size || !entry->source_hidden ||
      entry->focus_armed)
    return done(fail(fmt::format("parked editor '{}' is not a valid prepared freeze-frame shell", *p)));

  if (auto closed = system.shell.close_window(label); !closed)
    return done(fail(fmt::format("failed to close editor '{}' while parking: {}", label, closed.error())));
  await_release(system, host, std::move(label), *p, 0, std::make_shared<Done>(std::move(done)));
}

std::expected<void, std::string> withdraw_prepared_park(EditorSystem& system, std::string_view label,
                                                        EditorInstanceToken token) {
  const auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
  if (!n) return fail(fmt::format("refusing non-editor window label '{}'", label));
  const std::string p = fmt::format("{}{}", shell::kParkedEditorLabelPrefix, *n);
  const bool shell_open = system.parked_shells && system.parked_shells->is_window_open(p);
  const auto entry = system.parked_states.find(p);
  if (entry) {
    // Both refusals return before the editor is shown, so a stale or late cancel changes nothing.
    if (entry->editor_label != label || entry->park_token != token)
      return fail(fmt::format("stale parked editor transaction for '{}'", label));
    if (entry->focus_armed) return fail(fmt::format("parked editor '{}' is already committed", p));
  }
  system.shell.show_window(label);
  // Cancelling with no prepared park succeeds, once the editor has been shown.
  if (!entry) return {};
  system.parked_states.remove(p);
  if (shell_open) {
    if (auto closed = close_parked_shell(*system.parked_shells, p); !closed)
      return fail("failed to discard parked shell: " + closed.error());
  }
  return {};
}

}  // namespace fw::editor
