// Locale-independent Unicode lower casing, as the window search compares titles. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace fw::external_action {

// Full lower-case mapping of UTF-8 text: simple per-character mappings, U+0130 to "i\u0307", and
// capital sigma to final sigma at the end of a word. Malformed bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace fw::external_action
