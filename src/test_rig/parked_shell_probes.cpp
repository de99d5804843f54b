/*
 * Exposes the steps of parking an editor as separate probes. The first two resolve an open editor,
 * capture its frame and then read its geometry, stopping at the first error; one reports the
 * figures, the other builds a ParkedEditorState and creates a shell from it. The third looks a
 * label up in system.parked_states, the same store that parked-shell-open passes to
 * create_parked_shell along with the label it answers.
 */
#include "test_rig/parked_shell_probes.h"

#include <fmt/format.h>

#include "editor/webview_freeze_frame_window.h"
#include "test_rig/test_rig.h"
#include "shell/editor_labels.h"

namespace fw {
namespace {

using json::Value;

// The open editor named by args.windowLabel, with the editor texts for what is not one.
std::expected<std::pair<std::string, std::uint64_t>, std::string> open_editor(editor::EditorSystem& system,
                                                                               const Value& args) {
  // A missing or non-string label becomes an empty one, so it meets the label check below instead
  // of throwing.
  const std::string label = args.is_object() && args.contains("windowLabel") && args["windowLabel"].is_string()
                                ? args["windowLabel"].get<std::string>()
                                : std::string();
  // The prefix is checked before the open state, so a window that is open but no editor is still
  // refused. The parsed number is returned too, because parked-shell-open builds its label from
  // it.
  const auto number = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
  if (!number) return std::unexpected(fmt::format("refusing non-editor window label '{}'", label));
  if (!system.shell.is_web_view_open(label)) return std::unexpected(fmt::format("editor window '{}' is not open", label));
  return std::pair{label, *number};
}

// Shared by the freeze-frame answer and the state record, so both give geometry under the same
// keys.
Value geometry_json(const editor::EditorGeometry& g) {
  return Value{{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
}

// Optional parts that are absent are written as null, so the record has the same keys whatever the
// state holds.
Value state_json(const editor::ParkedEditorState& s) {
  Value click(nullptr);
  if (s.activation_click) click = Value{{"x", s.activation_click->first}, {"y", s.activation_click->second}};
  return Value{{"editorLabel", s.editor_label},
               {"title", s.title},
               {"geometry", geometry_json(s.geometry)},
               {"freezeFrameWidth", s.freeze_frame_size ? Value(s.freeze_frame_size->first) : Value(nullptr)},
               {"freezeFrameHeight", s.freeze_frame_size ? Value(s.freeze_frame_size->second) : Value(nullptr)},
               {"activationClick", click},
               {"sourceHidden", s.source_hidden},
               {"focusArmed", s.focus_armed},
               {"resumeRequested", s.resume_requested},
               {"resuming", s.resuming}};
}

}  // namespace

// The handlers keep references to app, system and host, so these must outlive the registered
// probes.
void register_parked_shell_probes(webview::App& app, editor::EditorSystem& system, editor::ParkedShellHost& host) {
  register_test_probe("editor-freeze-frame", [&app, &system](const Value& args) -> std::expected<Value, std::string> {
    auto editor = open_editor(system, args);
    if (!editor) return std::unexpected(editor.error());
    editor::WebviewFreezeFrameWindow window(app, editor->first);
    auto frame = editor::capture_editor_freeze_frame(window);
    if (!frame) return std::unexpected(frame.error());
    auto geometry = editor::read_editor_geometry(window);
    if (!geometry) return std::unexpected(geometry.error());
    auto active = editor::application_focus(app);
    if (!active) return std::unexpected(active.error());
    // The top-level width and height are those of the captured frame; the window's own size is
    // inside geometry.
    return Value{{"width", frame->width}, {"height", frame->height}, {"geometry", geometry_json(*geometry)},
                 {"applicationActive", *active}};
  });

  register_test_probe("parked-shell-open", [&app, &system, &host](const Value& args) -> std::expected<Value, std::string> {
    auto editor = open_editor(system, args);
    if (!editor) return std::unexpected(editor.error());
    // These names refer into the editor result, which stays alive until the handler returns.
    const auto& [label, number] = *editor;
    editor::WebviewFreezeFrameWindow window(app, label);
    auto frame = editor::capture_editor_freeze_frame(window);
    if (!frame) return std::unexpected(frame.error());
    auto geometry = editor::read_editor_geometry(window);
    if (!geometry) return std::unexpected(geometry.error());
    editor::ParkedEditorState state;
    state.park_token = system.registries.instance_tokens.get(label);
    state.freeze_frame_size = std::pair{frame->width, frame->height};
    state.editor_label = label;
    // A missing title becomes an empty string, and a missing payload below becomes null, so
    // neither stops the shell from being created.
    state.title = system.shell.window_title(label).value_or("");
    state.geometry = *geometry;
    state.payload = system.registries.payloads.copy(label).value_or(Value(nullptr));
    // The shell reuses the editor's number under the parked prefix: editor number 3 gets that
    // prefix followed by 3.
    const std::string shell_label = fmt::format("{}{}", shell::kParkedEditorLabelPrefix, number);
    // The state is moved away here and must not be read afterwards. It holds only the frame's
    // size, so the frame is passed beside it.
    auto created = editor::create_parked_shell(host, system.parked_states, shell_label,
                                               std::move(state), *frame);
    if (!created) return std::unexpected(created.error());
    return Value(shell_label);
  });

  register_test_probe("parked-shell-state", [&system](const Value& args) -> std::expected<Value, std::string> {
    const std::string label = args.is_object() && args.contains("label") && args["label"].is_string()
                                  ? args["label"].get<std::string>()
                                  : std::string();
    // An unknown label answers null as a success, not an error, so a caller can ask whether a
    // state exists.
    auto state = system.parked_states.find(label);
    return state ? state_json(*state) : Value(nullptr);
  });
}

}  // namespace fw
