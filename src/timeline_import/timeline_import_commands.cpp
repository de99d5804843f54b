/*
 * Connects the router to the timeline import: arguments are read in the handler, the copying runs
 * as a blocking job, and the job answers with the map as a JSON object or with an error text.
 */
#include "timeline_import/timeline_import_commands.h"

#include <exception>
#include <memory>

#include "timeline_import/timeline_import.h"

namespace fw::timeline_import {

std::expected<void, std::string> register_commands(shell::Router& router) {
  return router.register_responding_handler(
      "copy_timeline_import_assets", [](shell::Call call, shell::Responder responder) {
        // The job can run after this handler has returned, so it shares ownership of the
        // responder.
        auto shared = std::make_shared<shell::Responder>(std::move(responder));
        auto bundle = call.args.get<std::string>("bundlePath");
        auto sources = call.args.get<std::vector<std::string>>("sourcePaths");
        // Both arguments were read above, so a badly typed one is answered without any job being
        // queued.
        call.runtime->spawn_blocking([shared, bundle = std::move(bundle), sources = std::move(sources)] {
          try {
            auto imported = copy_timeline_import_assets(bundle, sources);
            if (!imported) {
              shared->respond(shell::answer_error(imported.error()));
              return;
            }
            json::Value answer = json::Value::object();
            for (const auto& [source, copy] : *imported) answer[source] = copy;
            shared->respond(shell::Reply(std::move(answer)));
          } catch (const std::exception& error) {
            shared->respond(shell::answer_error(error.what()));
          }
        });
      });
}

}  // namespace fw::timeline_import
