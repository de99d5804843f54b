// What one video export's render engine reads of the environment when it starts: the retries per
// frame, the frames a retry window replays, and the debug and devtools switches. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace fw::exports {

struct RenderEngineSettings {
  std::uint64_t retries = 3;  // FRAMEWELL_RENDER_FRAME_RETRIES; 0: no retry
  std::uint64_t rewind = 6;   // FRAMEWELL_RENDER_RETRY_REWIND_FRAMES; at least 1
  bool debug = false;         // FRAMEWELL_RENDER_DEBUG
  bool devtools = false;      // FRAMEWELL_RENDER_DEVTOOLS
};

// An environment variable's value, none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

RenderEngineSettings read_render_engine_settings(const EnvironmentLookup& environment);

}  // namespace fw::exports
