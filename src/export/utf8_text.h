// UTF-8 helpers for names that reach files and texts of the export area.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fw::exports {

// Decodes one UTF-8 sequence at `text[at]` (at < size): the code point and its length in bytes;
// none when the sequence is malformed, truncated, overlong or a surrogate.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text, std::size_t at);

// `bytes` as UTF-8, each maximal invalid part replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace fw::exports
