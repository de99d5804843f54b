// The interface commands of export audio: the render audio WAV (`begin_render_audio_output`,
// `append_render_audio_raw`, `mux_render_audio`), the source mix (`mux_render_audio_sources`) and the
// composition render's audio intake (`add_composition_audio`, `add_composition_audio_raw`).
#pragma once

#include "shell/router.h"

namespace fw::exports {

// Registers the handlers, the `WebCodecsAudioSourceMuxInput` record and the cancel's discard of the
// render audio. The WAV steps answer on the main thread; the muxes run on the blocking pool, which
// answers. Start-up.
std::expected<void, std::string> register_render_audio_commands(shell::Router& router);

}  // namespace fw::exports
