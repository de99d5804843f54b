/*
 * Answers whether a close or a project request may go ahead, with each refusal carried back as a
 * message text in the `std::expected` result. Closing checks the recording first, then picks the
 * open window or the parked shell by the label's number. The project checks are independent of one
 * another and only read their input and, for paths, the file system.
 */
#include "editor/editor_close.h"

#include <limits>

#include <fmt/format.h>

#include "editor/parking_host.h"
#include "recording/neighbour_state.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

namespace fs = std::filesystem;

std::string recording_refusal(std::string_view label) {
  return fmt::format("editor '{}' is being recorded or finalized; call editor_recording_stop before closing it", label);
}

// A known owner settles the matter alone: with "editor-2" recorded, "editor-3" may close. When an
// editor recording owns the stream but no label is known, any background-only window is refused,
// since it might be the one in use.
bool recording_forbids_close(EditorSystem& system, std::string_view label) {
  if (auto owner = recording::active_editor_recording_label()) return *owner == label;
  return recording::editor_recording_owns_stream() && is_background_only_window(system.registries.payloads, label);
}

// The shell "parked-editor-<number>" when it is open with its state entry.
std::expected<void, std::string> close_parked_shell(EditorSystem& system, std::uint64_t number) {
  // The label is rebuilt from the number, so "editor-7" and "parked-editor-7" reach the same
  // shell.
  const std::string label = fmt::format("{}{}", shell::kParkedEditorLabelPrefix, number);
  if (!system.parked_shells) return std::unexpected(fmt::format("parked editor window '{}' is not open", label));
  auto resolved = resolve_parked_shell_window(*system.parked_shells, system.parked_states, label);
  if (!resolved) return std::unexpected(resolved.error());
  return close_parked_shell(*system.parked_shells, *resolved);
}

// The name's extension is "framewell": the text after its last dot, that dot not being the first
// character. `path` without trailing separators or "." components; a last ".." has no name.
bool names_framewell(const fs::path& path) {
  fs::path name;
  // A trailing slash ends the iteration with an empty part: "/p/a.framewell/" yields "/", "p",
  // "a.framewell" and "", and the name stays "a.framewell".
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    name = part;
  }
  const std::string text = name.string();
  if (text.empty() || text == ".." || text == "/") return false;
  const auto dot = text.rfind('.');
  // "a.b.framewell" passes; ".framewell" has its last dot at 0 and fails, as does "a.Framewell",
  // because case counts.
  return dot != std::string::npos && dot != 0 && text.substr(dot + 1) == "framewell";
}

std::expected<std::string, std::string> string_value(const json::Value* value, const char* refusal) {
  // A null pointer gets the same refusal as a value of another type; an empty string passes.
  if (value == nullptr || !value->is_string()) return std::unexpected(std::string(refusal));
  return value->get<std::string>();
}

}  // namespace

std::expected<void, std::string> close_editor(EditorSystem& system, std::string_view label) {
  if (recording_forbids_close(system, label)) return std::unexpected(recording_refusal(label));
  if (auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) {
    // An open window wins over a parked shell of the same number.
    if (system.shell.is_web_view_open(label)) return system.shell.close_window(label);
    return close_parked_shell(system, *n);
  }
  if (auto n = shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix)) return close_parked_shell(system, *n);
  return std::unexpected(fmt::format("refusing non-editor window label '{}'", label));
}

std::expected<std::string, std::string> require_project_close_editor_window(const json::Value* value) {
  return string_value(value, "project-close requires a string editorWindow");
}

std::expected<std::string, std::string> require_project_open_path(const json::Value* value) {
  return string_value(value, "project-open requires a string projectPath");
}

std::string format_project_path_resolve_error(std::string_view path, std::string_view error) {
  return fmt::format("projectPath does not exist or cannot be resolved ({}): {}", path, error);
}

std::expected<fs::path, std::string> validate_project_open_path(const std::string& path) {
  if (!path.starts_with('/')) return std::unexpected(std::string("projectPath must be an absolute path"));
  if (!names_framewell(fs::path(path))) return std::unexpected(std::string("projectPath must name a .framewell directory"));
  std::error_code ec;
  // Resolves symbolic links and needs the path to exist, so a missing directory is refused here
  // with the system's message.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(format_project_path_resolve_error(path, ec.message()));
  if (!fs::is_directory(canonical, ec)) {
    return std::unexpected(fmt::format("projectPath is not a directory: {}", canonical.string()));
  }
  // The name is checked again because a link "/p/a.framewell" may lead to "/data/a".
  if (!names_framewell(canonical)) {
    return std::unexpected(fmt::format("canonical projectPath must name a .framewell directory: {}", canonical.string()));
  }
  return canonical;
}

std::expected<std::optional<std::uint32_t>, std::string> parse_project_open_capture_display_id(
    const json::Value* value) {
  if (value == nullptr) return std::optional<std::uint32_t>();
  if (value->is_number_unsigned() || value->is_number_integer()) {
    // A value held as signed becomes 0 and fails the range test. The test comes before the
    // narrowing cast, which would otherwise turn 4294967297 into 1.
    const auto id = value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
    if (id >= 1 && id <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(id);
  }
  return std::unexpected(std::string("project-open captureDisplayId must be a positive native CG display id"));
}

bool any_non_main_window(const std::vector<std::string>& labels) {
  for (const auto& label : labels)
    if (label != "main") return true;
  return false;
}

}  // namespace fw::editor
