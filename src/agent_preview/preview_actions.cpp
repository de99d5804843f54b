/*
 * Carries out the preview page's commands through replaceable functions and answers with JSON or
 * an error text. The dispatcher checks the calling window, runs window commands at once, and lets
 * the other commands through only after the press and the request id. Mouse answers go to the
 * pointer approval record; hand-off answers finish the step or bring the user's window to the
 * middle of the display, with an attempt to put it back if a later stage fails. A separate
 * function binds all the services to the running application.
 */
#include "agent_preview/preview_actions.h"

#include <fmt/core.h>

#include "agent_preview/agent_preview_window.h"
#include "agent_preview/pointer_approval.h"
#include "agent_preview/preview_frames.h"
#include "agent_preview/preview_placement.h"
#include "common/handoff_flag.h"
#include "framewell_human_handoff.h"
#include "recording/session_state.h"
#include "recording_clock/recording_clock.h"
#include "shell/tray_inputs.h"
#include "webview/app.h"

namespace fw::agent_preview {
namespace {

namespace ea = external_action;

// A null pointer in the services selects the shared state, here and for the active flag below; a
// test can pass its own and leave the shared one untouched.
ea::HumanHandoffState& handoff_state(const PreviewActionServices& s) {
  return s.handoff.state != nullptr ? *s.handoff.state : ea::human_handoff_state();
}
std::atomic<bool>& handoff_active(const PreviewActionServices& s) {
  return s.handoff.active != nullptr ? *s.handoff.active : HANDOFF_ACTIVE;
}

// Reads the flag back after the placement, so the page is told the mode now in force rather than
// the one it asked for.
std::expected<json::Value, std::string> place(const PreviewActionServices& s, bool expanded) {
  if (auto placed = s.place_preview(expanded); !placed) return std::unexpected(std::move(placed.error()));
  return json::Value{{"expanded", s.expanded()}};
}

std::expected<void, std::string> reveal_user_window(const PreviewActionServices& s, std::int32_t pid,
                                                    const CaptureArea& at) {
  if (auto text = reveal_status_text(s.reveal_native(pid, at.x, at.y, at.width, at.height))) {
    return std::unexpected(std::move(*text));
  }
  return {};
}

// After a failed wait or raise (`failure`): the window goes back to where it was.
std::string restore_after(const PreviewActionServices& s, const ea::HandoffRequest& step, const CaptureArea& was,
                          std::string failure) {
  // The first failure leads the text and the restore's error follows, so neither hides the other.
  const auto combined = [&](const std::string& also) {
    return fmt::format("{}; restoring the window also failed: {}", failure, also);
  };
  // Looks the window up again, since it may have moved or closed after `was` was read, and the
  // placement call takes the window's present frame as well as the wanted one.
  auto entry = ea::find_handoff_window(s.handoff, step.window_id, step.owner_pid);
  if (!entry) return combined(entry.error());
  if (!entry->bounds) return combined(ea::kHandoffWindowNoBoundsText);
  // Only the position comes from `was`; the size stays as found now. A window moved from (100,
  // 120) to (520, 316) goes back to (100, 120) without being resized.
  CaptureArea back = *entry->bounds;
  back.x = was.x;
  back.y = was.y;
  if (auto put = s.handoff.place_window(step.owner_pid, *entry->bounds, back); !put) return combined(put.error());
  return failure;
}

}  // namespace

std::optional<std::string> reveal_status_text(std::int32_t status) {
  if (status == 0) return std::nullopt;
  if (status == -100) return fmt::format("{} lost Accessibility permission", kRevealWhat);
  return fmt::format("{} failed with native status {}", kRevealWhat, status);
}

std::expected<json::Value, std::string> reveal_handoff_window(const PreviewActionServices& s,
                                                              const std::string& request_id) {
  ea::HumanHandoffState& state = handoff_state(s);
  // Takes a copy of the record, so the window calls and the wait below run outside the state's
  // callback.
  const auto step = state.with([](const std::optional<ea::HandoffRequest>& slot) { return slot; });
  if (!step) return std::unexpected(std::string(ea::kHandoffNoneText));
  // A matching record is not enough: the hand-off must also still be active.
  if (step->request_id != request_id || !handoff_active(s).load()) {
    return std::unexpected(std::string(ea::kHandoffStaleText));
  }
  auto entry = ea::find_handoff_window(s.handoff, step->window_id, step->owner_pid);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!entry->bounds) return std::unexpected(std::string(ea::kHandoffWindowNoBoundsText));
  const CaptureArea was = *entry->bounds;

  const auto display = main_display(s.displays());
  if (!display) return std::unexpected(std::string(kNoDisplayText));
  // Tested before anything moves. On a 1440 × 900 display a window may be 860 high; one of 861 is
  // refused.
  if (was.width > display->width || was.height > display->height - kRevealBand) {
    return std::unexpected(std::string(kTooLargeText));
  }
  CaptureArea target = was;
  target.x = (display->width - was.width) * 0.5;
  // Centres the window in the band. With a display height of 900 and a window height of 300 this
  // gives (900 − 40 − 300) × 0.5 + 36 = 316. No display origin is added, because the main display
  // lies at (0, 0).
  target.y = (display->height - kRevealBand - was.height) * 0.5 + kRevealTop;

  // A refused move returns directly; failures of the wait or the raise after it go through
  // restore_after.
  if (auto placed = s.handoff.place_window(step->owner_pid, was, target); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  auto shown = ea::wait_for_window_placement(s.handoff, step->window_id, step->owner_pid, target);
  // The raise finds the window by process and frame, so it runs only once the window is known to
  // have reached the target.
  if (shown) shown = reveal_user_window(s, step->owner_pid, target);
  if (!shown) return std::unexpected(restore_after(s, *step, was, std::move(shown.error())));

  // Uses the phase copied at the start: a second reveal of a step already with the user centres
  // the window again but opens no second span.
  if (step->phase != "user") s.open_handoff_span();
  state.with([&](std::optional<ea::HandoffRequest>& slot) {
    // The record may have been removed while the window was moving; it is then not created anew.
    if (!slot) return;
    slot->phase = "user";
    slot->revealed_frame = target;
  });
  (void)s.place_preview(false);
  return ea::handoff_request_json(state);
}

std::expected<json::Value, std::string> run_agent_preview_action(const PreviewActionServices& s,
                                                                 std::string_view window_label, std::string_view action,
                                                                 const std::optional<std::string>& request_id) {
  if (window_label != kAgentPreviewLabel) return std::unexpected(std::string(kUsePreviewText));
  if (action == "show") {
    s.bring_to_front();
    return json::Value{{"hidden", false}};
  }
  if (action == "minimize") {
    s.mark_hidden_by_user(true);
    if (auto hidden = s.hide_preview(); !hidden) return std::unexpected(std::move(hidden.error()));
    return json::Value{{"hidden", true}};
  }
  if (action == "expand") return place(s, true);
  if (action == "collapse") return place(s, false);

  // Answers: the press, then the request id, then the action.
  if (!s.physical_gesture()) return std::unexpected(std::string(kGestureText));
  // Without an id this picks the error text. An unknown action counts as a hand-off action here,
  // so it gets "unknown" only when an id was sent.
  const bool approval = action == "approve" || action == "decline";
  if (!request_id) return std::unexpected(std::string(approval ? kApprovalNoneText : ea::kHandoffNoneText));
  if (approval) {
    auto answered = resolve_pointer_approval(*request_id, action == "approve");
    // The answer is already stored, so a failed return to the compact size must not turn it into
    // an error.
    if (answered) (void)s.place_preview(false);
    return answered;
  }
  if (action == "reveal") return reveal_handoff_window(s, *request_id);
  if (action == "complete" || action == "cancel") {
    return ea::finish_user_input_request(s.handoff, *request_id, action == "complete");
  }
  return std::unexpected(std::string(kUnknownActionText));
}

PreviewActionServices preview_action_services(webview::App& app, ea::HandoffServices handoff) {
  PreviewActionServices s;
  s.physical_gesture = [] { return framewell_human_physical_gesture() != 0; };
  s.handoff = std::move(handoff);
  s.displays = [] { return capture::list_displays(); };
  s.reveal_native = [](std::int32_t pid, double x, double y, double w, double h) {
    return framewell_human_reveal_window(pid, x, y, w, h);
  };
  s.bring_to_front = [] { bring_agent_preview_to_front(); };
  s.place_preview = [](bool expanded) { return place_agent_preview_window(expanded); };
  s.expanded = [] { return AGENT_PREVIEW_EXPANDED.load(); };
  s.mark_hidden_by_user = [](bool hidden) { shell::set_agent_preview_minimized(hidden); };
  // Holds `app` by reference, so the shell must outlive the returned services. A missing window is
  // an error here, while placing the preview without one succeeds.
  s.hide_preview = [&app]() -> std::expected<void, std::string> {
    webview::Window* window = app.window(kAgentPreviewLabel);
    if (window == nullptr) return std::unexpected(fmt::format("hide: no window labelled {}", kAgentPreviewLabel));
    window->hide();
    return {};
  };
  s.open_handoff_span = open_recording_handoff_span;
  return s;
}

void open_recording_handoff_span() {
  // Read before entering the slot, so that time spent getting in does not shift the start of the
  // span.
  const recording::MonotonicInstant now = recording::MonotonicInstant::now();
  recording::session_slot()->with([&](std::optional<recording::ActiveRecording>& take) {
    if (!take) return;
    const std::uint64_t t = recording::elapsed_ms(take->started_at, now);
    take->handoff_spans.emplace_back(t, t);
  });
}

}  // namespace fw::agent_preview
