/*
 * Forwards the export area's UTF-8 calls to the shared helpers, adding no rules of its own.
 */
#include "export/utf8_text.h"

#include "common/utf8.h"

namespace fw::exports {

std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text, std::size_t at) {
  return utf8::decode_at(text, at);
}

std::string to_utf8_lossy(std::string_view bytes) { return utf8::lossy(bytes); }

}  // namespace fw::exports
