// SHA-256 in lowercase hex (the shared `fw::sha256_hex`) and random version-4 UUIDs for the voice
// caches. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/sha256.h"
#include "common/uuid.h"

namespace fw::audio {

using fw::random_uuid_v4;

// Appends `value` to `out` as `bytes` little-endian bytes (at most 16).
void append_le(std::string& out, unsigned __int128 value, int bytes);
void append_f64_le(std::string& out, double value);

// The text of a path with invalid UTF-8 replaced by U+FFFD.
std::string path_display(const std::string& native);

}  // namespace fw::audio
