// How the exports read their environment switches and counts (FRAMEWELL_RENDER_DEBUG,
// FRAMEWELL_RENDER_WEBCODECS_CANVAS, FRAMEWELL_RENDER_WORKERS, …). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace fw::exports {

// A switch from its value (null when unset): on for "1", "on", "yes" or "true" after ASCII
// lower-casing, without trimming.
bool render_switch_on(const char* value);

// A count from its value (null when unset): an optional leading "+", then one or more ASCII digits,
// without overflow; anything else (a sign alone, a minus, blanks, other characters) gives none.
std::optional<std::uint64_t> render_unsigned_value(const char* value);

}  // namespace fw::exports
