/*
 * Collects the facts for a crash report and registers the command that answers a page with the
 * finished text. The command turns its arguments into a target, reason and lag, passes them to the
 * shared collector and gives the result to the text builder. The collector is exported so that
 * reports not requested by a page are built from the same facts.
 */
#include "lib/crash_report_command.h"

#include "capture/displays.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"
#include "diagnostics/report_redaction.h"
#include "library/library_folders.h"
#include "shell/inline_commands.h"
#include "windows/crash_recovery_windows.h"

namespace fw {

// A folder that cannot be resolved is skipped, so the report is still built without it.
diagnostics::ReportInputs crash_report_inputs(webview::App& app, std::string target, std::optional<std::string> reason,
                                              std::optional<std::int64_t> lag) {
  diagnostics::ReportInputs inputs;
  inputs.target_window_label = std::move(target);
  inputs.reason = std::move(reason);
  inputs.lag_ms = lag;
  inputs.now_ms = time::now_unix_ms();
  inputs.architecture = std::string(shell::build_architecture());
  std::vector<diagnostics::DisplayFact> displays;
  for (const capture::RawDisplay& d : capture::native_display_system().active_displays()) {
    displays.push_back({d.display_id, d.x, d.y, d.width, d.height});
  }
  inputs.facts = diagnostics::gather_linux_system_facts(std::move(displays), open_window_labels(app));
  // WebKitGTK writes no crash files of its own; the folder is read where the state folder keeps it.
  if (auto state = paths::state_dir()) inputs.diagnostic_reports_dir = *state / "DiagnosticReports";
  inputs.native_log = published_native_log_path().value_or(native_log_path());
  // Set before the loop below, which passes it to project_prefixes; with no home directory it
  // keeps its default.
  if (auto home = paths::home_dir()) inputs.home = utf8::lossy(home->string());
  for (auto kind : {library::LibraryDirectoryKind::Project, library::LibraryDirectoryKind::ScreenshotProject}) {
    if (auto folder = library::resolve_library_directory(kind)) {
      for (std::string& prefix : diagnostics::project_prefixes(utf8::lossy(folder->string()), inputs.home)) {
        inputs.project_prefixes.push_back(std::move(prefix));
      }
    }
  }
  return inputs;
}

namespace {

diagnostics::ReportInputs report_inputs(webview::App& app, shell::Call& call) {
  std::optional<std::int64_t> lag;
  if (auto given = call.args.get_optional<std::uint64_t>("lagMs")) {
    // The page sends an unsigned number but the report takes a signed one: 2^63 is clamped to 2^63
    // - 1 instead of turning negative.
    lag = *given > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(*given);
  }
  return crash_report_inputs(app, call.args.get<std::string>("targetWindowLabel"),
                             call.args.get_optional<std::string>("reason"), lag);
}

}  // namespace

std::expected<void, std::string> register_crash_report_command(shell::Router& router, webview::App& app) {
  return router.register_handler("get_crash_report", [&app](shell::Call& call) -> shell::Answer {
    return shell::Reply(json::Value(diagnostics::build_crash_report_text(report_inputs(app, call))));
  });
}

}  // namespace fw
