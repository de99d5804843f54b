// The pixels of a render-window snapshot as the image encoders take them. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace fw::exports {

// Turns snapshot pixels in place from B, G, R, A with colours premultiplied by alpha into R, G, B, A
// with straight alpha (PNG and WebP store straight alpha): the first and third byte of every pixel
// change places, and a pixel with 0 < alpha < 255 has each colour divided by alpha (rounded, at most
// 255). Opaque and fully transparent pixels keep their colour bytes. A trailing partial pixel is left.
void bgra_premultiplied_to_rgba(std::span<std::uint8_t> pixels);

}  // namespace fw::exports
