/*
 * Brings a parked editor back as a live window and undoes the work when a step fails. A request
 * marks the shell's entry and spawns a task; each attempt checks that the shell is open and
 * focused, then runs one step under the open lock, which either finishes, fails or asks for
 * another try after a delay. The two flags in the entry keep a second request from starting a
 * second task. The instance token ties every record of the new window to it, so that rollback and
 * the page's final call touch that instance only.
 */
#include "editor/editor_resume.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "editor/editor_teardown_handshake.h"
#include "editor/editor_window_build.h"
#include "editor/live_editor_limit.h"
#include "editor/parking_host.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

enum class Step { Retry, Finished };
using StepOutcome = std::expected<Step, std::string>;

bool window_listed(EditorShell& shell, std::string_view label) {
  const auto labels = shell.window_labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Hidden editors count as well, because the label alone decides; "main" and parked shells do not
// match the prefix and number.
std::size_t open_editor_windows(EditorShell& shell) {
  std::size_t count = 0;
  for (const std::string& label : shell.window_labels())
    if (shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) ++count;
  return count;
}

// A foreground benchmark open: its payload names a non-empty "benchOpenRequestId".
bool is_bench_payload(const json::Value& payload) {
  // The checks run from the outside in, so a payload of any shape is accepted: a non-object, a
  // missing key, a non-string or an empty string all mean no benchmark.
  if (!payload.is_object()) return false;
  const auto it = payload.find("benchOpenRequestId");
  return it != payload.end() && it->is_string() && !it->get<std::string>().empty();
}

std::expected<void, std::string> attach_parked_freeze_frame(ParkingHost& host, std::string_view shell,
                                                            std::string_view editor) {
  const auto source = host.native_window(shell);
  if (!source) return fail("failed to access parked NSWindow: " + source.error());
  const auto target = host.native_window(editor);
  if (!target) return fail("failed to access resumed editor NSWindow: " + target.error());
  // Zero from the copy means that no picture was laid over the target.
  if (host.copy_freeze_frame(*source, *target) == 0) return fail("failed to copy native editor freeze frame");
  return {};
}

std::expected<void, std::string> remove_resumed_freeze_frame(ParkingHost& host, std::string_view editor) {
  const auto window = host.native_window(editor);
  if (!window) return fail("failed to access resumed editor NSWindow: " + window.error());
  if (host.remove_freeze_frame(*window) == 0) return fail("failed to remove native editor freeze frame");
  return {};
}

std::expected<void, std::string> publish_editor_instance_token(EditorRegistries& registries, std::string_view label,
                                                               EditorInstanceToken token) {
  // Creations of editor windows run one at a time under the open lock, so the look and the
  // insert cannot interleave with another publication.
  if (const auto current = registries.instance_tokens.get(label)) {
    // Publishing the same token again succeeds. A different one is never overwritten: with 1
    // recorded, publishing 2 fails and 1 stays.
    if (*current == token) return {};
    return fail(fmt::format("editor '{}' still belongs to instance {}", label, *current));
  }
  registries.instance_tokens.set(label, token);
  return {};
}

// The resume step, under the open lock.
StepOutcome resume_step(EditorSystem& system, ParkingHost& host, const std::string& parked) {
  const auto editor = editor_label_for_parked_label(parked);
  if (!editor) return fail(editor.error());
  const std::string& e = *editor;
  if (window_listed(system.shell, e)) return Step::Retry;  // the parked instance is not gone yet
  // The window to be built is not counted yet, so a count equal to the limit passes and ends one
  // above it. With a limit of 3, three other editors let the resume through and make four, while a
  // fourth holds it back.
  if (open_editor_windows(system.shell) > kLiveEditorLimit) return Step::Retry;

  enum class Found { None, OtherEditor, NotArmed, Resuming, Taken };
  Found found = Found::None;
  std::string other_editor;
  ParkedEditorState state;
  // Checking and claiming happen in one update of the entry. The copy in `state` serves the steps
  // below without going back to the entry, and `found` stays None when there is no entry to
  // update.
  system.parked_states.update(parked, [&](ParkedEditorState& s) {
    if (s.editor_label != e) {
      found = Found::OtherEditor;
      other_editor = s.editor_label;
    } else if (!s.focus_armed) {
      found = Found::NotArmed;
    } else if (s.resuming) {
      found = Found::Resuming;
    } else {
      s.resuming = true;
      state = s;
      found = Found::Taken;
    }
  });
  switch (found) {
    case Found::None: return fail(fmt::format("parked editor window '{}' is not open", parked));
    case Found::OtherEditor:
      return fail(fmt::format("parked editor '{}' points at unexpected editor '{}'", parked, other_editor));
    case Found::NotArmed: return Step::Retry;
    // Another attempt has claimed the entry and owns its flags, so this one ends without clearing
    // them.
    case Found::Resuming: return Step::Finished;
    case Found::Taken: break;
  }

  const EditorInstanceToken token = draw_editor_number(system.registries);
  EditorBuild build{e, state.payload, state.title, state.geometry, token, true};
  if (auto built = build_editor_window(system, std::move(build)); !built) {
    // Left set, the flags would make every later request answer as busy and start nothing.
    clear_parked_resume_flags(system, parked);
    return fail(fmt::format("failed to resume {}: {}", parked, built.error()));
  }
  // From here on the new window has been created, so each failure must take it down as well as
  // clear the flags; the shell stays for another click.
  const auto roll_back = [&](std::string text) -> StepOutcome {
    roll_back_resumed_editor(system, e, token);
    clear_parked_resume_flags(system, parked);
    return fail(std::move(text));
  };
  if (!system.shell.is_web_view_open(e))
    return roll_back(fmt::format("resumed editor window '{}' disappeared during creation", e));
  if (!host.is_window_open(parked))
    return roll_back(fmt::format("parked editor shell '{}' disappeared during resume", parked));
  // An entry without a picture size has no picture to carry over, and the resume goes on without
  // one.
  if (state.freeze_frame_size) {
    if (auto attached = attach_parked_freeze_frame(host, parked, e); !attached)
      return roll_back(fmt::format("failed to attach parked freeze frame to '{}': {}", e, attached.error()));
  }
  // The click is stored with the new token, which lets `complete_editor_window_resume` ignore a
  // click that belongs to another instance.
  if (state.activation_click)
    system.registries.activation_clicks.set(e, {token, state.activation_click->first, state.activation_click->second});
  if (auto published = publish_editor_instance_token(system.registries, e, token); !published)
    return roll_back(fmt::format("failed to publish resumed editor '{}': {}", e, published.error()));
  // Showing comes after the picture, the click and the token, so the window first appears covered
  // and with its records in place.
  if (auto shown = system.shell.show_and_focus_window(e); !shown)
    return roll_back(fmt::format("failed to present resumed editor '{}': {}", e, shown.error()));

  // The new editor is already on screen, so a shell that will not close is no reason to roll back.
  // It is destroyed instead, and its entry is removed here even if that fails too.
  if (auto closed = close_parked_shell(host, parked); !closed) {
    const auto destroyed = host.destroy_window(parked);
    system.parked_states.remove(parked);
    system.shell.write_log(
        "warn", parked,
        destroyed ? "Failed to close parked shell after seamless resume; force-destroyed it instead: " + closed.error()
                  : fmt::format("Failed to close parked shell after seamless resume: {}; force destroy also failed: {}",
                                closed.error(), destroyed.error()));
  }
  // The flags stay: the entry goes with the shell.
  return Step::Finished;
}

// One attempt of the resume task; `made` attempts came before it.
void resume_attempt(EditorSystem& system, std::string parked, int made) {
  if (!system.parked_shells) return;
  ParkingHost& host = *system.parked_shells;
  if (!host.is_window_open(parked)) return clear_parked_resume_flags(system, parked);
  // A focus query that fails counts as unfocused. A user who turned elsewhere ends the resume
  // quietly, while a benchmark shell is brought to the front and goes on.
  if (!host.is_window_focused(parked).value_or(false)) {
    const auto state = system.parked_states.find(parked);
    if (!state || !is_bench_payload(state->payload)) return clear_parked_resume_flags(system, parked);
    (void)system.shell.activate_app_with_timeout();
    (void)host.show_window(parked);
    (void)host.focus_window(parked);
  }
  system.open_lock.run_locked([&system, &host, parked = std::move(parked), made]() mutable {
    const StepOutcome outcome = resume_step(system, host, parked);
    if (!outcome) {
      clear_parked_resume_flags(system, parked);
      system.shell.write_log("error", parked, outcome.error());
      return;
    }
    if (*outcome == Step::Finished) return;
    const int attempts = made + 1;
    // A timer rather than a wait ends the locked work between attempts, so other editors can be
    // created meanwhile. The next attempt checks the shell and the focus afresh.
    system.shell.run_after(kResumeAttemptInterval, [&system, parked = std::move(parked), attempts]() mutable {
      // The first attempt comes with `made` 0 and the last with 1299. After that one `attempts` is
      // 1300 and the task gives up, about 1300 x 50 ms = 65 s after the start.
      if (attempts < kResumeAttempts) return resume_attempt(system, std::move(parked), attempts);
      clear_parked_resume_flags(system, parked);
      system.shell.write_log("warn", parked, "Timed out waiting for the active editor WebView to retire");
    });
  });
}

}  // namespace

void clear_parked_resume_flags(EditorSystem& system, std::string_view parked_label) {
  system.parked_states.update(parked_label, [](ParkedEditorState& s) {
    s.resume_requested = false;
    s.resuming = false;
  });
}

std::expected<void, std::string> request_parked_editor_resume(EditorSystem& system, std::string_view parked_label) {
  if (!shell::parse_label_number_suffix(parked_label, shell::kParkedEditorLabelPrefix))
    return fail(fmt::format("refusing non-parked-editor window label '{}'", parked_label));
  enum class Found { None, Parking, Busy, Requested } found = Found::None;
  // An entry that is not armed yet is refused as still parking, whatever its flags say. A request
  // that finds either flag set succeeds without doing more, since a resume is under way.
  system.parked_states.update(parked_label, [&](ParkedEditorState& s) {
    if (!s.focus_armed) {
      found = Found::Parking;
    } else if (s.resume_requested || s.resuming) {
      found = Found::Busy;
    } else {
      s.resume_requested = true;
      found = Found::Requested;
    }
  });
  switch (found) {
    case Found::None: return fail(fmt::format("parked editor window '{}' is not open", parked_label));
    case Found::Parking: return fail(fmt::format("parked editor '{}' is still parking", parked_label));
    case Found::Busy: return {};
    case Found::Requested: break;
  }
  // Editors are asked to park once per request; the attempts only watch for the slot to become
  // free.
  enforce_live_editor_limit(system.shell);
  system.shell.spawn([&system, parked = std::string(parked_label)]() mutable { resume_attempt(system, std::move(parked), 0); });
  return {};
}

void roll_back_resumed_editor(EditorSystem& system, const std::string& label, EditorInstanceToken token) {
  EditorRegistries& r = system.registries;
  // Removal by token leaves the records of another instance under the same label alone, such as
  // the token that made publishing fail.
  r.resume_frames.remove_if_current(label, token);
  r.instance_tokens.remove_label_token_if_current(label, token);
  r.activation_clicks.remove_if_current(label, token);
  if (!system.shell.is_web_view_open(label)) return;
  // Hiding comes first, so the uncovered page does not show while the destruction is still queued.
  system.shell.hide_window(label);
  if (system.parked_shells) (void)remove_resumed_freeze_frame(*system.parked_shells, label);
  (void)system.shell.destroy_window(label);
}

std::expected<json::Value, std::string> complete_editor_window_resume(EditorSystem& system, std::string_view label,
                                                                       std::string_view token_text) {
  if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix))
    return fail(fmt::format("refusing non-editor window label '{}'", label));
  if (!system.shell.is_web_view_open(label)) return fail(fmt::format("editor window '{}' is not open", label));
  const auto token = validate_editor_instance_token(system.registries, label, token_text);
  if (!token) return fail(token.error());
  const auto framed = system.registries.resume_frames.get(label);
  // No frame record means that the editor was not resumed or has already completed, so a repeated
  // call gets null, not an error.
  if (!framed) return json::Value(nullptr);
  if (*framed != *token) return fail(fmt::format("stale editor resume token for '{}'", label));
  if (!system.parked_shells) return fail("failed to access resumed editor NSWindow: no shell host");
  // The record is dropped only once the picture is gone, so a failure here leaves the page free to
  // call again.
  if (auto removed = remove_resumed_freeze_frame(*system.parked_shells, label); !removed) return fail(removed.error());
  system.registries.resume_frames.remove_if_current(label, *token);
  // Taking the click removes it even when its token does not match, so it is reported once at
  // most.
  const auto click = system.registries.activation_clicks.take(label);
  if (!click || click->token != *token) return json::Value(nullptr);
  return json::Value{{"clientX", click->x}, {"clientY", click->y}};
}

}  // namespace fw::editor
