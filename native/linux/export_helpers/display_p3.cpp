/*
 * Converts premultiplied BGRA pixels from sRGB to Display P3, row by row, with one lcms2 transform
 * shared by the whole process. The transform is built on first use from the two profiles the
 * export library supplies; if that fails, the failure is kept too and later calls return false.
 * Each row is un-premultiplied into a scratch line, transformed there and premultiplied back into
 * the caller's buffer.
 */
#include "export_helpers/display_p3.h"

#include <lcms2.h>

#include <cstddef>
#include <vector>

#include "export_helpers.h"

namespace fw::native {
namespace {

// A negative length is taken as the needed size negated, so a profile larger than the first 64 KiB
// buffer is fetched by a second call; a failure ends as an empty vector.
std::vector<uint8_t> profile_of(const char* name) {
  std::vector<uint8_t> bytes(65536);
  int32_t length = export_color_space_icc_profile(name, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (length < 0) {
    bytes.resize(static_cast<std::size_t>(-static_cast<int64_t>(length)));
    length = export_color_space_icc_profile(name, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return bytes;
}

// The transform of 8-bit BGRA (alpha carried through) from the export's sRGB profile to its Display
// P3 profile, built once. Without a cache, lcms2 transforms may be used from several threads at once.
cmsHTRANSFORM transform() {
  static const cmsHTRANSFORM built = [] () -> cmsHTRANSFORM {
    const auto srgb = profile_of("srgb");
    const auto p3 = profile_of("display-p3");
    if (srgb.empty() || p3.empty()) return nullptr;
    cmsHPROFILE from = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
    cmsHPROFILE to = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
    cmsHTRANSFORM made = nullptr;
    if (from != nullptr && to != nullptr) {
      made = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
    }
    // A created transform no longer needs its profiles.
    if (from != nullptr) cmsCloseProfile(from);
    if (to != nullptr) cmsCloseProfile(to);
    return made;  // kept for the whole process
  }();
  return built;
}

uint8_t divide_rounded(unsigned value, unsigned by) {
  const unsigned quotient = (value + by / 2) / by;
  return static_cast<uint8_t>(quotient > 255 ? 255 : quotient);  // a colour above its alpha is not premultiplied
}

}  // namespace

bool display_p3_conversion_available() { return transform() != nullptr; }

bool convert_srgb_to_display_p3(uint8_t* bgra, int width, int height) {
  const cmsHTRANSFORM convert = transform();
  if (convert == nullptr) return false;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<uint8_t> line(row);
  for (int y = 0; y < height; ++y) {
    uint8_t* pixels = bgra + row * static_cast<std::size_t>(y);
    for (std::size_t i = 0; i < row; i += 4) {
      const unsigned alpha = pixels[i + 3];
      for (int c = 0; c < 3; ++c) {
        // Opaque pixels skip the division, and alpha 0 would divide by zero. Colour 64 at alpha
        // 128 becomes 64 * 255 / 128 = 127.5, rounded to 128.
        line[i + c] = alpha == 0 ? 0 : alpha == 255 ? pixels[i + c] : divide_rounded(pixels[i + c] * 255u, alpha);
      }
      line[i + 3] = static_cast<uint8_t>(alpha);
    }
    cmsDoTransform(convert, line.data(), line.data(), static_cast<cmsUInt32Number>(width));
    for (std::size_t i = 0; i < row; i += 4) {
      const unsigned alpha = pixels[i + 3];
      // The caller's alpha byte is never written, so it stays exact; at alpha 0 the product is 0
      // whatever the transform gave.
      for (int c = 0; c < 3; ++c) pixels[i + c] = alpha == 255 ? line[i + c] : divide_rounded(line[i + c] * alpha, 255u);
    }
  }
  return true;
}

}  // namespace fw::native
