/*
 * Binds the export state's functions to command names on the router. A handler takes its arguments
 * from the call, passes them to an export function and answers null or a JSON record; the state
 * itself lives behind those functions, not here. The host moves into one shared constant object
 * that the cancel handler and the video export commands hold, so it stays alive after registration
 * returns. Registration runs in sequence and ends at the first refusal, whose error goes back to
 * the caller; names registered before it stay registered.
 */
#include "export/export_commands.h"

#include <memory>

#include "common/console_lines.h"
#include "export/composition_render_commands.h"
#include "export/render_audio_commands.h"
#include "export/render_cancel.h"
#include "export/render_metrics.h"
#include "export/render_params.h"
#include "export/render_progress.h"
#include "export/screen_lock.h"
#include "export/still_export_commands.h"
#include "export/video_export_commands.h"
#include "export/video_export_options.h"
#include "export_helpers.h"

namespace fw::exports {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;

// Fixes the result type as Answer, so a conditional with a null branch and a lambda without a
// declared return type both yield what the router takes.
Answer ordered(json::OrderedValue value) { return Reply(std::move(value)); }

// Builds the record apart from the stored one: a read that fails leaves this function before
// `set_render_params` runs, so the previous record stays. The order of the reads decides which of
// several bad arguments the error names.
RenderParams params_from(const shell::Arguments& args) {
  RenderParams p;
  p.overlays_json = args.get<std::string>("overlaysJson");
  p.background_color = args.get<std::string>("backgroundColor");
  p.background_image = args.get<std::string>("backgroundImage");
  p.source_width = args.get<std::uint32_t>("sourceWidth");
  p.source_height = args.get<std::uint32_t>("sourceHeight");
  p.mockup3d_json = args.get_optional<std::string>("mockup3dJson");
  p.cursor_data_json = args.get_optional<std::string>("cursorDataJson");
  p.cursor_settings_json = args.get_optional<std::string>("cursorSettingsJson");
  p.canvas_padding = args.get_optional<std::int32_t>("canvasPadding");
  p.editor_settings_json = args.get_optional<std::string>("editorSettingsJson");
  p.source_areas_json = args.get_optional<std::string>("sourceAreasJson");
  p.bundle_path = args.get_optional<std::string>("bundlePath");
  return p;
}

}  // namespace

std::expected<void, std::string> register_commands(shell::Router& router, ExportHost host) {
  // Renders pause while the session is locked; the native library answers from logind or the
  // screensaver.
  set_render_session_locked_query(&framewell_render_session_locked);
  // Copies of a handler share this one host through the pointer; `host` itself is moved from and
  // must not be used below this line.
  auto shared_host = std::make_shared<const ExportHost>(std::move(host));
  router.register_record<StartCompositionRenderOptions>("StartCompositionRenderOptions",
                                                        &StartCompositionRenderOptions::read_json);
  const std::pair<const char*, shell::Handler> handlers[] = {
      // Render parameters (sync, main thread).
      {"set_render_params",
       [](Call& call) {
         set_render_params(params_from(call.args));
         return shell::answer_null();
       }},
      {"get_render_params",
       [](Call&) -> Answer {
         // One reading serves both the test and the answer, so a clear that comes between them
         // cannot empty the record being written.
         const auto params = render_params();
         return params ? ordered(render_params_json(*params)) : shell::answer_null();
       }},
      {"clear_render_params",
       [](Call&) {
         clear_render_params();
         say("[render] cleared render params\n");
         return shell::answer_null();
       }},
      // Metrics and the page's performance report (sync).
      {"get_last_native_render_metrics",
       [](Call&) -> Answer {
         const auto metrics = last_native_render_metrics();
         return metrics ? ordered(native_render_metrics_json(*metrics)) : shell::answer_null();
       }},
      {"record_render_perf_report",
       [](Call& call) {
         // Any JSON value is taken as the report, null included, and a null is kept as a value;
         // the getter's answer looks the same for a kept null and for no report.
         record_render_perf_report(call.args.get<json::Value>("report"));
         return shell::answer_null();
       }},
      {"get_last_render_perf_report",
       [](Call&) -> Answer { return Reply(last_render_perf_report().value_or(json::Value(nullptr))); }},
      // Progress and page signals (async, task pool).
      {"get_browser_render_progress", [](Call&) { return ordered(get_browser_render_progress()); }},
      {"signal_render_ready",
       [](Call& call) {
         signal_render_ready(call.args.get<std::uint32_t>("frame"), call.args.get<std::uint64_t>("session"),
                             call.args.get_optional<std::uint32_t>("workerId"),
                             call.args.get_optional<std::string>("error"));
         return shell::answer_null();
       }},
      {"signal_render_audio_complete",
       [](Call& call) {
         signal_render_audio_complete(call.args.get<std::uint64_t>("session"));
         return shell::answer_null();
       }},
      {"cancel_browser_render",
       [shared_host](Call&) {
         cancel_browser_render(*shared_host);
         return shell::answer_null();
       }},
  };
  for (const auto& [name, handler] : handlers) {
    if (auto registered = router.register_handler(name, handler); !registered) return registered;
  }
  if (auto registered = register_composition_render_commands(router); !registered) return registered;
  // A host without render windows gets neither the still nor the video export commands, and that
  // is not an error: registration goes on to the render audio.
  if (shared_host->render_windows) {
    if (auto registered = register_still_export_commands(router, shared_host->render_windows); !registered)
      return registered;
    if (auto registered = register_video_export_commands(router, shared_host); !registered)
      return registered;
  }
  return register_render_audio_commands(router);
}

}  // namespace fw::exports
