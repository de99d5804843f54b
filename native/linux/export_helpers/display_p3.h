// sRGB to Display P3 for the render snapshot (lcms2, relative colorimetric, the export's profiles).
#pragma once

#include <cstdint>

namespace fw::native {

// Converts width × height premultiplied BGRA pixels (rows packed) from sRGB to Display P3 in place:
// un-premultiplied, transformed, premultiplied again; alpha kept. False, touching nothing, when the
// transform cannot be built. Any thread.
bool convert_srgb_to_display_p3(uint8_t* bgra, int width, int height);

// Whether that transform can be built (it is built once, on first use).
bool display_p3_conversion_available();

}  // namespace fw::native
