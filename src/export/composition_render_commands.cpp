/*
 * Binds the render's five command names to handlers that read their arguments from the call and
 * leave the work to a job on the blocking pool. A job's result goes back through the responder: a
 * path as JSON text, a frame push as a null or its error. The two raw pushes share one handler
 * maker and differ in pixel order.
 */
#include "export/composition_render_commands.h"

#include <memory>

#include "common/paths.h"
#include "common/time.h"
#include "export/command_answers.h"

namespace fw::exports {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;
using shell::Responder;

Answer text_or(const std::expected<std::string, std::string>& path) {
  if (!path) return std::unexpected(path.error());
  return Reply(json::Value(*path));
}

shell::RespondingHandler raw_frame(PixelOrder order) {
  return [order](Call call, Responder responder) {
    // The job shares ownership of the call, so the body's bytes outlive this handler and are read
    // in place.
    auto body = std::make_shared<Call>(std::move(call));
    answer_from_blocking_pool(*body, std::move(responder), [body, order]() -> Answer {
      const auto* bytes = std::get_if<shell::Bytes>(&body->body);
      if (!bytes) return shell::answer_error("Request body must be raw binary data");
      return null_or(add_composition_frame_raw(*bytes, order));
    });
  };
}

}  // namespace

std::expected<void, std::string> register_composition_render_commands(shell::Router& router,
                                                                      CompositionEncoderLaunch launch) {
  const std::pair<const char*, shell::RespondingHandler> responding[] = {
      {"start_composition_render",
       [launch](Call call, Responder responder) {
         auto options = call.args.get<StartCompositionRenderOptions>("options");
         // Waits for the new writer's creation.
         answer_from_blocking_pool(call, std::move(responder), [options = std::move(options), launch] {
           // The folder and the clock are read when the job runs, not when the command arrives.
           return text_or(start_composition_render(options, paths::downloads_dir(),
                                                   static_cast<std::int64_t>(time::now_unix_ms()), launch));
         });
       }},
      {"add_composition_frame",
       [](Call call, Responder responder) {
         auto pixels = call.args.get<shell::Bytes>("frameData");
         const auto stamp = call.args.get<std::int64_t>("timestampMs");
         // `mutable` lets the job move the pixels on instead of copying the frame again.
         answer_from_blocking_pool(call, std::move(responder), [pixels = std::move(pixels), stamp]() mutable {
           return null_or(add_composition_frame(std::move(pixels), stamp, PixelOrder::Bgra, false));
         });
       }},
      {"add_composition_frame_raw", raw_frame(PixelOrder::Bgra)},
      {"add_composition_frame_raw_rgba", raw_frame(PixelOrder::Rgba)},
      {"finish_composition_render",
       [](Call call, Responder responder) {
         answer_from_blocking_pool(call, std::move(responder), [] { return text_or(finish_composition_render()); });
       }},
  };
  // Stops at the first refused name; names registered before it stay registered.
  for (const auto& [name, handler] : responding) {
    if (auto registered = router.register_responding_handler(name, handler); !registered) return registered;
  }
  return {};
}

}  // namespace fw::exports
