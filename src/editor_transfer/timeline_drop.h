// `drop_timeline_selection`: a timeline selection dropped outside its editor goes to the editor
// under the drop point, which is brought forward and handed the selection through the confirmed
// hand-over; and `complete_editor_import`, the receiving page's answer.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor_transfer/transfer_system.h"

namespace fw::editor_transfer {

inline constexpr std::string_view kReceiveSelectionEvent = "editor-receive-timeline-selection";

using DropDone = std::function<void(std::expected<bool, std::string>)>;

// Task pool. `done` gets true once the target confirmed, false when no editor lies under the
// point, or the error text; exactly once, from a task-pool thread (or the caller's for a refusal).
void drop_timeline_selection(TransferSystem& system, std::string caller, double client_x, double client_y,
                             json::Value transfer, DropDone done);

// Main thread. `caller`: the answering window's label.
std::expected<void, std::string> complete_editor_import(TransferSystem& system, std::string_view caller,
                                                        const std::string& request_id,
                                                        std::optional<std::string> error);

}  // namespace fw::editor_transfer
