#include "audio/audio_commands.h"

#include <exception>
#include <memory>

#include "audio/f32_json.h"
#include "audio/voice_commands.h"
#include "audio/wav_peaks.h"

namespace fw::audio {

using fw::shell::Answer;
using fw::shell::Call;
using fw::shell::Reply;
using fw::shell::Responder;

void register_commands(fw::shell::Router& router) {
  // Async: the router runs this on the task pool; the file work goes to the blocking pool and
  // answers from there.
  (void)router.register_responding_handler("extract_wav_peaks", [](Call call, Responder responder) {
    WavPeaksRequest request{call.args.get<std::string>("filePath"), call.args.get<double>("startTimeS"),
                            call.args.get<double>("durationS"), call.args.get<std::uint32_t>("peaksPerSecond")};
    auto shared = std::make_shared<Responder>(std::move(responder));
    call.runtime->spawn_blocking([request = std::move(request), shared] {
      Answer answer;
      try {
        auto peaks = read_wav_peaks(request);
        answer = peaks ? Answer(Reply(f32_list_to_value(*peaks))) : std::unexpected(peaks.error());
      } catch (const std::exception& error) {
        answer = std::unexpected(std::string("join: ") + error.what());
      } catch (...) {
        answer = std::unexpected(std::string("join: unknown failure"));
      }
      shared->respond(std::move(answer));
    });
  });
  // Decoding and voice clean-up.
  register_voice_commands(router);
}

}  // namespace fw::audio
