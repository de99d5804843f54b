/*
 * Feeds the shared page scope with fixed folders, the bundles of open editor windows and the paths
 * dropped on a window, and makes the router's call check consult that scope. Both root sources are
 * handed over as functions, not as finished lists; the bundle list reflects the windows and
 * payloads present when its function runs.
 */
#include "lib/page_scope_setup.h"

#include <string>
#include <vector>

#include "config/app_identity.h"
#include "common/paths.h"
#include "library/library_folders.h"
#include "shell/editor_labels.h"
#include "shell/page_scope.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> fixed_roots() {
  std::vector<fs::path> roots;
  for (auto kind : {library::LibraryDirectoryKind::Project, library::LibraryDirectoryKind::ScreenshotProject,
                    library::LibraryDirectoryKind::VideoExport, library::LibraryDirectoryKind::ImageExport}) {
    // A folder that cannot be resolved is left out, and the others are still returned.
    if (auto folder = library::resolve_library_directory(kind)) roots.push_back(*folder);
  }
  if (auto data = paths::data_dir()) roots.push_back(*data / std::string(config::kIdentifier));
  if (auto cache = paths::cache_dir()) {
    roots.push_back(*cache / std::string(config::kIdentifier));
    roots.push_back(*cache / "Framewell");  // voice clean-up sources and outputs
  }
  if (auto state = paths::state_dir()) roots.push_back(*state / "Framewell");
  return roots;
}

// The "projectDir" of every editor window that shows a page, when it names a bundle folder.
std::vector<fs::path> open_editor_bundles(editor::EditorSystem& editors) {
  std::vector<fs::path> bundles;
  for (const auto& label : editors.shell.web_view_labels()) {
    if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) continue;
    const auto dir = editors.registries.payloads.read_key(label, "projectDir");
    if (!dir || !dir->is_string()) continue;
    const fs::path bundle(dir->get<std::string>());
    // "/v/a.framewell" yields itself, "/v/a.framewell/x" yields "/v/a.framewell", and
    // "/v/a.framewell/x/y" is skipped: just the path and its direct parent are looked at.
    if (bundle.extension() != ".framewell" && bundle.parent_path().extension() != ".framewell") continue;
    bundles.push_back(bundle.extension() == ".framewell" ? bundle : bundle.parent_path());
  }
  return bundles;
}

}  // namespace

void install_page_scope(AppShell& app_shell) {
  shell::PageScope& scope = shell::page_scope();
  scope.add_roots(fixed_roots);
  // Captures the bare pointer, so the editor system must still exist whenever the scope calls this
  // function.
  scope.add_roots([editors = app_shell.editors.get()] { return open_editor_bundles(*editors); });
  app_shell.router->set_call_check([&scope](const shell::Call& call) { return shell::check_call_paths(call, scope); });
  // A drop payload without "paths" grants nothing.
  app_shell.app->set_file_drop_observer([&scope](std::string_view, const json::Value& payload) {
    if (const auto paths = payload.find("paths"); paths != payload.end()) scope.grant_dialog_answer(*paths);
  });
}

}  // namespace fw
