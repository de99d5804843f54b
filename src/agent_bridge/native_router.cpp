/*
 * Takes a native agent command by name and carries it to the code that performs it. A static table
 * gives each name its guard flag, argument kind, error prefix and check; the router looks the name
 * up, asks for screen access, checks the arguments and then goes through a chain of branches to
 * the command. The check discards what it read, so a branch reads the same arguments again and
 * relies on the earlier success. Answers travel through the done callback, which is either called
 * here or moved into a command that may finish later.
 */
#include "agent_bridge/native_router.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

#include "agent_bridge/agent_input_commands.h"
#include "agent_bridge/agent_preview_commands.h"
#include "agent_bridge/agent_recording_commands.h"
#include "agent_bridge/agent_ui_view.h"
#include "agent_bridge/editor_capture_presentation.h"
#include "agent_bridge/handoff_commands.h"
#include "agent_bridge/project_commands.h"
#include "agent_bridge/take_commands.h"
#include "agent_bridge/virtual_display_commands.h"
#include "agent_bridge/window_arrangement_commands.h"
#include "agent_bridge/argument_records.h"
#include "agent_bridge/window_image_command.h"
#include "capture/agent_sources.h"
#include "external_action_driver/external_action_jobs.h"
#include "external_action_driver/external_action_track_reader.h"
#include "pointer_choreography/authored_samples.h"
#include "pointer_choreography/choreography_jobs.h"
#include "pointer_choreography/pointer_path_playback.h"
#include "framewell_external_action.h"
#include "recording/session_state.h"

namespace fw::agent_bridge {
namespace {

// The pointer path's waits as timers of the bridge's task pool.
class HostPathTimers final : public pointer_choreography::PathTimers {
 public:
  // Keeps a reference, so the host must outlive this object and the calls made on it.
  explicit HostPathTimers(BridgeHost& host) : host_(host) {}
  // The nanosecond count is taken over unchanged as a steady_clock time point, which holds only
  // while both count from the same origin. The host then runs the task at that time.
  void run_at(recording::MonotonicInstant when, std::function<void()> task) override {
    host_.spawn_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(when.total_ns())), std::move(task));
  }

 private:
  BridgeHost& host_;
};

// Of the four kinds, Record is the one that makes the router run a check and refuse the call; with
// the others the arguments go on unchecked to the command.
enum class ArgKind {
  Record,    // read the record; a failure is the command's argument error
  Tolerant,  // read the record; a failure runs the command without arguments
  Keys,      // the command reads single keys itself
  None,      // arguments ignored
};

using Check = std::optional<std::string> (*)(const json::Value&);

// The reader is a template argument and not a captured value, so each instantiation is a plain
// function that fits the Check pointer. The record it reads is dropped; just the error text, or
// none for success, comes back.
template <auto read>
std::optional<std::string> check_with(const json::Value& args) {
  auto record = read(args);
  if (!record) return std::move(record.error());
  return std::nullopt;
}

// Fits record types with a static read_json that takes the JSON value and returns a result with an
// error text.
template <class T>
std::optional<std::string> check_record(const json::Value& args) {
  return check_with<&T::read_json>(args);
}

// The external-action commands' records are the external action driver's.
constexpr Check kPreflightArgs = check_with<&external_action::read_preflight_args>;
constexpr Check kStartArgs = check_with<&external_action::read_start_args>;
constexpr Check kJobArgs = check_with<&external_action::read_job_args>;

// The defaults describe the simplest command: an entry such as {ArgKind::None} has no guard, no
// prefix and no check.
struct NativeCommand {
  ArgKind kind;
  bool screen_guard = false;
  // Joined directly to the reader's text, hence the trailing colon and space in the table. For
  // "agent-key" with null the answer reads "invalid key arguments: invalid type: null, expected
  // struct AgentKeyArgs".
  std::string_view argument_error;  // prefix before the reader's text
  Check check = nullptr;            // none: the record arrives with its command
};

// The table is built once, on first use, and the language makes that safe for concurrent callers.
// It is const afterwards, so pool threads read it without a lock. The keys are views of string
// literals, which last as long as the program.
const std::unordered_map<std::string_view, NativeCommand>& command_table() {
  static const std::unordered_map<std::string_view, NativeCommand> table = {
      {"agent-ui-view", {ArgKind::Record, true, "invalid view arguments: ", check_record<AgentUiViewArgs>}},
      {"agent-place-window", {ArgKind::Record, false, "invalid place arguments: ", check_record<AgentPlaceWindowArgs>}},
      {"agent-window-image", {ArgKind::Record, false, "invalid window image arguments: ", check_record<AgentWindowImageArgs>}},
      {"capture-widget-place", {ArgKind::Record, false, "invalid capture widget placement: ", check_record<AgentCaptureWidgetPlaceArgs>}},
      {"agent-key", {ArgKind::Record, false, "invalid key arguments: ", check_record<AgentKeyArgs>}},
      {"agent-post-key", {ArgKind::Record, false, "invalid key arguments: ", check_record<AgentPostKeyArgs>}},
      {"agent-post-text", {ArgKind::Record, false, "invalid text arguments: ", check_record<AgentPostTextArgs>}},
      {"agent-post-drag", {ArgKind::Record, false, "invalid drag arguments: ", check_record<AgentPostDragArgs>}},
      {"agent-post-click", {ArgKind::Record, false, "invalid click arguments: ", check_record<AgentPostClickArgs>}},
      {"agent-ax-press", {ArgKind::Record, false, "invalid press arguments: ", check_record<AgentAxPressArgs>}},
      {"agent-click-probe", {ArgKind::Record, false, "invalid probe arguments: ", check_record<AgentClickProbeArgs>}},
      {"agent-shadow-pointer", {ArgKind::Record, false, "invalid shadow pointer arguments: ", check_record<AgentShadowPointerArgs>}},
      {"agent-shadow-pointer-clear", {ArgKind::None}},
      {"agent-preparing", {ArgKind::Record, false, "invalid preparing arguments: ", check_record<AgentPreparingArgs>}},
      {"agent-activity", {ArgKind::Record, false, "invalid activity arguments: ", check_record<AgentActivityArgs>}},
      {"agent-pointer-approval-request", {ArgKind::Record, false, "invalid approval arguments: ", check_record<PointerApprovalRequestArgs>}},
      {"agent-pointer-approval-status", {ArgKind::None}},
      {"agent-pointer-approval-cancel", {ArgKind::None}},
      {"agent-user-input-request", {ArgKind::Keys}},
      {"agent-user-input-status", {ArgKind::None}},
      {"agent-user-input-cancel", {ArgKind::Keys}},
      {"recording-pointer-event", {ArgKind::Record, false, "invalid recording_pointer_event arguments: ", check_record<AgentRecordingPointerEventArgs>}},
      {"recording-pointer-path", {ArgKind::Record, false, "invalid recording_pointer_path arguments: ", check_record<AgentRecordingPointerPathArgs>}},
      {"recording-pointer-choreography-start", {ArgKind::Record, false, "invalid recording_pointer_choreography_start arguments: ", check_record<AgentRecordingPointerChoreographyStartArgs>}},
      {"recording-pointer-choreography-status", {ArgKind::Record, false, "invalid recording_pointer_choreography_status arguments: ", check_record<AgentRecordingPointerChoreographyJobArgs>}},
      {"recording-pointer-choreography-cancel", {ArgKind::Record, false, "invalid recording_pointer_choreography_cancel arguments: ", check_record<AgentRecordingPointerChoreographyJobArgs>}},
      {"external-action-choreography-preflight", {ArgKind::Record, false, "invalid external action preflight arguments: ", kPreflightArgs}},
      {"external-action-choreography-start", {ArgKind::Record, false, "invalid external action start arguments: ", kStartArgs}},
      {"external-action-choreography-status", {ArgKind::Record, false, "invalid external action status arguments: ", kJobArgs}},
      {"external-action-choreography-cancel", {ArgKind::Record, false, "invalid external action cancel arguments: ", kJobArgs}},
      {"recording-start", {ArgKind::Record, true, "invalid recording_start arguments: "}},
      {"recording-stop", {ArgKind::Tolerant, false, "", check_record<AgentRecordingStopArgs>}},
      {"recording-status", {ArgKind::None}},
      {"recording-list-sources", {ArgKind::None, true}},
      {"recording-start-telemetry", {ArgKind::Record, false, "invalid recording_start_telemetry arguments: ", check_record<AgentRecordingTelemetryStartArgs>}},
      // The take reads its arguments and checks the screen-recording access itself (a job reports
      // either as its error).
      {"recording-run-take", {ArgKind::Keys}},
      {"recording-run-take-start", {ArgKind::Keys}},
      {"recording-run-take-status", {ArgKind::Keys}},
      {"recording-run-take-cancel", {ArgKind::Keys}},
      {"agent-restore-scene", {ArgKind::Tolerant, false, "", check_record<AgentRestoreSceneArgs>}},
      {"agent-promote-interactive", {ArgKind::None}},
      {"agent-close-idle-instance", {ArgKind::None}},
      {"project-open", {ArgKind::Keys}},
      {"project-close", {ArgKind::Keys}},
      {"editor-capture-presentation", {ArgKind::Record, false, "invalid editor capture presentation arguments: "}},
      {"virtual-capture-display-start", {ArgKind::Record, false, "invalid virtual capture display start arguments: ", check_record<AgentVirtualCaptureDisplayStartArgs>}},
      {"virtual-capture-display-status", {ArgKind::None}},
      {"virtual-capture-display-stop", {ArgKind::None}},
  };
  return table;
}

// The four external-action commands; their arguments were read once already.
RouteOutcome external_action_command(BridgeHost& host, std::string_view command, const json::Value& args) {
  using namespace external_action;
  // Status and cancel come first because they need just the job id; the window listing below would
  // cost them time and could make them fail. The reader's result is dereferenced without a test,
  // since the router's check has already read the same arguments successfully.
  if (command == "external-action-choreography-status") {
    return external_action_job_status(external_action_jobs(), read_job_args(args)->job_id);
  }
  if (command == "external-action-choreography-cancel") {
    return cancel_external_action_job(external_action_jobs(), read_job_args(args)->job_id);
  }
  // Preflight and start both work on the windows present at this moment. If the listing fails, its
  // error becomes the command's answer and no job is started.
  auto windows = capture::list_shareable_windows();
  if (!windows) return std::unexpected(std::move(windows.error()));
  if (command == "external-action-choreography-preflight") {
    // The trust query is handed over as a function, not as a result, so the callee makes the call.
    return preflight_external_action_track(std::move(read_preflight_args(args)->track), *windows,
                                           framewell_external_action_is_trusted);
  }
  // Start is the one name left: the router's table lookup and the prefix test admit four names,
  // and three were handled above.
  return start_external_action_job(external_action_jobs(), std::move(*read_start_args(args)), *windows,
                                   native_job_services(host.input_ports().track_button));
}

}  // namespace

// Searches the name array, not the command table. The two lists must hold the same names: one
// added to the array alone would pass here and still be answered as unknown by the router.
bool is_native_agent_command(std::string_view command) {
  return std::find(kNativeAgentCommands.begin(), kNativeAgentCommands.end(), command) != kNativeAgentCommands.end();
}

// The order of the steps decides which error a caller sees: unknown name, then missing screen
// access, then bad arguments, then the command's own outcome. Each path must either call done or
// move it into exactly one command, and then return, or the caller would get no answer or two.
void route_native_agent_command(BridgeHost& host, std::string_view command, json::Value args, RouteDone done) {
  const auto& table = command_table();
  const auto entry = table.find(command);
  if (entry == table.end()) {
    done(NativeAnswer{std::unexpected("unknown native agent command: " + std::string(command)), {}});
    return;
  }
  const NativeCommand& spec = entry->second;
  // The host is asked on each guarded call, so a change in access takes effect without a restart.
  // Because this precedes the check, "agent-ui-view" with malformed arguments and no access gets
  // the refusal, not an argument error.
  if (spec.screen_guard && !host.screen_recording_allowed()) {
    done(NativeAnswer{std::unexpected(std::string(kScreenRecordingRefusal)), {}});
    return;
  }
  // "recording-start" and "editor-capture-presentation" are of the Record kind but have no check
  // in the table, so they pass through here and their commands receive the raw arguments.
  if (spec.kind == ArgKind::Record && spec.check != nullptr) {
    if (auto error = spec.check(args)) {
      done(NativeAnswer{std::unexpected(std::string(spec.argument_error) + *error), {}});
      return;
    }
  }
  if (command == "recording-list-sources") {
    done(NativeAnswer{host.recording_sources(), {}});
    return;
  }
  if (command == "editor-capture-presentation") {
    // An empty result means the presentation was not served here. Control then falls through the
    // remaining branches to the "not available yet" answer at the end.
    if (auto served = serve_editor_capture_presentation(args)) return done(NativeAnswer{std::move(*served), {}});
  }
  if (command == "recording-start") return done(NativeAnswer{recording_start_command(host, args), {}});
  if (command == "recording-stop") return done(NativeAnswer{recording_stop_command(host, args), {}});
  if (command == "recording-status") return done(NativeAnswer{recording_status_command(host), {}});
  if (command == "recording-start-telemetry") return done(NativeAnswer{recording_start_telemetry_command(host, args), {}});
  // Arguments and callback are moved only inside the branch that is taken, so a command that does
  // not match reaches the later branches with both intact. The same holds for the other branches
  // that move them.
  if (is_agent_input_command(command)) {
    return run_agent_input_command(command, host.input_ports(), std::move(args), std::move(done));
  }
  if (command == "recording-pointer-event") {
    // Dereferencing the result below without a test is sound because the table's check for this
    // name used the same reader on the same, unchanged arguments.
    auto record = AgentRecordingPointerEventArgs::read_json(args);
    return done(NativeAnswer{pointer_choreography::inject_recording_pointer_event(*recording::session_slot(), *record), {}});
  }
  if (command == "recording-pointer-path") {
    auto record = AgentRecordingPointerPathArgs::read_json(args);
    // Playback waits on timers and may outlast this call, so the timer object is shared and the
    // callback is moved into the lambda. The lambda also turns the plain outcome into a
    // NativeAnswer that has no action to follow the reply.
    pointer_choreography::play_recording_pointer_path(
        recording::session_slot(), std::move(*record), std::make_shared<HostPathTimers>(host),
        [done = std::move(done)](RouteOutcome outcome) { done(NativeAnswer{std::move(outcome), {}}); });
    return;
  }
  if (command == "recording-pointer-choreography-start") {
    auto record = AgentRecordingPointerChoreographyStartArgs::read_json(args);
    // The answer reports the outcome of starting the job; its later progress is asked for with the
    // status command.
    return done(NativeAnswer{
        pointer_choreography::start_pointer_choreography_job(*record, pointer_choreography::process_choreography_parts()),
        {}});
  }
  // Both names take the same job record and the same job list, so they share one branch and part
  // only at the final call.
  if (command == "recording-pointer-choreography-status" || command == "recording-pointer-choreography-cancel") {
    auto record = AgentRecordingPointerChoreographyJobArgs::read_json(args);
    auto& jobs = *pointer_choreography::pointer_choreography_jobs();
    return done(NativeAnswer{command == "recording-pointer-choreography-status"
                                 ? pointer_choreography::pointer_choreography_job_status(*record, jobs)
                                 : pointer_choreography::cancel_pointer_choreography_job(*record, jobs),
                             {}});
  }
  // A prefix is enough here because the table lookup has already limited the command to exact
  // names; "external-action-choreography-foo" was refused as unknown before this point.
  if (command.starts_with("external-action-choreography-")) {
    return done(NativeAnswer{external_action_command(host, command, args), {}});
  }
  // From here on, whole groups are recognised by predicates of their own modules. Those given the
  // callback answer through it, possibly after this function has returned; the others return an
  // outcome that is wrapped and delivered at once.
  if (is_take_command(command)) return run_take_command(native_take_command_ports(host), command, std::move(args), std::move(done));
  if (command == "agent-ui-view") return done(NativeAnswer{agent_ui_view(args, native_view_ports()), {}});
  if (command == "agent-window-image") return agent_window_image_command(args, std::move(done));
  if (is_window_arrangement_command(command)) return run_window_arrangement_command(host, command, args, std::move(done));
  if (is_agent_preview_command(command)) return done(NativeAnswer{run_agent_preview_command(host, command, args), {}});
  if (is_handoff_command(command)) return done(NativeAnswer{run_handoff_command(host, command, args), {}});
  // The arguments go on unread, whatever their type. While no handlers are installed, the answer
  // is the same "not available yet" text that the end of this function gives.
  if (command == "project-open" || command == "project-close") return project_command(command, args, std::move(done));
  if (is_virtual_display_command(command)) return run_virtual_display_command(host, command, args, std::move(done));
  // Tolerant records drop their reading error; keys and none-kind commands read nothing here.
  done(NativeAnswer{std::unexpected("agent command " + std::string(command) + " is not available yet"), {}});
}

}  // namespace fw::agent_bridge
