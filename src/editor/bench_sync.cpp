/*
 * Decides when the current instance of an editor is ready and lets callers wait for it without
 * blocking a thread. Each wait keeps its state in a shared struct, checks once at the start and
 * then has the shell run the next check after the poll interval. Readiness is read from the
 * registries, where the instance token, the mark and pending resume frames meet. The listener wait
 * only watches, while the focus wait also shows the window or asks for a resume at each attempt. A
 * wait ends with one call of its done callback.
 */
#include "editor/bench_sync.h"

#include <memory>

#include <fmt/format.h>

#include "editor/parked_shell.h"
#include "editor/parking_host.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

// Each scheduled check holds a shared pointer to this, which keeps the label and callback alive
// after the starting call returns. The system is held by reference and must outlive the wait.
struct ListenerWait {
  EditorSystem& system;
  std::string label;
  WaitDone done;
};

void check_listener(const std::shared_ptr<ListenerWait>& wait, int check) {
  EditorSystem& system = wait->system;
  // Looked at before readiness, so that a closed window ends the wait at the next check instead of
  // using up the remaining polls.
  if (!system.shell.is_web_view_open(wait->label)) {
    return wait->done(
        std::unexpected(fmt::format("background editor '{}' closed before BenchSync became ready", wait->label)));
  }
  if (editor_instance_ready(system.registries, wait->label, false, false)) return wait->done({});
  system.shell.run_after(kReadyPollInterval, [wait, check] {
    // Check 0 runs at 0 ms and check 1299 at 64950 ms; the callback at 65000 ms reports the
    // timeout without checking again.
    if (check + 1 < kReadyPolls) return check_listener(wait, check + 1);
    wait->done(std::unexpected(fmt::format("timed out waiting for background editor '{}' BenchSync listener", wait->label)));
  });
}

// Holds both forms of the label because the caller may give either; the label as given is used
// only in the timeout text.
struct FocusWait {
  EditorSystem& system;
  FocusHooks hooks;
  std::string label;   // as given
  std::string target;  // "editor-<n>"
  std::string shell;   // "parked-editor-<n>"
  WaitDone done;
};

void attempt_focus(const std::shared_ptr<FocusWait>& wait, int attempt) {
  EditorShell& shell = wait->system.shell;
  if (shell.is_web_view_open(wait->target)) {
    if (auto shown = shell.show_and_focus_window(wait->target); !shown) return wait->done(std::unexpected(shown.error()));
    // A missing is_focused hook counts as not focused, so the wait then cannot succeed.
    const bool focused = wait->hooks.is_focused && wait->hooks.is_focused(wait->target);
    if (editor_instance_ready(wait->system.registries, wait->target, focused, true)) return wait->done({});
  } else {
    (void)shell.activate_app_with_timeout();
    (void)resume_from_parked_shell(wait->system, wait->hooks, wait->shell);
  }
  shell.run_after(kReadyPollInterval, [wait, attempt] {
    if (attempt + 1 < kReadyPolls) return attempt_focus(wait, attempt + 1);
    wait->done(std::unexpected(
        fmt::format("timed out waiting for parked editor '{}' to resume as '{}' (another editor may still be active)",
                    wait->label, wait->target)));
  });
}

}  // namespace

// Stores the token without comparing it; a mark for an outdated token is kept but does not make
// the editor ready.
void mark_bench_request_ready(EditorRegistries& registries, std::string_view label, EditorInstanceToken token) {
  registries.bench_ready.set(label, token);
}

bool editor_instance_ready(EditorRegistries& registries, std::string_view label, bool focused, bool require_focus) {
  const auto token = registries.instance_tokens.get(label);
  if (!token) return false;
  if (registries.resume_frames.pending(label)) return false;
  // Compares tokens instead of asking whether a mark exists: a mark left with token 3 does not
  // count for an instance with token 4.
  if (!registries.bench_ready.holds(label, *token)) return false;
  return !require_focus || focused;
}

void withdraw_bench_ready_mark(EditorRegistries& registries, std::string_view label) {
  const auto token = registries.instance_tokens.get(label);
  if (!token) return;
  registries.bench_ready.remove_label_token_if_current(label, *token);
}

void wait_for_bench_sync_listener(EditorSystem& system, std::string label, WaitDone done) {
  if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) {
    return done(std::unexpected(fmt::format("refusing non-editor background window label '{}'", label)));
  }
  // The first check runs inside this call, so done may be called before the function returns.
  check_listener(std::make_shared<ListenerWait>(ListenerWait{system, std::move(label), std::move(done)}), 0);
}

std::expected<void, std::string> resume_from_parked_shell(EditorSystem& system, const FocusHooks& hooks,
                                                          std::string_view shell_label) {
  if (system.parked_shells == nullptr) return std::unexpected(fmt::format("parked editor window '{}' is not open", shell_label));
  auto resolved = resolve_parked_shell_window(*system.parked_shells, system.parked_states, shell_label);
  if (!resolved) return std::unexpected(resolved.error());
  // The shell window is shown before the resume is requested, so it may already be in front when
  // the request fails.
  if (auto shown = system.shell.show_and_focus_window(*resolved); !shown) return std::unexpected(shown.error());
  if (!hooks.request_resume) return std::unexpected(fmt::format("parked editor window '{}' is not open", shell_label));
  return hooks.request_resume(shell_label);
}

void focus_or_resume_editor(EditorSystem& system, FocusHooks hooks, std::string label, WaitDone done) {
  // Activation comes before the label is parsed, so even a label refused below brings the
  // application forward.
  if (auto active = system.shell.activate_app_with_timeout(); !active) return done(std::unexpected(active.error()));
  std::string target, shell_label;
  if (const auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) {
    target = label;
    // Both forms share the number: editor-7 has the shell parked-editor-7.
    shell_label = fmt::format("{}{}", shell::kParkedEditorLabelPrefix, *n);
    if (system.shell.is_web_view_open(label)) {
      if (auto shown = system.shell.show_and_focus_window(label); !shown) return done(std::unexpected(shown.error()));
    } else if (auto resumed = resume_from_parked_shell(system, hooks, shell_label); !resumed) {
      return done(std::unexpected(resumed.error()));
    }
  } else if (const auto m = shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix)) {
    target = fmt::format("{}{}", shell::kEditorLabelPrefix, *m);
    shell_label = label;
    if (auto resumed = resume_from_parked_shell(system, hooks, shell_label); !resumed)
      return done(std::unexpected(resumed.error()));
  } else {
    return done(std::unexpected(fmt::format("refusing non-editor window label '{}'", label)));
  }
  attempt_focus(std::make_shared<FocusWait>(FocusWait{system, std::move(hooks), std::move(label), std::move(target),
                                                      std::move(shell_label), std::move(done)}),
                0);
}

}  // namespace fw::editor
