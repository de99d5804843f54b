#include "lib/crash_watchdog.h"

#include <thread>

#include "common/time.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"
#include "diagnostics/watchdog_loop.h"
#include "lib/background_mode.h"
#include "lib/crash_report_command.h"
#include "lib/display_power.h"
#include "lib/relaunch.h"
#include "lib/shell_setup_steps.h"
#include "windows/crash_recovery_windows.h"

namespace fw {
namespace {

std::optional<std::string> watched_title(std::string_view label) {
  return diagnostics::watchdog_state().with_windows([&](auto& windows) -> std::optional<std::string> {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.title;
  });
}

std::expected<std::string, std::string> report_text(webview::App& app, std::string_view target,
                                                    std::optional<std::string_view> reason,
                                                    std::optional<std::int64_t> lag) {
  try {
    std::optional<std::string> given;
    if (reason) given = std::string(*reason);
    return diagnostics::build_crash_report_text(crash_report_inputs(app, std::string(target), std::move(given), lag));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

diagnostics::CrashPresentationHost shell_crash_presentation_host(webview::App& app,
                                                                  const editor::EditorPayloads& payloads) {
  diagnostics::CrashPresentationHost host;
  host.now_ms = [] { return diagnostics::signed_ms(time::now_unix_ms()); };
  host.open_window_labels = [&app] { return open_window_labels(app); };
  host.close_crash_report_windows = [&app] { close_crash_report_windows(app); };
  host.build_report_text = [&app](std::string_view target, std::string_view reason, std::optional<std::int64_t> lag) {
    return report_text(app, target, reason, lag);
  };
  host.editor_payload = [&payloads](std::string_view label) { return payloads.copy(label); };
  host.editor_title = watched_title;
  host.background_agent = [] { return BACKGROUND_AGENT_MODE.load(); };
  host.copy_to_clipboard = [&app](std::string_view text) { return copy_text_to_clipboard(app, text); };
  host.show_alert = [&app](diagnostics::RecoveryAlert alert, std::function<void(bool)> answer) {
    show_native_recovery_alert(app, std::move(alert), std::move(answer));
  };
  host.restart_app = [&app] { request_relaunch(app); };
  host.exit_app = [&app] { exit_app(app); };
  return host;
}

void start_crash_watchdog_thread(webview::App& app, const editor::EditorPayloads& payloads) {
  const diagnostics::CrashPresentationHost presentation = shell_crash_presentation_host(app, payloads);
  diagnostics::StallHandlers handlers;
  handlers.now_ms = [] { return diagnostics::signed_ms(time::now_unix_ms()); };
  handlers.editor_payload = [&payloads](std::string_view label) { return payloads.copy(label); };
  handlers.build_report_text = [&app](std::string_view label, std::string_view reason, std::int64_t lag) {
    return report_text(app, label, reason, lag);
  };
  handlers.write_snapshot = [](std::string_view label, std::string_view text) {
    (void)diagnostics::write_crash_report_snapshot(label, text);
  };
  // Replacing a frozen editor in place is not built yet: the posted step reports the failure.
  handlers.post_auto_recover = [&app, presentation](std::string label, std::optional<std::string>, json::Value) {
    app.post([presentation, label] {
      write_native_log_line("error", label, "Editor auto-recovery failed: editor recovery is not available yet");
      diagnostics::present_crash_report(presentation, label, "auto-recovery-failed", std::nullopt);
    });
    return true;
  };
  handlers.present_crash_report = [presentation](std::string_view label, std::string_view reason,
                                                 std::optional<std::int64_t> lag) {
    diagnostics::present_crash_report(presentation, label, reason, lag);
  };
  std::thread([&app, handlers = std::move(handlers)]() mutable {
    diagnostics::run_crash_watchdog(
        [&app] {
          diagnostics::WatchdogFacts facts;
          facts.open_window_labels = open_window_labels(app);
          facts.display_asleep = x11_display_asleep();
          return facts;
        },
        std::move(handlers));
  }).detach();
}

}  // namespace fw
