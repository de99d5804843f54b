// The two colour spaces of exported images and their ICC profiles.
//
// The profiles are generated with lcms2 from their primaries, white point and transfer curve once
// per process, on first use, and then never change; every function here is safe on any thread.
#pragma once

#include <cstdint>
#include <span>

namespace fw::exports {

enum class ColorSpace {
  srgb,        // IEC 61966-2.1 primaries, D65, the sRGB curve
  display_p3,  // DCI-P3 primaries, D65, the sRGB curve
};

// True for "display-p3", "display_p3" and "p3" after trimming Unicode white space at both ends, in
// any ASCII letter case; false for anything else, for NULL and for text that is not UTF-8.
bool is_display_p3_name(const char* name);

// Display P3 when `is_display_p3_name` accepts the name, sRGB otherwise (NULL included).
ColorSpace color_space_from_name(const char* name);

// The ICC profile of `space` (version 4.3, display class, fixed creation date, MD5 profile ID).
// The bytes live for the whole process. Empty only when lcms2 could not build the profile.
std::span<const std::uint8_t> icc_profile(ColorSpace space);

// Copies the ICC profile of the named colour space (as `color_space_from_name`) into `out` and
// answers its length when it fits in `capacity` bytes; answers minus the length, copying nothing,
// when `out` is NULL or too small; answers 0 when no profile is available. The body of the native
// layer's `export_color_space_icc_profile`.
std::int32_t copy_icc_profile(const char* name, std::uint8_t* out, std::int32_t capacity);

}  // namespace fw::exports
