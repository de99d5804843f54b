/*
 * Serves the three user-input commands by connecting the hand-off logic to this process.
 * Requesting and finishing work through a table of callbacks that is built anew for each command;
 * the callbacks look up windows, recording and preview when they are called, not when the table is
 * made. Status needs no table and reads the hand-off record directly. A recording stop enters by
 * cancel_waiting_handoff and ends the request by the same call as the cancel command.
 */
#include "agent_bridge/handoff_commands.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "agent_bridge/agent_activity.h"
#include "agent_preview/agent_preview_window.h"
#include "capture/agent_sources.h"
#include "common/handoff_flag.h"
#include "driven_take/take_jobs.h"
#include "external_action_driver/window_placement.h"
#include "pointer_choreography/authored_samples.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"

namespace fw::agent_bridge {

bool is_handoff_command(std::string_view command) {
  return command == "agent-user-input-request" || command == "agent-user-input-status" ||
         command == "agent-user-input-cancel";
}

external_action::HandoffServices handoff_services(BridgeHost& host) {
  external_action::HandoffServices s = handoff_services();
  // Replaces the shell lookup with the host's own window list, so a fake host decides whether the
  // preview exists. The host is captured by reference and must outlive the table.
  s.preview_exists = [&host] {
    const auto labels = host.window_labels();
    return std::find(labels.begin(), labels.end(), agent_preview::kAgentPreviewLabel) != labels.end();
  };
  return s;
}

external_action::HandoffServices handoff_services() {
  external_action::HandoffServices s;
  s.active_choreography_job = [] { return pointer_choreography::active_pointer_choreography_job_id(); };
  s.jobs = &external_action::external_action_jobs();
  s.take_pending = [] { return driven_take::agent_take_jobs().running(); };
  s.recording = [] {
    // Reads the slot inside `with` and hands back a small note; without a recording, target_window
    // keeps its default.
    return recording::session_slot()->with([](const std::optional<recording::ActiveRecording>& take) {
      external_action::RecordingNote note;
      note.running = take.has_value();
      if (take) note.target_window = take->target_id;
      return note;
    });
  };
  s.windows = [] { return capture::list_shareable_windows(); };
  s.place_window = [](std::int32_t pid, const CaptureArea& current, const CaptureArea& target) {
    // The target frame is passed in two parts, size first and then origin.
    return external_action::place_external_window(pid, current, std::pair{target.width, target.height},
                                                  {target.x, target.y});
  };
  s.open_preview = [] { agent_preview::open_agent_preview_window(); };
  s.preview_exists = [] { return agent_preview::agent_preview_window_exists(); };
  s.place_preview = [](bool expanded) { (void)agent_preview::place_agent_preview_window(expanded); };
  s.agent_activity_active = [] { return agent_activity_is_active(); };
  s.hide_idle_preview = [] { agent_preview::hide_idle_agent_preview(); };
  s.now_unix_ms = [] { return recording::now_unix_ms(); };
  s.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.process_id = static_cast<std::int32_t>(::getpid());
  return s;
}

RouteOutcome run_handoff_command(BridgeHost& host, std::string_view command, const json::Value& args) {
  if (command == "agent-user-input-status") return external_action::handoff_request_json();
  if (command == "agent-user-input-request") return external_action::request_user_input(handoff_services(host), args);
  // Whatever is neither status nor request is handled as a cancel, so callers should check
  // is_handoff_command first. Null arguments, a missing id and a numeric id such as {"requestId":
  // 7} all get the same error.
  const auto id = args.is_object() ? args.find("requestId") : args.end();
  if (!args.is_object() || id == args.end() || !id->is_string()) {
    return std::unexpected(std::string("requestId is required"));
  }
  return external_action::finish_user_input_request(handoff_services(host), id->get<std::string>(), false);
}

void cancel_waiting_handoff(BridgeHost& host) {
  // With no hand-off active, a recording stop leaves here before building any status or services.
  if (!HANDOFF_ACTIVE.load()) return;
  const json::Value status = external_action::handoff_request_json();
  const auto id = status.find("requestId");
  // The flag and the status are read at two different moments, so a status without an id is taken
  // as nothing left to cancel.
  if (id == status.end() || !id->is_string()) return;
  (void)external_action::finish_user_input_request(handoff_services(host), id->get<std::string>(), false);
}

}  // namespace fw::agent_bridge
