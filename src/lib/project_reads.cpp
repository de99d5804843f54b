/*
 * Ties file dialogs to what pages may read. The dialog observer sees each answer: it widens the
 * page scope, remembers the folder of an export's save dialog, and records what an editor window
 * opened in `scope`. The "fs" plugin later reads text files through that same `scope`, keyed by
 * the window's label, and the record is cleared when the window is destroyed.
 */
#include "lib/project_reads.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "config/access_list.h"
#include "shell/app_settings_file.h"
#include "test_rig/test_rig.h"
#include "shell/editor_labels.h"
#include "shell/page_scope.h"
#include "webview/plugin_args.h"

namespace fw {
namespace {

constexpr std::string_view kReadTextFile = "plugin:fs|read_text_file";

#if FRAMEWELL_TEST_RIG
// The one answer the next file dialog gives unshown. Any thread.
struct CannedAnswer {
  std::mutex mutex;
  std::optional<json::Value> next;  // guarded by mutex
};

void install_file_dialog_answer(webview::App& app) {
  auto canned = std::make_shared<CannedAnswer>();
  app.set_file_dialog_stand_in([canned]() -> std::optional<json::Value> {
    std::lock_guard lock(canned->mutex);
    // Taking the answer empties the slot, so it serves one dialog. A stored JSON null is still an
    // answer and differs from nullopt, which means none was set.
    return std::exchange(canned->next, std::nullopt);
  });
  register_test_probe("file-dialog-answer", [canned](const json::Value& args) -> std::expected<json::Value, std::string> {
    if (!args.is_object() || !args.contains("answer"))
      return std::unexpected(std::string("file-dialog-answer: expected {answer}"));
    std::lock_guard lock(canned->mutex);
    // Replaces an answer that no dialog has taken yet; answers do not queue up.
    canned->next = args["answer"];
    return json::Value(nullptr);
  });
}
#else
void install_file_dialog_answer(webview::App&) {}
#endif

// The folder of a destination chosen in an export's save dialog, kept in the settings file for
// the next dialog of its kind in any editor.
void remember_export_folder(const json::Value& args, const json::Value& answer) {
  const auto title = webview::text_arg(args, "title");
  const std::string_view kind = shell::export_kind_of_dialog(title.value_or(""));
  if (kind.empty() || !answer.is_string()) return;
  const std::filesystem::path chosen(answer.get<std::string>());
  // "/v/out.mp4" stores "/v"; a bare "out.mp4" is not absolute and stores nothing.
  if (!chosen.is_absolute() || !chosen.has_parent_path()) return;
  auto settings = shell::app_settings_path();
  if (!settings) return;
  if (auto written = shell::write_export_folder(*settings, kind, chosen.parent_path().string()); !written)
    fmt::print(stderr, "[export] the export folder is not remembered: {}\n", written.error());
}

}  // namespace

void install_project_reads(webview::App& app, editor_transfer::ProjectReadScope& scope) {
  // Windows whose end clears their scope; main thread.
  auto watched = std::make_shared<std::set<std::string, std::less<>>>();
  app.set_file_dialog_observer([&app, &scope, watched](std::string_view label, std::string_view operation,
                                                       const json::Value& args, const json::Value& answer) {
    // Comes before the label check, so answers given to windows other than editors are granted
    // too.
    shell::page_scope().grant_dialog_answer(answer);
    if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) return;
    if (operation == "save") return remember_export_folder(args, answer);
    if (operation != "open") return;
    scope.on_open_answer(label, answer);
    webview::Window* window = app.window(label);
    // One handler per window is enough: without this check each further "open" in the same window
    // would add another.
    if (window == nullptr || watched->contains(label)) return;
    watched->emplace(label);
    // The handler outlives this call, so it owns a copy of the label instead of the string_view.
    window->add_event_handler([&scope, watched, label = std::string(label)](webview::WindowEvent event) {
      if (event != webview::WindowEvent::Destroyed) return;
      scope.clear(label);
      // Lets a later window with the same label get a handler of its own.
      watched->erase(label);
    });
  });
  app.register_plugin("fs", [&app, &scope](webview::Invocation inv) {
    if (inv.command != kReadTextFile) return void(inv.responder.reject(config::not_available_text(inv.command)));
    const auto path = webview::text_arg(webview::args_of(inv), "path");
    if (!path) return void(inv.responder.reject(fmt::format("{}: expected a path", inv.command)));
    // The read may block, so it leaves the calling thread. The path and the responder are copied
    // into the task; `scope` is only referenced and has to outlive it.
    app.spawn_blocking([&scope, label = inv.label, path = *path, responder = inv.responder] {
      auto text = scope.read_text_file(label, path);
      if (text) responder.resolve(std::move(*text));
      else responder.reject(std::move(text.error()));
    });
  });
  install_file_dialog_answer(app);
}

}  // namespace fw
