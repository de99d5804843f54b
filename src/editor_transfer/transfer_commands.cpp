/*
 * Connects the page commands of the timeline transfer and the recording destination to the
 * functions that do the work. Each handler reads its arguments, calls one function and turns the
 * result into a reply or an error text. Commands with an immediate result return it from the
 * handler; those that finish later keep the responder inside a callback and answer through that.
 * Where a function needs to know the calling window, the label comes from the call itself and not
 * from the page's arguments.
 */
#include "editor_transfer/transfer_commands.h"

#include <memory>

#include "editor_transfer/editor_under_point.h"
#include "editor_transfer/recording_destination.h"
#include "editor_transfer/timeline_drop.h"

namespace fw::editor_transfer {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;
using shell::Responder;

// Turns a responder into the callback that the recording destination functions expect: a label
// becomes a JSON string reply, an error is passed on as it is. The responder sits behind a
// shared_ptr, so copies of the callback all refer to the same one.
LabelDone label_answer(Responder responder) {
  return [responder = std::make_shared<Responder>(std::move(responder))](std::expected<std::string, std::string> label) {
    if (label) responder->respond(Reply(json::Value(std::move(*label))));
    else responder->respond(std::unexpected(std::move(label.error())));
  };
}

}  // namespace

// Stops at the first registration that fails and returns its error; the later commands are then
// not registered, and those already made are not taken back here.
std::expected<void, std::string> register_commands(shell::Router& router, TransferSystem& system) {
  // The handlers outlive this call, so each keeps its own copy of this pointer.
  TransferSystem* s = &system;
  auto registered = router.register_handler("preview_timeline_transfer", [s](Call& call) -> Answer {
    // Both coordinates may be missing and are then passed on as empty; the item count is read as a
    // required argument.
    auto sent = preview_timeline_transfer(s->editors, s->windows, call.window_label,
                                          call.args.get_optional<double>("clientX"),
                                          call.args.get_optional<double>("clientY"),
                                          call.args.get<std::uint64_t>("itemCount"));
    if (!sent) return std::unexpected(sent.error());
    return shell::answer_null();
  });
  if (!registered) return registered;
  registered = router.register_responding_handler("drop_timeline_selection", [s](Call call, Responder responder) {
    // DropDone is a std::function, which needs a copyable callable; the shared_ptr keeps the
    // lambda copyable whatever the responder itself allows.
    drop_timeline_selection(*s, call.window_label, call.args.get<double>("clientX"), call.args.get<double>("clientY"),
                            call.args.get<json::Value>("transfer"),
                            [responder = std::make_shared<Responder>(std::move(responder))](
                                std::expected<bool, std::string> dropped) {
                              // Tests whether there is a result, not its value: a drop over no
                              // editor reaches the page as the reply false, not as an error.
                              if (dropped) responder->respond(Reply(json::Value(*dropped)));
                              else responder->respond(std::unexpected(std::move(dropped.error())));
                            });
  });
  if (!registered) return registered;
  registered = router.register_handler("complete_editor_import", [s](Call& call) -> Answer {
    // A missing "error" reports success, while one that is present reports failure, even when
    // empty. The reply below only tells the receiving page whether its answer was accepted; the
    // editor that started the drop is answered through its own command.
    auto done = complete_editor_import(*s, call.window_label, call.args.get<std::string>("requestId"),
                                       call.args.get_optional<std::string>("error"));
    if (!done) return std::unexpected(done.error());
    return shell::answer_null();
  });
  if (!registered) return registered;
  registered = router.register_responding_handler("open_recording_destination", [s](Call call, Responder responder) {
    open_recording_destination(*s, call.args.get<json::Value>("payload"), call.args.get_optional<std::string>("title"),
                               label_answer(std::move(responder)));
  });
  if (!registered) return registered;
  registered = router.register_handler("recording_destination_details", [s](Call& call) -> Answer {
    // The page sends no arguments; the calling window's label alone selects the details.
    auto details = recording_destination_details(*s, call.window_label);
    if (!details) return std::unexpected(details.error());
    return Reply(std::move(*details));
  });
  if (!registered) return registered;
  // The last registration's result stands for the whole function, as every earlier failure has
  // already returned.
  return router.register_responding_handler("finish_recording_destination", [s](Call call, Responder responder) {
    finish_recording_destination(*s, call.window_label, call.args.get_optional<std::string>("targetLabel"),
                                 label_answer(std::move(responder)));
  });
}

}  // namespace fw::editor_transfer
