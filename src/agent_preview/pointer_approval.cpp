/*
 * Keeps one optional mouse request in a function-local static slot and moves it through its phases
 * under a single mutex. Recording fills the slot when no live request is there, resolving changes
 * the phase in place, and withdrawing or clearing empties the slot. No timer runs: age is worked
 * out from the time a caller passes in, so expiry shows only when someone asks.
 */
#include "agent_preview/pointer_approval.h"

#include <mutex>
#include <optional>

#include "common/utf8.h"

namespace fw::agent_preview {
namespace {

struct PointerApproval {
  std::string request_id;
  std::string message;
  std::string phase;  // "requested", "approved", "declined" or "expired"
  SteadyTime requested_at;
};

struct ApprovalSlot {
  std::mutex mutex;
  std::optional<PointerApproval> record;  // guarded by mutex
};
ApprovalSlot& approval_slot() {
  static ApprovalSlot slot;
  return slot;
}

// Expects the caller to hold the slot's mutex. An answered record is not pending, so a new request
// may replace it at once.
bool pending(const std::optional<PointerApproval>& record, SteadyTime now) {
  return record && record->phase == "requested" && within_request_lifetime(record->requested_at, now);
}

}  // namespace

std::expected<std::string, std::string> approval_reason(std::string_view message) {
  auto trimmed = utf8::trim_unicode_space(message);
  // The limit applies after trimming, so 600 letters with a blank on each side pass.
  if (trimmed.code_points == 0 || trimmed.code_points > kApprovalReasonMax) {
    return std::unexpected(std::string(kApprovalReasonRefusal));
  }
  return std::move(trimmed.text);
}

std::expected<void, std::string> record_pointer_approval_request(std::string request_id, std::string reason,
                                                                 SteadyTime now) {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  if (pending(slot.record, now)) return std::unexpected(std::string(kApprovalAlreadyWaiting));
  slot.record = PointerApproval{std::move(request_id), std::move(reason), "requested", now};
  return {};
}

void withdraw_pointer_approval_request(std::string_view request_id) {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  // The id test keeps a late withdrawal from removing a newer request that has taken the slot. The
  // phase is not looked at, so an answered record goes too.
  if (slot.record && slot.record->request_id == request_id) slot.record.reset();
}

void clear_pointer_approval() {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  slot.record.reset();
}

std::expected<json::Value, std::string> resolve_pointer_approval(std::string_view request_id, bool approve) {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.record) return std::unexpected(std::string(kApprovalNoneText));
  PointerApproval& record = *slot.record;
  // An answered record fails here, so a second answer cannot overwrite the first.
  if (record.request_id != request_id || record.phase != "requested") {
    return std::unexpected(std::string(kApprovalStaleText));
  }
  record.phase = approve ? "approved" : "declined";
  return json::Value{{"requestId", record.request_id}, {"phase", record.phase}};
}

bool pointer_approval_pending(SteadyTime now) {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  return pending(slot.record, now);
}

json::Value pointer_approval_status(SteadyTime now) {
  ApprovalSlot& slot = approval_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.record) return json::Value{{"phase", "idle"}};
  PointerApproval& record = *slot.record;
  // Storing the phase makes the expiry final: a later answer is refused, and a call with an
  // earlier time still reads "expired".
  if (record.phase == "requested" && !within_request_lifetime(record.requested_at, now)) record.phase = "expired";
  return json::Value{{"message", record.message}, {"phase", record.phase}, {"requestId", record.request_id}};
}

}  // namespace fw::agent_preview
