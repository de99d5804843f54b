/*
 * Binds the export audio commands to the router: each handler takes typed arguments or a raw body
 * from the call, passes them to the export functions and turns the result into an answer.
 * Responding handlers own a responder, so a mux can be checked at once and answered later from the
 * blocking pool, while plain handlers return their answer directly. Registration stops at the
 * first failure and does not undo the entries made before it.
 */
#include "export/render_audio_commands.h"

#include <memory>
#include <vector>

#include "export/command_answers.h"
#include "export/composition_session.h"
#include "export/mux_source_input.h"
#include "export/raw_audio_block.h"
#include "export/render_audio_mux.h"
#include "export/render_audio_output.h"
#include "export/render_cancel.h"

namespace fw::exports {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;
using shell::Responder;

// Null when the body holds something other than bytes, so handlers test it first. The pointer
// refers into the call and is valid only as long as that is.
const shell::Bytes* raw_body(const Call& call) { return std::get_if<shell::Bytes>(&call.body); }

}  // namespace

std::expected<void, std::string> register_render_audio_commands(shell::Router& router) {
  // mux_render_audio_sources reads its `sources` argument as a vector of this record.
  router.register_record<WebCodecsAudioSourceMuxInput>("WebCodecsAudioSourceMuxInput",
                                                       &WebCodecsAudioSourceMuxInput::read_json);
  set_render_audio_discard([] { discard_render_audio_output(false, 0, true); });

  const std::pair<const char*, shell::RespondingHandler> responding[] = {
      {"begin_render_audio_output",
       [](Call call, Responder responder) {
         responder.respond(null_or(open_render_audio_wav(
             call.args.get<std::uint64_t>("session"), call.args.get<std::string>("videoPath"),
             call.args.get<std::uint32_t>("sampleRate"), call.args.get<std::uint32_t>("numChannels"))));
       }},
      {"append_render_audio_raw",
       [](Call call, Responder responder) {
         const shell::Bytes* body = raw_body(call);
         if (!body) return responder.respond(shell::answer_error("Request body must be raw binary data"));
         responder.respond(null_or(append_render_audio_block(*body)));
       }},
      {"mux_render_audio",
       [](Call call, Responder responder) {
         const auto session = call.args.get<std::uint64_t>("session");
         std::string video = call.args.get<std::string>("videoPath");
         auto wav = prepare_render_audio_mux(session, video);
         if (!wav) return responder.respond(shell::answer_error(wav.error()));
         // Success without a path means there is no audio to add, so null is answered at once and
         // the pool is not used.
         if (!*wav) return responder.respond(shell::answer_null());
         // The work owns copies of its strings, because the handler's locals are gone once it
         // returns.
         answer_from_blocking_pool(call, std::move(responder), [session, video, wav = **wav] {
           return null_or(mux_render_audio_into_video(session, video, wav));
         });
       }},
      {"mux_render_audio_sources",
       [](Call call, Responder responder) {
         const auto session = call.args.get<std::uint64_t>("session");
         std::string video = call.args.get<std::string>("videoPath");
         const auto duration = call.args.get<double>("durationSeconds");
         auto sources = call.args.get<std::vector<WebCodecsAudioSourceMuxInput>>("sources");
         // Checked before the pool takes over, so bad arguments are refused without starting a
         // mux. The sources are moved only afterwards, as the check still reads them.
         if (auto checked = check_source_audio_mix(session, video, sources, duration); !checked)
           return responder.respond(shell::answer_error(checked.error()));
         answer_from_blocking_pool(call, std::move(responder), [session, video, sources = std::move(sources)]() -> Answer {
           auto mixed = run_source_audio_mix(session, video, sources);
           if (!mixed) return std::unexpected(mixed.error());
           // Answers the video path, where mux_render_audio answers null on success.
           return Reply(json::Value(*mixed));
         });
       }},
  };
  for (const auto& [name, handler] : responding) {
    if (auto registered = router.register_responding_handler(name, handler); !registered) return registered;
  }

  const std::pair<const char*, shell::Handler> handlers[] = {
      {"add_composition_audio",
       [](Call& call) {
         const auto& numbers = call.args.get<std::vector<double>>("samples");
         // Narrows each JSON double to the nearest 32-bit float.
         std::vector<float> samples(numbers.begin(), numbers.end());
         return null_or(add_composition_audio_samples(std::move(samples), call.args.get<std::int64_t>("timestampMs")));
       }},
      {"add_composition_audio_raw",
       [](Call& call) {
         const shell::Bytes* body = raw_body(call);
         if (!body) return shell::answer_error("Request body must be raw binary data");
         auto block = read_raw_audio_block(*body);
         if (!block) return shell::answer_error(block.error());
         // Ends in the same call as the JSON variant. Moving the samples out leaves the separate
         // timestamp field intact, whichever argument is evaluated first.
         return null_or(add_composition_audio_samples(std::move(block->samples), block->timestamp_ms));
       }},
  };
  for (const auto& [name, handler] : handlers) {
    if (auto registered = router.register_handler(name, handler); !registered) return registered;
  }
  return {};
}

}  // namespace fw::exports
