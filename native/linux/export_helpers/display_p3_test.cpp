// The snapshot's sRGB to Display P3 conversion, checked against lcms2's own sRGB and a Display P3
// profile built here from its primaries, on opaque, translucent and transparent pixels.
#include "export_helpers/display_p3.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace fw::native {
namespace {

// The reference: lcms2's built-in sRGB to a P3 profile of the published primaries, in floating point.
std::array<double, 3> reference_p3(std::array<double, 3> srgb) {
  cmsHPROFILE from = cmsCreate_sRGBProfile();
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const cmsFloat64Number curve_parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, curve_parameters);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE to = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::array<double, 3> in{srgb[0] / 255, srgb[1] / 255, srgb[2] / 255};
  std::array<double, 3> out{};
  cmsDoTransform(transform, in.data(), out.data(), 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  cmsFreeToneCurve(curve);
  return {out[0] * 255, out[1] * 255, out[2] * 255};
}

// Guards the conversion the still export relies on to make its Display P3 profile tell the truth.
TEST(DisplayP3Conversion, MatchesLcms2OnOpaqueColours) {
  const std::array<std::array<std::uint8_t, 3>, 6> colours = {{
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 64, 32}, {0, 0, 0}}};
  std::vector<std::uint8_t> bgra;
  for (const auto& c : colours) bgra.insert(bgra.end(), {c[2], c[1], c[0], 255});
  ASSERT_TRUE(convert_srgb_to_display_p3(bgra.data(), static_cast<int>(colours.size()), 1));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto expected = reference_p3({double(colours[i][0]), double(colours[i][1]), double(colours[i][2])});
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(bgra[i * 4 + 2 - c], expected[c], 1.01) << "colour " << i << " channel " << c;
    }
    EXPECT_EQ(bgra[i * 4 + 3], 255);
  }
  // sRGB red in Display P3.
  EXPECT_NEAR(bgra[2], 234, 1);
  EXPECT_NEAR(bgra[1], 51, 1);
  EXPECT_NEAR(bgra[0], 35, 1);
}

// Guards the premultiplied layout: colours are converted un-premultiplied, alpha is kept, and a fully
// transparent pixel stays all zero.
TEST(DisplayP3Conversion, ConvertsPremultipliedPixelsAndKeepsAlpha) {
  // Red at alpha 128, premultiplied: (0, 0, 128, 128) in BGRA; then transparent.
  std::vector<std::uint8_t> bgra = {0, 0, 128, 128, 0, 0, 0, 0};
  ASSERT_TRUE(convert_srgb_to_display_p3(bgra.data(), 2, 1));
  const auto red = reference_p3({255, 0, 0});
  EXPECT_NEAR(bgra[2], red[0] * 128 / 255, 1.5);
  EXPECT_NEAR(bgra[1], red[1] * 128 / 255, 1.5);
  EXPECT_NEAR(bgra[0], red[2] * 128 / 255, 1.5);
  EXPECT_EQ(bgra[3], 128);
  EXPECT_EQ(std::vector<std::uint8_t>(bgra.begin() + 4, bgra.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace fw::native
