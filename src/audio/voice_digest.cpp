#include "audio/voice_digest.h"

#include <bit>
#include <cstring>

#include <uuid/uuid.h>

#include "common/utf8.h"

namespace fw::audio {

std::string random_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

void append_le(std::string& out, unsigned __int128 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(static_cast<unsigned char>(value >> (8 * i))));
}

void append_f64_le(std::string& out, double value) {
  append_le(out, std::bit_cast<std::uint64_t>(value), 8);
}

std::string path_display(const std::string& native) { return utf8::lossy(native); }

}  // namespace fw::audio
