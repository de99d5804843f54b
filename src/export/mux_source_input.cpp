/*
 * Turns a JSON value into the audio source record by binding each camelCase key to a struct
 * member.
 */
#include "export/mux_source_input.h"

namespace fw::exports {

json::Read<WebCodecsAudioSourceMuxInput> WebCodecsAudioSourceMuxInput::read_json(const json::Value& value) {
  using M = WebCodecsAudioSourceMuxInput;
  // Built once, on the first call, then shared. Four members are doubles, so a key paired with the
  // wrong one would still compile.
  static const auto reader = json::RecordReader<M>("WebCodecsAudioSourceMuxInput", json::UnknownKeys::Ignore)
                                 .required("audioPath", &M::audio_path)
                                 .required("outputStartSeconds", &M::output_start_seconds)
                                 .required("sourceStartSeconds", &M::source_start_seconds)
                                 .required("durationSeconds", &M::duration_seconds)
                                 .required("volume", &M::volume);
  return reader.read(value);
}

}  // namespace fw::exports
