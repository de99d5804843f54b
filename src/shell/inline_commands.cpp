/*
 * Implements the commands the router answers itself. Editor commands check the label, window and
 * token as each one needs, then hand the work to EditorWindows; the first failing check supplies
 * the error text. The exit command instead sends its own answer, because it has to act after
 * answering.
 */
#include "shell/inline_commands.h"

#include <fmt/format.h>

#include "diagnostics/crash_records.h"
#include "diagnostics/native_log.h"
#include "shell/cache_stats.h"
#include "shell/editor_labels.h"

namespace fw::shell {
namespace {

Answer value(json::Value v) { return Reply(std::move(v)); }

// Lets through labels such as "editor-7"; "main", "editor-07" and "parked-editor-7" are refused
// before the editor windows are asked anything.
std::expected<void, std::string> require_editor_label(std::string_view label) {
  if (parse_label_number_suffix(label, kEditorLabelPrefix)) return {};
  return std::unexpected(fmt::format("refusing non-editor window label '{}'", label));
}

std::expected<void, std::string> require_open(EditorWindows& editors, std::string_view label) {
  if (editors.is_open(label)) return {};
  return std::unexpected(fmt::format("editor window '{}' is not open", label));
}

Answer cache_stats(Call& call) {
  const CacheDirStats stats = sum_cache_dir_stats(bundle_cache_root(call.args.get<std::string>("bundle")));
  // Keys in byte order, which is also the answer's fixed order.
  return value(json::Value{{"file_count", stats.file_count}, {"total_bytes", stats.total_bytes}});
}

void exit_after_crash(Call call, Responder responder) {
  write_native_log_line("info", std::nullopt, "Exit requested from crash recovery window");
  // Without a readable record nothing is cleared, and the exit goes ahead all the same.
  if (auto pending = diagnostics::read_pending_crash_recovery()) {
    diagnostics::clear_pending_crash_recovery(pending->report_label);
  }
  responder.respond(answer_null());
  call.runtime->exit(0);  // after the answer, so the page sees null before the loop ends
}

Answer mark_bench_ready(EditorWindows& editors, Call& call) {
  const auto& label = call.args.get<std::string>("windowLabel");
  if (auto ok = require_editor_label(label); !ok) return std::unexpected(ok.error());
  // The window is checked before the token, so a closed editor is reported as not open and not as
  // a token problem.
  if (auto ok = require_open(editors, label); !ok) return std::unexpected(ok.error());
  auto token = editors.validate_editor_instance_token(label, call.args.get<std::string>("token"));
  if (!token) return std::unexpected(token.error());
  if (auto ok = editors.mark_bench_request_ready(label, *token); !ok) return std::unexpected(ok.error());
  return answer_null();
}

Answer background_capture_profile(EditorWindows& editors, Call& call) {
  // No label check of its own: a label that is not an editor's gets whatever error the check
  // returns.
  auto profile = editors.check_background_capture_profile(call.args.get<std::string>("windowLabel"));
  if (!profile) return std::unexpected(profile.error());
  return value(std::move(*profile));
}

Answer cancel_prepared_park(EditorWindows& editors, Call& call) {
  const auto& label = call.args.get<std::string>("windowLabel");
  if (auto ok = require_editor_label(label); !ok) return std::unexpected(ok.error());
  // Here the token comes before the open check, the reverse of mark_bench_ready. With no editor
  // open, "editor-1" is therefore answered with the token's error.
  auto token = editors.validate_editor_instance_token(label, call.args.get<std::string>("token"));
  if (!token) return std::unexpected(token.error());
  if (auto ok = require_open(editors, label); !ok) return std::unexpected(ok.error());
  if (auto ok = editors.withdraw_prepared_park(label, *token); !ok) return std::unexpected(ok.error());
  return answer_null();
}

// Logs a failed registration and carries on, so one refused command does not keep the others from
// being registered.
void must(std::expected<void, std::string> registered) {
  // A failure here is a programming fault in the table or a double registration at start-up.
  if (!registered) write_log_line(kCoreLogSource, "error", std::nullopt, registered.error());
}

}  // namespace

std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

// The editor handlers capture `editors` by reference and use it at each call, long after this
// function has returned.
void register_inline_commands(Router& router, EditorWindows& editors) {
  must(router.register_handler("get_arch", [](Call&) { return value(json::Value(build_architecture())); }));
  must(router.register_handler("cache_stats", cache_stats));
  // Registered as a responding handler because a returned answer could only be sent once the
  // handler had finished, which is after the exit request.
  must(router.register_responding_handler("exit_framewell_after_crash", exit_after_crash));
  must(router.register_handler("mark_editor_bench_request_ready",
                               [&editors](Call& call) { return mark_bench_ready(editors, call); }));
  must(router.register_handler("get_background_editor_capture_profile",
                               [&editors](Call& call) { return background_capture_profile(editors, call); }));
  must(router.register_handler("cancel_prepared_editor_window_park",
                               [&editors](Call& call) { return cancel_prepared_park(editors, call); }));
}

}  // namespace fw::shell
