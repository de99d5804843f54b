/*
 * Carries out the preview's bridge commands by changing the shared preview state first and then
 * bringing the tray and the preview window in line with it. run_agent_preview_command picks a
 * handler by name and has no refusal for an unknown one, so callers filter names with
 * is_agent_preview_command beforehand. The handlers dereference their parsed arguments without a
 * test, so arguments that don't convert must be refused before they get here.
 */
#include "agent_bridge/agent_preview_commands.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/core.h>

#include "agent_bridge/argument_records.h"
#include "agent_bridge/recording_neighbours.h"
#include "agent_preview/activity_beats.h"
#include "agent_preview/agent_preview_window.h"
#include "agent_preview/pointer_approval.h"
#include "agent_preview/preview_state.h"
#include "recording/neighbour_state.h"

namespace fw::agent_bridge {
namespace {

namespace preview = fw::agent_preview;

// Keep this table in step with the chain in run_agent_preview_command: a name added only here
// would fall through to the last line there and cancel the pointer approval.
constexpr std::string_view kPreviewCommands[] = {
    "agent-preparing", "agent-activity", "agent-pointer-approval-request", "agent-pointer-approval-status",
    "agent-pointer-approval-cancel"};

RouteOutcome agent_preparing(BridgeHost& host, const json::Value& raw) {
  const AgentPreparingArgs args = *AgentPreparingArgs::read_json(raw);
  if (args.done) {
    preview::clear_agent_preparing();
    host.recording().refresh_tray();
    preview::hide_idle_agent_preview();
    return json::Value{{"acknowledged", true}, {"preparing", false}};
  }
  // The state is set before the tray and the window are touched, so both come up after the new
  // subject and phase are in place.
  preview::set_agent_preparing(args.subject.value_or(preview::kDefaultPreparingSubject),
                               args.phase.value_or(preview::kDefaultPreparingPhase));
  host.recording().refresh_tray();
  preview::open_agent_preview_window();
  return json::Value{{"acknowledged", true}, {"preparing", true}};
}

RouteOutcome agent_activity(BridgeHost& host, const json::Value& raw) {
  AgentActivityArgs args = *AgentActivityArgs::read_json(raw);
  if (args.subject) preview::update_agent_activity_subject(*args.subject);
  host.recording().refresh_tray();
  preview::open_agent_preview_window();
  const std::size_t count = args.beats.size();
  // A call without beats leaves the generation as it is and starts no task; it still updates the
  // subject and answers beats 0.
  if (count > 0) {
    const std::uint64_t generation = ++preview::AGENT_ACTIVITY_GENERATION;
    std::vector<preview::ActivityBeat> beats;
    beats.reserve(count);
    for (AgentActivityBeat& beat : args.beats) beats.push_back({beat.at_ms, std::move(beat.label)});
    // Each wait becomes a point on the steady clock, which changes to the wall clock can't shift.
    // These lambdas hold the host by reference, so it must outlive the scheduled beats.
    auto after = [&host](std::chrono::milliseconds wait, std::function<void()> next) {
      host.spawn_at(std::chrono::steady_clock::now() + wait, std::move(next));
    };
    preview::spawn_agent_activity_task(
        preview::session_beat_ports(after, [&host] { host.recording().refresh_tray(); }), std::move(beats),
        preview::epoch_ms_or_now(args.start_epoch_ms), generation, count);
  }
  return json::Value{{"acknowledged", true}, {"beats", count}};
}

RouteOutcome pointer_approval_request(const json::Value& raw) {
  const PointerApprovalRequestArgs args = *PointerApprovalRequestArgs::read_json(raw);
  auto reason = preview::approval_reason(args.message);
  if (!reason) return std::unexpected(std::move(reason.error()));
  // Process 4242 at 1700000000123 ms gives "mouse-4242-1700000000123".
  const std::string request_id = fmt::format("mouse-{}-{}", ::getpid(), recording::now_unix_ms());
  if (auto stored = preview::record_pointer_approval_request(request_id, std::move(*reason)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  preview::open_agent_preview_window();
  (void)preview::place_agent_preview_window(false);
  // The placement result is ignored because only the window's existence decides. Without a window
  // nobody could answer, so the request just stored is withdrawn by its id instead of staying
  // pending.
  if (preview::agent_preview_window_exists()) return preview::pointer_approval_status();
  preview::withdraw_pointer_approval_request(request_id);
  return std::unexpected(std::string("The preview could not open to ask for the mouse"));
}

// The answer is the same whether or not a request was waiting.
RouteOutcome pointer_approval_cancel() {
  preview::clear_pointer_approval();
  (void)preview::place_agent_preview_window(false);
  preview::hide_idle_agent_preview();
  return json::Value{{"cancelled", true}};
}

}  // namespace

bool is_agent_preview_command(std::string_view command) {
  return std::find(std::begin(kPreviewCommands), std::end(kPreviewCommands), command) != std::end(kPreviewCommands);
}

RouteOutcome run_agent_preview_command(BridgeHost& host, std::string_view command, const json::Value& args) {
  if (command == "agent-preparing") return agent_preparing(host, args);
  if (command == "agent-activity") return agent_activity(host, args);
  if (command == "agent-pointer-approval-request") return pointer_approval_request(args);
  if (command == "agent-pointer-approval-status") return preview::pointer_approval_status();
  return pointer_approval_cancel();
}

}  // namespace fw::agent_bridge
