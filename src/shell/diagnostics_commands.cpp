/*
 * Registers the page commands that feed the crash watchdog and take in browser log entries. Each
 * handler reads its arguments from the call by key, passes them to a diagnostics function and
 * turns the outcome into an answer: null, a value or an error text. The handlers keep no state of
 * their own, so whatever must last between calls lives behind those functions.
 */
#include "shell/diagnostics_commands.h"

#include <utility>
#include <vector>

#include "common/time.h"
#include "diagnostics/browser_logs.h"
#include "diagnostics/crash_presentation.h"
#include "diagnostics/watchdog_state.h"

namespace fw::shell {

std::expected<void, std::string> register_diagnostics_commands(Router& router) {
  using diagnostics::BrowserLogInput;
  // Makes the element type known to the router, since record_browser_logs below asks for its
  // entries as a vector of this record.
  router.register_record<BrowserLogInput>("BrowserLogInput", &BrowserLogInput::read_json);
  const std::pair<const char*, Handler> handlers[] = {
      {"crash_watchdog_heartbeat",
       [](Call& call) -> Answer {
         // The clock is read here, so heartbeat times do not depend on the page. A missing url or
         // title is passed on as an empty optional.
         diagnostics::record_watchdog_heartbeat(call.args.get<std::string>("windowLabel"),
                                                call.args.get<std::string>("windowKind"),
                                                call.args.get_optional<std::string>("url"),
                                                call.args.get_optional<std::string>("title"), time::now_unix_ms());
         return answer_null();
       }},
      {"crash_watchdog_note_error",
       [](Call& call) -> Answer {
         diagnostics::note_watchdog_error(call.args.get<std::string>("windowLabel"),
                                          call.args.get<std::string>("reason"), time::now_unix_ms());
         return answer_null();
       }},
      {"crash_watchdog_unregister",
       [](Call& call) -> Answer {
         diagnostics::unregister_crash_watchdog(call.args.get<std::string>("windowLabel"));
         return answer_null();
       }},
      {"crash_watchdog_simulate_stall",
       [](Call& call) -> Answer {
         auto done = diagnostics::simulate_watchdog_stall(call.args.get<std::string>("windowLabel"), time::now_unix_ms());
         return done ? answer_null() : answer_error(std::move(done.error()));
       }},
      {"get_pending_crash_report",
       [](Call& call) -> Answer {
         return Reply(diagnostics::get_pending_crash_report(call.args.get<std::string>("reportWindowLabel")));
       }},
      {"record_browser_logs",
       [](Call& call) -> Answer {
         diagnostics::record_browser_logs(call.args.get<std::vector<BrowserLogInput>>("entries"));
         return answer_null();
       }},
  };
  for (auto& [name, handler] : handlers) {
    // The first refused registration ends the loop and its text goes to the caller; handlers
    // registered before it stay in place.
    if (auto done = router.register_handler(name, std::move(handler)); !done) return done;
  }
  return {};
}

}  // namespace fw::shell
