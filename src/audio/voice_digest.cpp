#include "audio/voice_digest.h"

#include <bit>
#include <cstring>

#include <uuid/uuid.h>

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

std::string path_display(const std::string& native) {
  std::string out;
  out.reserve(native.size());
  const auto* s = reinterpret_cast<const unsigned char*>(native.data());
  const std::size_t n = native.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) { len = 2; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    std::uint32_t cp = len == 1 ? c : (c & (0x7F >> len));
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(native, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;  // one replacement per invalid byte
    }
  }
  return out;
}

}  // namespace fw::audio
