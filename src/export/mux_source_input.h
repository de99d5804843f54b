// `WebCodecsAudioSourceMuxInput`: one audio file mixed into a rendered video, as pages send it (an
// object with five camelCase keys, or the five values as an array in this order).
#pragma once

#include <string>

#include "common/record_reader.h"

namespace fw::exports {

struct WebCodecsAudioSourceMuxInput {
  std::string audio_path;
  double output_start_seconds = 0;  // where it begins on the rendered video
  double source_start_seconds = 0;  // offset inside the file
  double duration_seconds = 0;      // how much of the file to use
  double volume = 0;                // gain, 1 = unchanged

  // "missing field `<key>`" (keys in the order above; other keys are ignored), "invalid length <n>,
  // expected …" for arrays, the reader's invalid-type texts; null is refused for every key.
  static json::Read<WebCodecsAudioSourceMuxInput> read_json(const json::Value& value);
};

}  // namespace fw::exports
