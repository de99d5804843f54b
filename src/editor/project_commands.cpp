/*
 * Answers two commands: opening a project folder in an editor and closing a background editor
 * again. An open checks all its arguments first, then hands a shared request to the asynchronous
 * window open. An interactive editor is answered as soon as its window exists; a background one
 * must first report its sync listener ready and, if a capture profile was given, pass the profile
 * check. A failure after the window exists closes that editor before the error is answered.
 * Closing is synchronous and limited to background editors.
 */
#include "editor/project_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/utf8.h"
#include "editor/bench_sync.h"
#include "editor/capture_profile.h"
#include "editor/editor_close.h"
#include "editor/editor_payloads.h"
#include "editor/registry_editor_windows.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

// The key's value; none when absent (or `args` is no object).
const json::Value* member(const json::Value& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// As `member`, a JSON null counting as absent.
const json::Value* present(const json::Value& args, const char* key) {
  const json::Value* value = member(args, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// One open after its checks: what the answer carries, and the steps that follow the window.
struct PendingProject {
  // Held by reference across asynchronous steps, so the system must outlive the open.
  EditorSystem& system;
  std::filesystem::path folder;  // canonical
  bool background = false;
  std::optional<CaptureProfile> profile;
  std::optional<std::uint32_t> display_id;
  ProjectDone done;
  // Empty until the window has opened; cleanup and the answer both need it.
  std::string label;
  // Stays JSON null unless a plate warning was left for this window.
  json::Value warning = nullptr;
};
using Pending = std::shared_ptr<PendingProject>;

// The attestation is null for interactive opens and for background opens without a profile.
json::Value open_record(const PendingProject& open, json::Value attestation) {
  return json::Value{
      {"background", open.background},
      {"backgroundCaptureProfile", std::move(attestation)},
      {"backgroundOnly", open.background},
      {"captureDisplayId", open.display_id ? json::Value(*open.display_id) : json::Value(nullptr)},
      {"captureQualityWarning", open.warning},
      {"editorWindow", open.label},
      {"focusRequested", false},
      {"projectPath", utf8::lossy(open.folder.native())},
      {"windowOrderingRequested", false},
  };
}

// Closes the editor that failed `what` and answers the failure with the close's outcome.
void fail_with_cleanup(const Pending& open, std::string_view what, const std::string& cause) {
  // The close comes first so that its outcome can be part of the answer. The first cause is kept
  // even when the close fails too, as in "<what> (<cause>); cleanup also failed: <close error>".
  auto closed = close_editor(open->system, open->label);
  open->done(std::unexpected(closed ? fmt::format("{} ({}); cleanup was requested", what, cause)
                                    : fmt::format("{} ({}); cleanup also failed: {}", what, cause, closed.error())));
}

void attest(const Pending& open) {
  // Without a profile there is nothing to check, and readiness alone is enough.
  if (!open->profile) return open->done(open_record(*open, nullptr));
  RegistryEditorWindows windows(open->system);
  auto attestation = windows.check_background_capture_profile(open->label);
  if (!attestation) return fail_with_cleanup(open, "background capture profile failed attestation", attestation.error());
  open->done(open_record(*open, std::move(*attestation)));
}

void after_window(const Pending& open, Opened opened) {
  // No window was made, so there is nothing to clean up.
  if (!opened) return open->done(std::unexpected(std::move(opened.error())));
  open->label = std::move(*opened);
  // Looked up by label, hence after the label is set, and before the branch below, so interactive
  // answers carry the warning as well.
  if (auto warning = open->system.background.plate_warnings.take(open->label)) open->warning = std::move(*warning);
  if (!open->background) return open->done(open_record(*open, nullptr));
  // The captured pointer keeps the request alive until the listener answers.
  wait_for_bench_sync_listener(open->system, open->label, [open](std::expected<void, std::string> ready) {
    if (!ready) return fail_with_cleanup(open, "background editor failed readiness", ready.error());
    attest(open);
  });
}

}  // namespace

void project_open(EditorSystem& system, const ProjectOpenServices& services, const json::Value& args, ProjectDone done) {
  // Passes a JSON null on as a value; the optional arguments below treat null as absent.
  auto path = require_project_open_path(member(args, "projectPath"));
  if (!path) return done(std::unexpected(std::move(path.error())));
  auto folder = validate_project_open_path(*path);
  if (!folder) return done(std::unexpected(std::move(folder.error())));
  // Only a JSON true counts: 1 or "true" is ignored without an error. The shell's agent mode makes
  // the open a background one whatever the argument says.
  const json::Value* asked = member(args, "background");
  const bool background = (asked != nullptr && asked->is_boolean() && asked->get<bool>()) ||
                          system.shell.background_agent_mode();
  std::optional<CaptureProfile> profile;
  if (const json::Value* given = present(args, "captureProfile")) {
    auto read = parse_capture_profile(*given);
    if (!read) return done(std::unexpected(std::move(read.error())));
    profile = *read;
  }
  // Two layers: the outer one fails on a malformed id, the inner one is empty when no id was
  // given.
  auto display_id = parse_project_open_capture_display_id(present(args, "captureDisplayId"));
  if (!display_id) return done(std::unexpected(std::move(display_id.error())));
  if (profile && !background) return done(std::unexpected(std::string("captureProfile requires project-open background=true")));
  // An id needs both conditions; a background open with an id but no profile is refused.
  if (*display_id && !(profile && background)) {
    return done(std::unexpected(std::string("captureDisplayId requires project-open background=true with captureProfile")));
  }
  // Tested after the arguments, so a bad argument is reported even while the services are missing.
  if (services.library == nullptr || !services.screen) {
    return done(std::unexpected(std::string("agent command project-open is not available yet")));
  }
  // Takes over the callback; from here on, answers go through the shared request.
  auto open = std::make_shared<PendingProject>(
      PendingProject{system, *folder, background, profile, *display_id, std::move(done), {}, nullptr});
  open_recording_editor(system, *services.library, services.screen(),
                        RecordingEditorRequest{*folder, background, profile, *display_id},
                        [open](Opened opened) { after_window(open, std::move(opened)); });
}

ProjectAnswer project_close(EditorSystem& system, const json::Value& args) {
  auto label = require_project_close_editor_window(member(args, "editorWindow"));
  if (!label) return std::unexpected(std::move(label.error()));
  // Refuses labels such as "main" or "parked-editor-3" before the payloads are consulted.
  if (!shell::parse_label_number_suffix(*label, shell::kEditorLabelPrefix)) {
    return std::unexpected(fmt::format("project-close refuses non-editor window label '{}'", *label));
  }
  // Keeps this command from closing an editor that a user is working in; a label without a
  // background payload is refused the same way.
  if (!is_background_only_window(system.registries.payloads, *label)) {
    return std::unexpected(fmt::format(
        "project-close only closes background editors opened by project_open: '{}' is interactive or unavailable", *label));
  }
  if (auto closed = close_editor(system, *label); !closed) return std::unexpected(std::move(closed.error()));
  // Sent once the close call has succeeded, with no further wait for the window here.
  return json::Value{{"closing", true}, {"editorWindow", *label}};
}

}  // namespace fw::editor
