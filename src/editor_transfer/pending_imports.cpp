#include "editor_transfer/pending_imports.h"

#include <atomic>

namespace fw::editor_transfer {

class ConfirmationWait {
 public:
  explicit ConfirmationWait(ConfirmationDone done) : done_(std::move(done)) {}

  // Settles the outcome; false when it was settled before.
  bool settle(std::expected<void, std::string> outcome) {
    std::lock_guard lock(mutex_);
    if (outcome_) return false;
    outcome_ = std::move(outcome);
    return true;
  }
  bool settled() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }
  // Called once by the one that settled it, after the clean-up.
  void finish() {
    std::expected<void, std::string> outcome;
    ConfirmationDone done;
    {
      std::lock_guard lock(mutex_);
      outcome = *outcome_;
      done = std::move(done_);
    }
    if (done) done(std::move(outcome));
  }

  std::function<void()> on_settled;  // the clean-up and finish, set before the wait is registered

 private:
  std::mutex mutex_;
  std::optional<std::expected<void, std::string>> outcome_;  // guarded by mutex_
  ConfirmationDone done_;                                     // guarded by mutex_
};

namespace {

void settle(const std::shared_ptr<ConfirmationWait>& wait, std::expected<void, std::string> outcome) {
  if (wait->settle(std::move(outcome)) && wait->on_settled) wait->on_settled();
}

}  // namespace

std::uint64_t PendingImports::insert(const std::string& request_id, const std::string& target_label,
                                     std::shared_ptr<ConfirmationWait> wait) {
  std::shared_ptr<ConfirmationWait> replaced;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    token = next_token_++;
    auto& entry = entries_[request_id];
    replaced = std::move(entry.wait);
    entry = Entry{target_label, token, std::move(wait)};
  }
  if (replaced) settle(replaced, std::unexpected(std::string(kEditorClosedBeforeConfirming)));
  return token;
}

void PendingImports::remove_own(const std::string& request_id, std::uint64_t token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(request_id);
  if (it != entries_.end() && it->second.token == token) entries_.erase(it);
}

std::expected<void, std::string> PendingImports::complete(std::string_view caller, const std::string& request_id,
                                                          std::optional<std::string> error) {
  std::shared_ptr<ConfirmationWait> wait;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(request_id);
    if (it == entries_.end() || it->second.target_label != caller)
      return std::unexpected(std::string(kForeignImportResponse));
    wait = std::move(it->second.wait);
    entries_.erase(it);
  }
  if (error) settle(wait, std::unexpected(std::move(*error)));
  else settle(wait, {});
  return {};
}

bool PendingImports::contains(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(request_id);
}

namespace {

// One tick: the window must still be there, then the event goes to it alone; the next tick follows
// 500 ms later while the wait is open.
void tick(editor::EditorSystem& editors, std::shared_ptr<ConfirmationWait> wait, std::shared_ptr<const std::string> target,
          std::shared_ptr<const std::string> event, std::shared_ptr<const json::Value> payload) {
  if (wait->settled()) return;
  if (!editors.shell.is_web_view_open(*target)) {
    settle(wait, std::unexpected(std::string(kDestinationEditorClosed)));
    return;
  }
  if (auto sent = editors.shell.emit_to_window(*target, *event, *payload); !sent) {
    settle(wait, std::unexpected(sent.error()));
    return;
  }
  editors.shell.run_after(kConfirmationTick, [&editors, wait, target, event, payload] {
    tick(editors, wait, target, event, payload);
  });
}

}  // namespace

void await_editor_confirmation(editor::EditorSystem& editors, PendingImports& pending, std::string target_label,
                               std::string request_id, std::string event, json::Value payload,
                               ConfirmationDone done) {
  auto wait = std::make_shared<ConfirmationWait>(std::move(done));
  auto token = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The clean-up drops only this wait's own entry: a later wait under the same requestId keeps its.
  wait->on_settled = [&editors, &pending, request_id, token, weak = std::weak_ptr<ConfirmationWait>(wait)] {
    pending.remove_own(request_id, token->load());
    if (auto self = weak.lock()) {
      // The answer leaves on the task pool, never inside the caller of complete_editor_import.
      editors.shell.spawn([self] { self->finish(); });
    }
  };
  token->store(pending.insert(request_id, target_label, wait));
  editors.shell.run_after(kConfirmationDeadline, [wait] {
    settle(wait, std::unexpected(std::string(kNotConfirmed)));
  });
  editors.shell.spawn([&editors, wait, target = std::make_shared<const std::string>(std::move(target_label)),
                       event = std::make_shared<const std::string>(std::move(event)),
                       payload = std::make_shared<const json::Value>(std::move(payload))] {
    tick(editors, wait, target, event, payload);
  });
}

}  // namespace fw::editor_transfer
