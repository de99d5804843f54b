/*
 * Takes an editor window from its first close request to its destruction, with the instance's
 * close state deciding each step. A request sends the page an event and starts a time-out; the
 * page's acknowledgement followed by another request, or else the time-out, starts the native
 * release, which finishes after a pause. Timers work on copies of the record, so the token is
 * compared again before the window is touched.
 */
#include "editor/editor_close_request.h"

#include "diagnostics/watchdog_state.h"
#include "editor/editor_teardown_handshake.h"

namespace fw::editor {
namespace {

constexpr const char* kTeardownEvent = "editor-teardown-requested";

// Starts the time-out of the handshake just begun; it reaches the main thread through the queue.
void start_acknowledgement_timeout(EditorSystem& system, const EditorInstanceRecord& record) {
  // Read now so that the timer stays tied to this handshake, even if the page cancels and a new
  // one begins.
  const std::uint64_t handshake = record.close_state->handshake();
  system.shell.run_after(kTeardownAcknowledgementTimeout, [&system, record, handshake] {
    system.shell.run_on_main([&system, record, handshake] { release_after_teardown_timeout(system, record, handshake); });
  });
}

}  // namespace

bool handle_editor_close_request(EditorSystem& system, const EditorInstanceRecord& record) {
  EditorCloseState& state = *record.close_state;
  const CloseState s = state.load();
  // Taken before the state is examined, so an acknowledgement is used up by this request and
  // cannot answer for a later one.
  const bool acknowledged = system.registries.teardown_ready.remove_label_token_if_current(record.label, record.token);
  if (s == CloseState::CloseAllowed) return true;
  if (acknowledged) {
    // Idle is accepted too: a page that acknowledged beforehand is released without an event or a
    // time-out.
    if (s == CloseState::Idle || s == CloseState::TeardownRequested) begin_editor_native_release(system, record, s);
    return false;
  }
  if (s != CloseState::Idle) return false;  // the page works, or the release runs
  if (!state.request_teardown()) return false;
  const json::Value payload{{"token", std::to_string(record.token)}};
  if (auto sent = system.shell.emit_to_window(record.label, kTeardownEvent, payload); !sent) {
    // Back to Idle, or later requests would be held back with no time-out running to end the wait.
    state.reset_after_failed_request();
    system.shell.write_log("error", record.label, "failed to request editor teardown: " + sent.error());
    return false;
  }
  start_acknowledgement_timeout(system, record);
  return false;
}

bool begin_editor_native_release(EditorSystem& system, const EditorInstanceRecord& record, CloseState expected) {
  if (!is_current_editor_instance(system.registries, record.label, record.token)) return false;
  // Succeeds only from `expected`, so when the acknowledgement and the time-out compete, one of
  // them starts the release.
  if (!record.close_state->begin_release(expected)) return false;
  diagnostics::unregister_crash_watchdog(record.label);
  if (system.shell.is_web_view_open(record.label)) {
    system.shell.hide_window(record.label);
    system.shell.evaluate_script(record.label, "location.replace('about:blank')");
  }
  system.shell.run_after(kReleasePause, [&system, record] {
    // Allowed before the final step is queued, because its fallback close passes through the close
    // handler again and must not be held back.
    record.close_state->allow_close();
    system.shell.run_on_main([&system, record] { finish_editor_native_release(system, record); });
  });
  return true;
}

void release_after_teardown_timeout(EditorSystem& system, const EditorInstanceRecord& record,
                                    std::uint64_t handshake) {
  // A cancelled handshake's time-out leaves a later handshake of the same window its own 10 s.
  if (record.close_state->handshake() != handshake) return;
  // False when the page's acknowledgement already started the release, which keeps the warning out
  // of the log.
  if (!begin_editor_native_release(system, record, CloseState::TeardownRequested)) return;
  system.shell.write_log("warn", record.label,
                         "Editor teardown acknowledgement timed out; using bounded native release");
}

void finish_editor_native_release(EditorSystem& system, const EditorInstanceRecord& record) {
  if (!is_current_editor_instance(system.registries, record.label, record.token)) return;
  if (!system.shell.is_web_view_open(record.label)) return;
  // A failed step is logged and the next one still runs.
  if (auto ended = system.shell.terminate_web_process(record.label); !ended) {
    system.shell.write_log("warn", record.label, "failed to terminate released editor page: " + ended.error());
  }
  if (auto closed = system.shell.close_web_view(record.label); !closed) {
    system.shell.write_log("error", record.label, "failed to close released editor WebView: " + closed.error());
  }
  if (auto destroyed = system.shell.destroy_window(record.label); !destroyed) {
    (void)system.shell.close_window(record.label);
    system.shell.write_log("warn", record.label, "failed to destroy empty editor window: " + destroyed.error());
  }
}

}  // namespace fw::editor
