// The agent bridge's "project-open" and "project-close": a saved bundle opened in an editor
// (interactive, or hidden as a background editor awaited until its page is ready and, with a
// profile, attested), and the close of such a background editor. No state of its own.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "common/json.h"
#include "editor/editor_system.h"
#include "editor/recording_editor.h"

namespace fw::editor {

using ProjectAnswer = std::expected<json::Value, std::string>;
using ProjectDone = std::function<void(ProjectAnswer)>;

// What an open needs besides the editor system: the bundle services and the display description
// of the payload (read at the time of the open).
struct ProjectOpenServices {
  const BundleLibrary* library = nullptr;
  std::function<json::Value()> screen;
};

// "project-open" on the arguments object: every refusal before the open changes nothing; a
// background editor that fails its readiness wait or its attestation is closed before the answer.
// `done` runs exactly once, on the caller's thread for a refusal, else on a task-pool thread.
// Call from a task, never from the main thread; waiting holds no thread.
void project_open(EditorSystem& system, const ProjectOpenServices& services, const json::Value& args, ProjectDone done);

// "project-close": only background editors opened by "project-open"; {"closing": true,
// "editorWindow"} once the close was requested. Any thread but the main one.
ProjectAnswer project_close(EditorSystem& system, const json::Value& args);

}  // namespace fw::editor
