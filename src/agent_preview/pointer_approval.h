// The agent's request to use the real mouse, which the user answers in the agent preview: one
// process-wide optional record behind its own mutex, held only to test, copy or change it. A
// "requested" record older than 180 s no longer counts as pending and reads as "expired" (the
// snapshot stores that change). Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "agent_preview/preview_state.h"
#include "common/json.h"

namespace fw::agent_preview {

inline constexpr std::size_t kApprovalReasonMax = 600;  // Unicode scalar values
inline constexpr const char* kApprovalReasonRefusal = "Describe why the mouse is needed in 1–600 characters";
inline constexpr const char* kApprovalAlreadyWaiting = "A mouse request is already waiting for the user";
inline constexpr const char* kApprovalNoneText = "No mouse request is waiting";
inline constexpr const char* kApprovalStaleText = "This mouse request is no longer waiting";

// The reason trimmed of Unicode white space, or the refusal when it is empty or longer than 600.
std::expected<std::string, std::string> approval_reason(std::string_view message);

// Stores {request_id, reason, "requested", now}, replacing any record that is not pending. A
// pending request is refused with kApprovalAlreadyWaiting; the test and the store share one lock
// holding, so of two racing requests exactly one is stored.
std::expected<void, std::string> record_pointer_approval_request(std::string request_id, std::string reason,
                                                                 SteadyTime now = std::chrono::steady_clock::now());
// Removes the record when it is still the request `request_id`.
void withdraw_pointer_approval_request(std::string_view request_id);
// Removes any record.
void clear_pointer_approval();

// The user's answer to the request `request_id`: {"requestId", "phase"} with the phase "approved"
// or "declined". Only a stored "requested" record of that id changes; its age is not examined here.
std::expected<json::Value, std::string> resolve_pointer_approval(std::string_view request_id, bool approve);

// A "requested" record at most 180 s old exists.
bool pointer_approval_pending(SteadyTime now = std::chrono::steady_clock::now());
// {"phase": "idle"} without a record, else {"message", "phase", "requestId"}; a "requested"
// record older than 180 s is first marked "expired".
json::Value pointer_approval_status(SteadyTime now = std::chrono::steady_clock::now());

}  // namespace fw::agent_preview
