// The bytes of the built-in tray glyph (PNG).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw::shell {

extern const std::uint8_t kTrayGlyphPng[];
extern const std::size_t kTrayGlyphPngSize;

}  // namespace fw::shell
