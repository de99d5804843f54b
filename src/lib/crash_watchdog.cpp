/*
 * Connects the crash diagnostics and the editor code to the running application by filling their
 * host structs with callbacks. A detached thread runs the watchdog loop, which gets window and
 * display facts from here and uses the handlers to write a snapshot, replace a frozen editor or
 * present a report. Replacement is posted to the main thread, and slow report work that follows
 * from it goes to the blocking pool. The callbacks hold references to the application and the
 * editors, so both must outlive them. Titles and heartbeats are read from the shared watchdog
 * registry through with_windows.
 */
#include "lib/crash_watchdog.h"

#include <chrono>
#include <thread>

#include "common/time.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"
#include "diagnostics/watchdog_loop.h"
#include "editor/editor_auto_recovery.h"
#include "editor/editor_window_build.h"
#include "lib/background_mode.h"
#include "lib/crash_report_command.h"
#include "lib/display_power.h"
#include "lib/relaunch.h"
#include "lib/shell_setup_steps.h"
#include "shell/invocation.h"
#include "windows/crash_recovery_windows.h"

namespace fw {
namespace {

// The answer to the page goes out before the loop ends.
constexpr auto kRestartGrace = std::chrono::milliseconds(300);

// Returns the title by value, so nothing points into the registry once with_windows has ended; an
// unknown label gives nullopt.
std::optional<std::string> watched_title(std::string_view label) {
  return diagnostics::watchdog_state().with_windows([&](auto& windows) -> std::optional<std::string> {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.title;
  });
}

// Turns a std::exception thrown while gathering or building into an error value, so it does not
// unwind through the watchdog thread or another caller of the callback.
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
  // Read at each call, so a change of mode after the host was built is still seen.
  host.background_agent = [] { return BACKGROUND_AGENT_MODE.load(); };
  host.copy_to_clipboard = [&app](std::string_view text) { return copy_text_to_clipboard(app, text); };
  host.show_alert = [&app](diagnostics::RecoveryAlert alert, std::function<void(bool)> answer) {
    show_native_recovery_alert(app, std::move(alert), std::move(answer));
  };
  host.restart_app = [&app] { request_relaunch(app); };
  host.exit_app = [&app] { exit_app(app); };
  return host;
}

void start_crash_watchdog_thread(webview::App& app, editor::EditorSystem& editors) {
  const editor::EditorPayloads& payloads = editors.registries.payloads;
  const diagnostics::CrashPresentationHost presentation = shell_crash_presentation_host(app, payloads);
  // Holds the host by value: the local one ends with this function, while the detached thread and
  // queued tasks go on using it.
  const editor::PresentCrashReport present = [presentation](std::string_view label, std::string_view reason,
                                                            std::optional<std::int64_t> lag) {
    diagnostics::present_crash_report(presentation, label, reason, lag);
  };
  diagnostics::StallHandlers handlers;
  handlers.now_ms = [] { return diagnostics::signed_ms(time::now_unix_ms()); };
  handlers.editor_payload = [&payloads](std::string_view label) { return payloads.copy(label); };
  handlers.build_report_text = [&app](std::string_view label, std::string_view reason, std::int64_t lag) {
    return report_text(app, label, reason, lag);
  };
  // The result is dropped, so the loop does not learn of a snapshot that could not be written.
  handlers.write_snapshot = [](std::string_view label, std::string_view text) {
    (void)diagnostics::write_crash_report_snapshot(label, text);
  };
  // A failed replacement's report gathers system facts with child processes: off the main thread.
  const editor::PresentCrashReport present_later = [&app, present](std::string_view label, std::string_view reason,
                                                                   std::optional<std::int64_t> lag) {
    // The views may refer to text that is gone by the time the pool runs the task, so label and
    // reason are copied into strings first.
    app.spawn_blocking([present, label = std::string(label), reason = std::string(reason), lag] {
      present(label, reason, lag);
    });
  };
  handlers.post_auto_recover = [&app, &editors, present_later](std::string label, std::optional<std::string> title,
                                                                json::Value payload) {
    // The task owns label, title and payload because it runs after this handler has returned; it
    // is mutable so that title and payload can be moved on without a copy.
    app.post([&editors, present_later, label = std::move(label), title = std::move(title),
              payload = std::move(payload)]() mutable {
      editor::auto_recover_editor(editors, label, std::move(title), std::move(payload), present_later);
    });
    // True says only that the replacement was queued. If it fails later, the editor code has
    // present_later to report it.
    return true;
  };
  handlers.present_crash_report = present;
  // Nothing joins this thread, which is why its references must stay valid until the process ends.
  // The lambda is mutable so that handlers can be moved into the loop.
  std::thread([&app, handlers = std::move(handlers)]() mutable {
    diagnostics::run_crash_watchdog(
        [&app] {
          // Built afresh at each call. The display check keeps one X connection meant for a single
          // thread, and this callback stays on the watchdog thread.
          diagnostics::WatchdogFacts facts;
          facts.open_window_labels = open_window_labels(app);
          facts.display_asleep = x11_display_asleep();
          return facts;
        },
        std::move(handlers));
  }).detach();
}

diagnostics::CrashRecoveryHost shell_crash_recovery_host(webview::App& app, editor::EditorSystem& editors) {
  diagnostics::CrashRecoveryHost host;
  host.background_agent = [] { return BACKGROUND_AGENT_MODE.load(); };
  host.open_editor = [&editors](json::Value payload, std::optional<std::string> title) {
    return editor::open_next_editor_window(editors, std::move(payload), std::move(title));
  };
  host.last_heartbeat = [](std::string_view label) {
    // nullopt means that the registry has no entry for the label, which differs from an entry with
    // an old heartbeat.
    return diagnostics::watchdog_state().with_windows([&](auto& windows) -> std::optional<std::uint64_t> {
      auto it = windows.find(label);
      if (it == windows.end()) return std::nullopt;
      return it->second.last_heartbeat_ms;
    });
  };
  host.now_ms = [] { return diagnostics::signed_ms(time::now_unix_ms()); };
  host.run_after = [&editors](std::chrono::milliseconds delay, std::function<void()> task) {
    editors.shell.run_after(delay, std::move(task));
  };
  host.close_crash_report_windows = [&app] { close_crash_report_windows(app); };
  host.create_window = [&app](const std::string& label, const std::string& url, std::function<void()> on_destroyed) {
    return create_crash_recovery_window(app, label, url, std::move(on_destroyed));
  };
  host.show_and_focus = [&app](const std::string& label) { show_and_focus_later(app, label); };
  return host;
}

void register_crash_recovery_commands(shell::Router& router, webview::App& app) {
  // The pointer is copied into both lambdas; the inner one runs after the handler has returned.
  auto* a = &app;
  auto registered = router.register_responding_handler(
      "restart_framewell_after_crash", [a](shell::Call, shell::Responder responder) {
        write_native_log_line("info", std::nullopt, "Restart requested from crash recovery window");
        // Answer first: once the relaunch is requested, the page may be gone before it gets a
        // reply.
        responder.respond(shell::answer_null());
        a->spawn_blocking([a] {
          // Waits on a pool thread, which leaves the main thread free to deliver the answer.
          std::this_thread::sleep_for(kRestartGrace);
          request_relaunch(*a);
        });
      });
  // A failed registration is only logged; the caller carries on without the command.
  if (!registered) write_log_line(kCoreLogSource, "error", std::nullopt, registered.error());
}

}  // namespace fw
