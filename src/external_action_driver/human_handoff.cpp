/*
 * Hands one step to the user and takes it back: a request is checked, stored in the single slot of
 * HumanHandoffState and marked by an atomic flag, and a finish later closes it as completed or
 * cancelled. The slot is touched only inside with(), under its mutex, while window lookups, moves
 * and waits run without that lock. For that reason a finish works on a copy and checks the slot
 * again before it writes. Completing also needs a revealed frame and puts the window back at its
 * original place first; cancelling leaves the window alone.
 */
#include "external_action_driver/human_handoff.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/handoff_flag.h"
#include "common/utf8.h"

namespace fw::external_action {
namespace {

// Flag and record are replaced separately, so a caller that wants its own hand-off must set both
// `active` and `state`.
std::atomic<bool>& flag(const HandoffServices& services) {
  return services.active != nullptr ? *services.active : HANDOFF_ACTIVE;
}

HumanHandoffState& state(const HandoffServices& services) {
  return services.state != nullptr ? *services.state : human_handoff_state();
}

json::Value area_json(const CaptureArea& area) {
  return json::Value{{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}};
}

// The revealed frame is told only as a yes or no, and the last pointer and buttons are left out.
// Given the slot itself, this must run inside with().
json::Value request_json(const HandoffRequest& request) {
  return json::Value{
      {"requestId", request.request_id},
      {"message", request.message},
      {"windowId", request.window_id},
      {"appName", request.app_name},
      {"ownerPid", request.owner_pid},
      {"original", area_json(request.original)},
      {"phase", request.phase},
      {"recording", request.recording},
      {"requestedAtUnixMs", request.requested_at_unix_ms},
      {"completedAtUnixMs",
       request.completed_at_unix_ms ? json::Value(*request.completed_at_unix_ms) : json::Value(nullptr)},
      {"windowRevealed", request.revealed_frame.has_value()},
  };
}

// The message trimmed of Unicode white space, when it has 1 to 1200 scalar values.
std::optional<std::string> step_message(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find("message");
  if (found == args.end() || !found->is_string()) return std::nullopt;
  auto trimmed = utf8::trim_unicode_space(found->get_ref<const std::string&>());
  // The limit counts characters after trimming, not bytes: 1200 two-byte characters take 2400
  // bytes and pass.
  if (trimmed.code_points == 0 || trimmed.code_points > kHandoffMessageMax) return std::nullopt;
  return std::move(trimmed.text);
}

// "windowId" when it is a whole number from 0 to 4294967295.
std::optional<std::uint32_t> chosen_window(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find("windowId");
  if (found == args.end() || !found->is_number()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    // Checked at 64 bits before narrowing; otherwise 4294967296 would wrap to window 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    // Without the sign check, -1 would turn into window 4294967295.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }
  const double value = found->get<double>();
  // Accepts 7.0 but not 1.5, whose floor is 1. The range must hold before the cast, since
  // converting a double outside the target type is undefined.
  if (!std::isfinite(value) || value < 0 || value != std::floor(value) || value > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Answers yes at the first source that is busy; a source that is not set counts as idle.
bool jobs_busy(const HandoffServices& services) {
  if (services.active_choreography_job && services.active_choreography_job()) return true;
  if (services.take_pending && services.take_pending()) return true;
  if (services.jobs == nullptr) return false;
  return services.jobs->locked([](const ExternalActionJobs::Map& jobs, std::uint64_t) {
    return std::any_of(jobs.begin(), jobs.end(), [](const auto& entry) {
      const std::string& phase = entry.second.phase;
      // Only the three final phases count as done, so a job in any other phase, a newly added one
      // included, blocks a request.
      return phase != "completed" && phase != "failed" && phase != "cancelled";
    });
  });
}

// The limit itself is outside: 2.9 apart matches, 3.0 does not.
bool near(double a, double b) { return std::fabs(a - b) < 3.0; }  // NaN never matches

}  // namespace

// Built on the first call, which the language makes safe across threads.
HumanHandoffState& human_handoff_state() {
  static HumanHandoffState state;
  return state;
}

// The object is built under the lock, so its fields belong to one moment of one request.
json::Value handoff_request_json(HumanHandoffState& state) {
  return state.with([](const std::optional<HandoffRequest>& request) {
    return request ? request_json(*request) : json::Value{{"phase", "idle"}};
  });
}

json::Value handoff_request_json() { return handoff_request_json(human_handoff_state()); }

// Every check up to the slot runs before anything is changed, so a refusal there leaves record,
// flag and request counter as they were. The order of the checks decides which text the caller
// gets when several would fail.
std::expected<json::Value, std::string> request_user_input(const HandoffServices& services, const json::Value& args) {
  auto message = step_message(args);
  if (!message) return std::unexpected(kHandoffMessageText);
  if (jobs_busy(services)) return std::unexpected(kHandoffBusyText);

  const RecordingNote recording = services.recording ? services.recording() : RecordingNote{};
  std::optional<std::uint32_t> window = chosen_window(args);
  // A recording supplies its own window when the arguments give no usable one.
  if (!window && recording.running) window = recording.target_window;
  if (!window) return std::unexpected(kHandoffChooseWindowText);
  // Compares two optionals, so a running recording without a target matches no window and is
  // refused here.
  if (recording.running && recording.target_window != window) return std::unexpected(kHandoffLiveText);

  auto windows = services.windows();
  if (!windows) return std::unexpected(std::move(windows.error()));
  const auto entry = std::find_if(windows->begin(), windows->end(),
                                  [&](const capture::CaptureTarget& target) { return target.id == *window; });
  if (entry == windows->end()) return std::unexpected(kHandoffWindowGoneText);
  if (!entry->bounds) return std::unexpected(kHandoffNoBoundsText);

  auto& active = flag(services);
  auto accepted = state(services).with([&](std::optional<HandoffRequest>& slot) -> std::expected<json::Value, std::string> {
    // Tested and raised under the same lock, so of two requests arriving together only one can
    // pass; the other finds the flag set.
    if (active.load()) return std::unexpected(kHandoffOwnedText);
    HandoffRequest request;
    // The counter keeps ids apart even within the same millisecond.
    const std::uint64_t n = HANDOFF_REQUEST_COUNTER.fetch_add(1);
    request.request_id = fmt::format("user-{}-{}-{}", services.process_id, services.now_unix_ms(), n);
    request.message = std::move(*message);
    request.window_id = *window;
    request.app_name = entry->app_name;
    request.owner_pid = entry->owner_pid;
    request.original = *entry->bounds;
    request.phase = "requested";
    request.recording = recording.running;
    request.requested_at_unix_ms = services.now_unix_ms();
    slot = std::move(request);
    // Raised after the slot is filled, so whoever sees the flag up also finds the request behind
    // it.
    active.store(true);
    return request_json(*slot);
  });
  if (!accepted) return accepted;

  // Called after the lock is released: the mutex is not recursive, so a preview that reads the
  // status on this thread would otherwise hang. Without a preview the request stays in the slot as
  // "failed", and the status shows that and not "idle".
  services.open_preview();
  if (services.preview_exists()) return accepted;
  active.store(false);
  state(services).with([](std::optional<HandoffRequest>& slot) {
    if (slot) slot->phase = "failed";
  });
  return std::unexpected(kHandoffPreviewText);
}

std::expected<capture::CaptureTarget, std::string> find_handoff_window(const HandoffServices& services,
                                                                       std::uint32_t window_id, std::int32_t owner_pid) {
  auto windows = services.windows();
  if (!windows) return std::unexpected(std::move(windows.error()));
  for (const capture::CaptureTarget& target : *windows) {
    // Both must match, so a window id now used by another process does not pass for the
    // handed-over window.
    if (target.id == window_id && target.owner_pid == owner_pid) return target;
  }
  return std::unexpected(kHandoffClosedText);
}

std::expected<void, std::string> wait_for_window_placement(const HandoffServices& services, std::uint32_t window_id,
                                                           std::int32_t owner_pid, const CaptureArea& target) {
  // The position is read before the deadline is tested, so a window already in place succeeds
  // without a sleep. If only the sleeps took time, there would be 26 looks, at 0, 40 and so on to
  // 1000 ms.
  const auto deadline = services.monotonic_now() + std::chrono::seconds(1);
  for (;;) {
    auto entry = find_handoff_window(services, window_id, owner_pid);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!entry->bounds) return std::unexpected(kHandoffWindowNoBoundsText);
    const CaptureArea& at = *entry->bounds;
    // All four values must be near: x at 102.5 for 100 passes, a width of 403 for 400 does not.
    if (near(at.x, target.x) && near(at.y, target.y) && near(at.width, target.width) &&
        near(at.height, target.height)) {
      return {};
    }
    if (services.monotonic_now() >= deadline) return std::unexpected(kHandoffNotMovedText);
    services.sleep(std::chrono::milliseconds(40));
  }
}

std::expected<json::Value, std::string> finish_user_input_request(const HandoffServices& services,
                                                                  const std::string& request_id, bool complete) {
  auto& record = state(services);
  auto& active = flag(services);
  // Returns a copy and frees the lock, since the window work below may take a second or more and
  // status calls must not wait for it.
  auto copy = record.with([](const std::optional<HandoffRequest>& slot) { return slot; });
  if (!copy) return std::unexpected(kHandoffNoneText);
  // The flag matters as well as the id: a finished request keeps its id in the slot, and a second
  // finish must be refused.
  if (copy->request_id != request_id || !active.load()) return std::unexpected(kHandoffStaleText);

  // Each failure in this block returns before the slot or flag changes, so the step goes on
  // waiting and can be tried again or cancelled.
  if (complete) {
    if (!copy->revealed_frame) return std::unexpected(kHandoffNotRevealedText);
    // Looked up afresh because the user may have moved the window; place_window needs where it is
    // now.
    auto entry = find_handoff_window(services, copy->window_id, copy->owner_pid);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!entry->bounds) return std::unexpected(kHandoffWindowNoBoundsText);
    if (auto placed = services.place_window(copy->owner_pid, *entry->bounds, copy->original); !placed) {
      return std::unexpected(std::move(placed.error()));
    }
    if (auto reached = wait_for_window_placement(services, copy->window_id, copy->owner_pid, copy->original);
        !reached) {
      return std::unexpected(std::move(reached.error()));
    }
  }

  // The lock was free since the copy: only the same request, still waiting, is finished here; a
  // finish that lost the race leaves the winner's phase and the flag alone.
  const bool finished = record.with([&](std::optional<HandoffRequest>& slot) {
    if (!slot || slot->request_id != request_id || (slot->phase != "requested" && slot->phase != "user")) {
      return false;
    }
    slot->phase = complete ? "completed" : "cancelled";
    // Set for a cancelled step too.
    slot->completed_at_unix_ms = services.now_unix_ms();
    return true;
  });
  if (!finished) return std::unexpected(kHandoffStaleText);
  // Until this point the raised flag keeps new requests from replacing the record.
  active.store(false);

  services.place_preview(false);
  if (!services.agent_activity_active()) services.hide_idle_preview();
  return handoff_request_json(record);
}

}  // namespace fw::external_action
