/*
 * Connects the router's editor commands to the functions that do the work. Each handler takes its
 * arguments out of the call, runs one editor operation on the shared system and turns the outcome
 * into a reply or an error text. Plain handlers answer by returning; responding handlers are used
 * where the outcome arrives through a callback, and keep the responder until then. The small
 * helpers above the table hold the conversions that several commands share.
 */
#include "editor/editor_commands.h"

#include <memory>

#include "diagnostics/native_log.h"
#include "editor/bench_sync.h"
#include "editor/editor_close.h"
#include "editor/editor_open.h"
#include "editor/editor_parking.h"
#include "editor/editor_resume.h"
#include "editor/parking_diagnostics.h"
#include "editor/editor_teardown_handshake.h"

namespace fw::editor {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;
using shell::Responder;

// On success the label becomes a JSON string; on failure the error text is passed on unchanged.
Answer label_or_error(ParkAnswer answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Reply(json::Value(std::move(*answer)));
}

// For operations with nothing to report: success is answered with null.
Answer from(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return shell::answer_null();
}

// A failed registration is only logged, so the commands after it are still registered.
void must(std::expected<void, std::string> registered) {
  if (!registered) write_log_line(kCoreLogSource, "error", std::nullopt, registered.error());
}

}  // namespace

void register_commands(shell::Router& router, EditorSystem& system) {
  // The handlers copy this pointer and run long after this function has returned, so it must point
  // at the system itself and not at anything local.
  EditorSystem* s = &system;
  must(router.register_handler("consume_editor_payload", [s](Call& call) -> Answer {
    const auto& editor_id = call.args.get<std::string>("editorId");
    withdraw_bench_ready_mark(s->registries, editor_id);
    return Reply(consume_editor_payload(s->registries.payloads, editor_id, s->shell.app_settings_file()));
  }));
  must(router.register_responding_handler("focus_editor_window", [s](Call call, Responder responder) {
    // The spawned task and the callback inside it both need the responder, so they share one.
    auto answer = std::make_shared<Responder>(std::move(responder));
    // The label is read here, while the call still exists; the task may run after this handler has
    // returned.
    s->shell.spawn([s, label = call.args.get<std::string>("windowLabel"), answer] {
      focus_or_resume_editor(*s, s->background.focus, label, [answer](std::expected<void, std::string> focused) {
        answer->respond(focused ? shell::answer_null() : Answer(std::unexpected(focused.error())));
      });
    });
  }));
  // Answered when the open ends: the command's task returns at once, and a waiting open holds no
  // thread of the pool.
  must(router.register_responding_handler("open_editor_window", [s](Call call, Responder responder) {
    auto title = call.args.get_optional<std::string>("title");
    // OpenDone is a std::function, which needs a callable that can be copied. A shared pointer to
    // the responder meets that whether or not the responder can be copied itself.
    open_editor_from_payload(*s, call.args.get<json::Value>("payload"), std::move(title),
                             [responder = std::make_shared<Responder>(std::move(responder))](Opened opened) {
                               if (opened) responder->respond(Reply(json::Value(std::move(*opened))));
                               else responder->respond(std::unexpected(std::move(opened.error())));
                             });
  }));
  // This count and the list below can differ: the count includes background editors and leaves out
  // parked shells, while the list does the reverse.
  must(router.register_handler("count_live_editor_windows",
                               [s](Call&) -> Answer { return Reply(json::Value(count_live_editor_windows(*s))); }));
  must(router.register_handler("list_open_editors", [s](Call&) -> Answer { return Reply(list_editor_targets(*s)); }));
  // The commands below that change a window's teardown, parking or resume state want a token
  // beside the label, so a label alone is not enough for them.
  must(router.register_handler("get_editor_teardown_token", [s](Call& call) -> Answer {
    auto token = get_editor_teardown_token(*s, call.args.get<std::string>("windowLabel"));
    if (!token) return std::unexpected(token.error());
    return Reply(json::Value(std::move(*token)));
  }));
  must(router.register_handler("mark_editor_teardown_ready", [s](Call& call) -> Answer {
    return from(mark_editor_teardown_ready(*s, call.args.get<std::string>("windowLabel"),
                                           call.args.get<std::string>("token")));
  }));
  // Null here means that the close request was accepted. The window can still be open, since its
  // teardown handshake comes first.
  must(router.register_handler("close_editor_window", [s](Call& call) -> Answer {
    return from(close_editor(*s, call.args.get<std::string>("windowLabel")));
  }));
  must(router.register_handler("prepare_editor_window_park", [s](Call& call) -> Answer {
    // Shares its answer form with park_editor_window: the label on success, the error text
    // otherwise.
    return label_or_error(prepare_editor_window_park(*s, call.args.get<std::string>("windowLabel"),
                                                     call.args.get<std::string>("token")));
  }));
  // Answered after the release wait, which holds no thread of the pool.
  must(router.register_responding_handler("park_editor_window", [s](Call call, Responder responder) {
    park_editor_window(*s, call.args.get<std::string>("windowLabel"), call.args.get<std::string>("token"),
                       [responder = std::make_shared<Responder>(std::move(responder))](ParkAnswer answer) {
                         responder->respond(label_or_error(std::move(answer)));
                       });
  }));
  must(router.register_handler("complete_editor_window_resume", [s](Call& call) -> Answer {
    auto answer = complete_editor_window_resume(*s, call.args.get<std::string>("windowLabel"),
                                                call.args.get<std::string>("token"));
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The answer of a resume goes into the reply as it is, unlike the label texts, which are
    // wrapped in a JSON value first.
    return Reply(std::move(*answer));
  }));
  must(router.register_handler("get_editor_parking_diagnostics",
                               [s](Call&) -> Answer { return Reply(editor_parking_diagnostics(*s)); }));
  must(router.register_handler("cancel_editor_teardown", [s](Call& call) -> Answer {
    return from(cancel_editor_teardown(*s, call.args.get<std::string>("windowLabel"),
                                       call.args.get<std::string>("token")));
  }));
}

}  // namespace fw::editor
