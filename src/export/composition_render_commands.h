// The interface commands of the composition render: `start_composition_render`, the three frame
// pushes and `finish_composition_render`. The pushes and the finish wait for the encoder thread on
// the blocking pool, which answers.
#pragma once

#include "export/composition_render.h"
#include "shell/router.h"

namespace fw::exports {

// Start-up. `launch` runs each session's encoder thread.
std::expected<void, std::string> register_composition_render_commands(
    shell::Router& router, CompositionEncoderLaunch launch = real_composition_encoder_launch());

}  // namespace fw::exports
