/*
 * Carries a timeline selection from the editor it was dragged out of to the editor under the drop
 * point. The request is checked on the caller's thread, the search runs on the main thread,
 * focusing is started from the task pool, the geometry is read on the main thread, and the wait
 * for the target's confirmation starts from the pool again. One shared answer object travels
 * through these steps, and the step that fails or finishes answers through it. The receiving
 * page's own answer comes in separately and is matched to the waiting drop by window label and
 * request id.
 */
#include "editor_transfer/timeline_drop.h"

#include <memory>
#include <utility>

#include "editor/bench_sync.h"
#include "editor_transfer/editor_under_point.h"
#include "shell/editor_labels.h"

namespace fw::editor_transfer {
namespace {

using Search = std::expected<std::optional<EditorHit>, std::string>;

// The command's one answer, shared by the steps. When the last step lets go of it unanswered (the
// main loop dropped a posted step), the answer is "channel closed".
class DropAnswer {
 public:
  explicit DropAnswer(DropDone done) : done_(std::move(done)) {}
  // Not copyable, because two copies would each hold the callback and could each answer; the steps
  // share one object through a shared_ptr instead.
  DropAnswer(const DropAnswer&) = delete;
  DropAnswer& operator=(const DropAnswer&) = delete;
  ~DropAnswer() {
    if (done_) done_(std::unexpected(std::string("channel closed")));
  }
  void operator()(std::expected<bool, std::string> answer) {
    // The callback is taken out before it is called, so a second answer and the destructor both
    // find it empty and do nothing.
    if (auto done = std::exchange(done_, nullptr)) done(std::move(answer));
  }

 private:
  DropDone done_;
};

// Steps after the search: the target is brought forward, looked up again, the drop point turned
// into its content coordinates, and the selection handed over.
void hand_over(TransferSystem& system, EditorHit hit, std::string request_id, json::Value transfer,
               std::shared_ptr<DropAnswer> done) {
  editor::EditorSystem& editors = system.editors;
  // A separate copy, since `hit` is moved into the callback within the same call and the arguments
  // have no fixed order of evaluation.
  auto label = hit.target_label;
  editor::focus_or_resume_editor(
      editors, editors.background.focus, label,
      [&system, hit = std::move(hit), request_id = std::move(request_id), transfer = std::move(transfer),
       done](std::expected<void, std::string> focused) mutable {
        if (!focused) return (*done)(std::unexpected(focused.error()));
        // Focusing may have taken a while, so the target can have closed since the search found
        // it.
        if (!system.editors.shell.is_web_view_open(hit.target_label))
          return (*done)(std::unexpected(std::string(kDestinationEditorClosed)));
        // The geometry is read on the main thread, like the search.
        system.editors.shell.run_on_main([&system, hit, request_id, transfer = std::move(transfer), done]() mutable {
          // Worked out only after focusing, because a parked target has been replaced by its
          // resumed window by now.
          auto point = to_content_point(system.windows, hit.target_label, hit.x, hit.y);
          if (!point) return (*done)(std::unexpected(point.error()));
          // The request id travels with the selection so that the page can send it back; it is
          // also the key of the pending entry.
          json::Value payload{{"requestId", request_id},
                              {"transfer", std::move(transfer)},
                              {"x", std::move(point->first)},
                              {"y", std::move(point->second)}};
          system.editors.shell.spawn([&system, hit, request_id, payload = std::move(payload), done]() mutable {
            await_editor_confirmation(system.editors, system.pending, hit.target_label, request_id,
                                      std::string(kReceiveSelectionEvent), std::move(payload),
                                      [done](std::expected<void, std::string> confirmed) {
                                        // The test is on the result, not its text, so an empty
                                        // error text still counts as a failure.
                                        if (!confirmed) (*done)(std::unexpected(confirmed.error()));
                                        else (*done)(true);
                                      });
          });
        });
      });
}

}  // namespace

void drop_timeline_selection(TransferSystem& system, std::string caller, double client_x, double client_y,
                             json::Value transfer, DropDone done) {
  // The caller must carry an editor label and the selection must name that same window. The checks
  // run from left to right: the value has to be an object before it is searched for a key, and the
  // field a string before it is read as one.
  const bool owned = shell::parse_label_number_suffix(caller, shell::kEditorLabelPrefix).has_value() &&
                     transfer.is_object() && transfer.contains("sourceWindow") &&
                     transfer["sourceWindow"].is_string() && transfer["sourceWindow"].get<std::string>() == caller;
  if (!owned) return done(std::unexpected(std::string("Timeline selection does not belong to this editor")));
  // Only the type matters here: an empty string passes as an id, while the number 7 is refused.
  if (!transfer.contains("id") || !transfer["id"].is_string())
    return done(std::unexpected(std::string("Timeline selection has no identity")));
  std::string request_id = transfer["id"].get<std::string>();

  // `done` is empty from here on, so every later step has to answer through `shared_done`.
  auto shared_done = std::make_shared<DropAnswer>(std::move(done));
  system.editors.shell.run_on_main([&system, caller = std::move(caller), client_x, client_y,
                                    request_id = std::move(request_id), transfer = std::move(transfer),
                                    shared_done]() mutable {
    Search found = find_editor_under_point(system.editors, system.windows, caller, client_x, client_y);
    // Back on the task pool for the rest: focusing waits on its timers.
    system.editors.shell.spawn([&system, found = std::move(found), request_id = std::move(request_id),
                                transfer = std::move(transfer), shared_done]() mutable {
      // The search has three outcomes: an error, no editor under the point (answered as false, not
      // as an error), or a hit to hand over.
      if (!found) return (*shared_done)(std::unexpected(found.error()));
      if (!*found) return (*shared_done)(false);
      hand_over(system, std::move(**found), std::move(request_id), std::move(transfer), shared_done);
    });
  });
}

std::expected<void, std::string> complete_editor_import(TransferSystem& system, std::string_view caller,
                                                        const std::string& request_id,
                                                        std::optional<std::string> error) {
  return system.pending.complete(caller, request_id, std::move(error));
}

}  // namespace fw::editor_transfer
