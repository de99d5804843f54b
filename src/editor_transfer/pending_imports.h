// The confirmed hand-over of one event to one editor window: the pending-import registry, the wait
// `await_editor_confirmation` (register, emit at once and every 500 ms, wait for the page's answer,
// the window's end or 90 s, clean up) and the page's answer `complete_editor_import`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor_transfer {

inline constexpr std::chrono::milliseconds kConfirmationTick{500};
inline constexpr std::chrono::milliseconds kConfirmationDeadline{90000};

inline constexpr std::string_view kEditorClosedBeforeConfirming = "The editor closed before confirming the import";
inline constexpr std::string_view kNotConfirmed =
    "The editor has not confirmed the import. Check its timeline before trying again.";
inline constexpr std::string_view kDestinationEditorClosed = "The destination editor closed";
inline constexpr std::string_view kForeignImportResponse = "Import response does not belong to this editor";

using ConfirmationDone = std::function<void(std::expected<void, std::string>)>;

// One outcome of a wait, decided once: the first of the page's answer (none: success), a dropped
// entry, the window's end, the deadline or a failed emission.
class ConfirmationWait;

// PENDING_EDITOR_IMPORTS: requestId → the wait that owns it. Every member is a short critical
// section under one mutex; any thread. The application makes one for the process.
class PendingImports {
 public:
  // Registers `wait` under `request_id` with its own token; an entry already there is replaced
  // and its wait ends as if the editor had closed.
  std::uint64_t insert(const std::string& request_id, const std::string& target_label,
                       std::shared_ptr<ConfirmationWait> wait);
  // Removes the entry of `request_id` only while it is still the one registered with `token`.
  void remove_own(const std::string& request_id, std::uint64_t token);
  // The page's answer from window `caller`: refused unless the entry exists and targets `caller`;
  // otherwise the entry goes and its wait ends with `error` (none: success).
  std::expected<void, std::string> complete(std::string_view caller, const std::string& request_id,
                                            std::optional<std::string> error);
  bool contains(const std::string& request_id) const;

 private:
  struct Entry {
    std::string target_label;
    std::uint64_t token = 0;
    std::shared_ptr<ConfirmationWait> wait;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mutex_
  std::uint64_t next_token_ = 1;                       // guarded by mutex_
};

// Sends `event` with `payload` to window `target_label` at once and again every 500 ms on the task
// pool's timers until its page answers through `complete_editor_import`, the window is gone, the
// emission fails or 90 s pass. `done` runs exactly once, on a task-pool thread, after the entry of
// this wait has left the registry. Holds no thread while waiting.
void await_editor_confirmation(editor::EditorSystem& editors, PendingImports& pending, std::string target_label,
                               std::string request_id, std::string event, json::Value payload,
                               ConfirmationDone done);

}  // namespace fw::editor_transfer
