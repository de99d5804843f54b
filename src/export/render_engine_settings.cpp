/*
 * Turns environment text into one export's engine settings through a lookup the caller passes in.
 */
#include "export/render_engine_settings.h"

#include <algorithm>

#include "export/render_env.h"

namespace fw::exports {
namespace {

std::optional<std::string> value_of(const EnvironmentLookup& environment, const char* name) {
  // Calling an empty std::function throws, so a missing lookup reads as every variable being
  // unset.
  return environment ? environment(name) : std::nullopt;
}

bool switch_of(const EnvironmentLookup& environment, const char* name) {
  const auto value = value_of(environment, name);
  return render_switch_on(value ? value->c_str() : nullptr);
}

std::uint64_t count_of(const EnvironmentLookup& environment, const char* name, std::uint64_t fallback) {
  const auto value = value_of(environment, name);
  // Malformed or overflowing text falls back just like an unset variable, while "0" is a valid
  // count and is kept.
  return render_unsigned_value(value ? value->c_str() : nullptr).value_or(fallback);
}

}  // namespace

RenderEngineSettings read_render_engine_settings(const EnvironmentLookup& environment) {
  RenderEngineSettings settings;
  settings.debug = switch_of(environment, "FRAMEWELL_RENDER_DEBUG");
  settings.devtools = switch_of(environment, "FRAMEWELL_RENDER_DEVTOOLS");
  settings.retries = count_of(environment, "FRAMEWELL_RENDER_FRAME_RETRIES", 3);
  // A rewind of 0 is raised to 1; unset gives 6.
  settings.rewind = std::max<std::uint64_t>(count_of(environment, "FRAMEWELL_RENDER_RETRY_REWIND_FRAMES", 6), 1);
  return settings;
}

}  // namespace fw::exports
