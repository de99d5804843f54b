/*
 * Connects the still export to the command router and to the running process. Registration
 * declares the options record, then installs a handler that reads the options and passes the work
 * to the blocking pool. The pool job builds its own context, runs the export to its end and turns
 * the outcome into a path reply or an error text.
 */
#include "export/still_export_commands.h"

#include <cstdlib>
#include <ctime>

#include "export/command_answers.h"
#include "export/still_export.h"
#include "export_helpers.h"
#include "library/library_folders.h"

namespace fw::exports {
namespace {

StillExportContext process_context(RenderWindowHost* host) {
  StillExportContext context;
  context.host = host;
  context.image_library_folder = [] {
    return library::resolve_library_directory(library::LibraryDirectoryKind::ImageExport);
  };
  context.local_time = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // `localtime_r` fills the caller's own `tm`; plain `localtime` may share one static buffer
    // between threads.
    localtime_r(&now, &local);
    return local;
  };
  context.render_debug_value = []() -> std::optional<std::string> {
    const char* value = std::getenv("FRAMEWELL_RENDER_DEBUG");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  context.icc_profile_copy = &export_color_space_icc_profile;
  return context;
}

}  // namespace

std::expected<void, std::string> register_still_export_commands(shell::Router& router,
                                                                std::shared_ptr<RenderWindowHost> host) {
  router.register_record<StartBrowserSnapshotOptions>("StartBrowserSnapshotOptions",
                                                      &StartBrowserSnapshotOptions::read_json);
  return router.register_responding_handler(
      "start_browser_snapshot", [host](shell::Call call, shell::Responder responder) {
        auto options = call.args.get<StartBrowserSnapshotOptions>("options");
        // The job holds its own `shared_ptr` copy, which keeps the raw host pointer in the context
        // valid until the export returns.
        answer_from_blocking_pool(call, std::move(responder), [options = std::move(options), host]() -> shell::Answer {
          auto path = start_browser_snapshot(options, process_context(host.get()));
          if (!path) return std::unexpected(path.error());
          return shell::Reply(json::Value(*path));
        });
      });
}

}  // namespace fw::exports
