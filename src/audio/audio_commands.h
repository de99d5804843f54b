// The interface commands of the audio-files module: `extract_wav_peaks`.
#pragma once

#include "shell/router.h"

namespace fw::audio {

// Registers the handlers with the router; start-up, any thread.
void register_commands(fw::shell::Router& router);

}  // namespace fw::audio
