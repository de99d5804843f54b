/*
 * Turns a colour space name into one of two ICC profiles and hands out its bytes. A name is
 * trimmed and lower-cased, and whatever is not a Display P3 spelling falls back to sRGB. The
 * profile is built with lcms2 on first request and kept in a static, so later calls share the same
 * bytes. The C-facing copy goes through the same path and reports failure by number instead of by
 * exception.
 */
#include "export/color_space.h"

#include "export/utf8_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lcms2.h>

namespace fw::exports {
namespace {

// Unicode White_Space, the set that trimming removes.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Primaries {
  const char* description;
  cmsCIExyYTRIPLE xy;
};

// Chromaticities are x, y, Y with Y = 1; the triples below run red, green, blue.
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr Primaries kSrgb{"sRGB IEC61966-2.1", {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}}};
constexpr Primaries kDisplayP3{"Display P3", {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// Saves in two passes: a null buffer asks lcms2 for the size, then the second call fills a buffer
// of that size. An empty result means failure.
std::vector<std::uint8_t> save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

bool set_text_tag(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (mlu == nullptr) return false;
  // The tag write stores its own duplicate of the text, so the MLU is freed here whether or not
  // the write worked.
  const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
  return ok;
}

// Builds the profile, then pins its creation date so that the bytes (and every image that embeds
// them) are the same in every run, and stamps the MD5 profile ID over the final header.
std::vector<std::uint8_t> build_profile(const Primaries& primaries) {
  // IEC 61966-2.1 curve: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
  const cmsFloat64Number srgb_curve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  // Parametric type 4 takes its numbers in the order g, a, b, c, d: (aX + b)^g from d upwards, cX
  // below. X = 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
  if (curve == nullptr) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsCIExyYTRIPLE xy = primaries.xy;
  ProfileHandle built{cmsCreateRGBProfile(&kD65, &xy, curves)};
  // The profile holds duplicates of the curve, so this single free covers all three channels, also
  // when creation failed.
  cmsFreeToneCurve(curve);
  if (!built) return {};
  cmsSetHeaderRenderingIntent(built.get(), INTENT_PERCEPTUAL);
  if (!set_text_tag(built.get(), cmsSigProfileDescriptionTag, primaries.description) ||
      !set_text_tag(built.get(), cmsSigCopyrightTag, "No copyright, use freely")) {
    return {};
  }
  std::vector<std::uint8_t> bytes = save(built.get());
  // An ICC header is 128 bytes; the date patch below writes bytes 24 to 35 and relies on this
  // check.
  if (bytes.size() < 128) return {};

  // dateTimeNumber at offset 24: six big-endian 16-bit fields, 2024-01-01 00:00:00.
  constexpr std::array<std::uint16_t, 6> kCreated{2024, 1, 1, 0, 0, 0};
  for (std::size_t i = 0; i < kCreated.size(); ++i) {
    // High byte first: 2024 is 0x07E8, so bytes 24 and 25 become 0x07 and 0xE8.
    bytes[24 + 2 * i] = static_cast<std::uint8_t>(kCreated[i] >> 8);
    bytes[25 + 2 * i] = static_cast<std::uint8_t>(kCreated[i] & 0xFF);
  }
  // The date was patched in the raw bytes, so the profile is opened again for the ID to cover it.
  // The ID lands in the opened profile's header, hence the second save.
  ProfileHandle dated{cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))};
  if (!dated || !cmsMD5computeID(dated.get())) return {};
  return save(dated.get());
}

const std::vector<std::uint8_t>& profile_bytes(ColorSpace space) {
  // Function-local statics: built once, on first use, under the compiler's initialisation guard.
  if (space == ColorSpace::display_p3) {
    // A build that returns empty is kept too: later calls get the same empty vector and do not try
    // again.
    static const std::vector<std::uint8_t> display_p3 = build_profile(kDisplayP3);
    return display_p3;
  }
  static const std::vector<std::uint8_t> srgb = build_profile(kSrgb);
  return srgb;
}

}  // namespace

bool is_display_p3_name(const char* name) {
  if (name == nullptr) return false;
  const std::string_view text{name};
  // Code points with their byte offsets, so that trimming works on whole characters.
  std::vector<std::pair<char32_t, std::size_t>> points;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8(text, at);
    // One malformed sequence refuses the whole name, wherever it stands.
    if (!decoded) return false;
    points.emplace_back(decoded->first, at);
    at += decoded->second;
  }
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && is_white_space(points[first].first)) ++first;
  while (last > first && is_white_space(points[last - 1].first)) --last;
  if (first == last) return false;
  const std::size_t begin = points[first].second;
  // The end is the offset of the first character trimmed from the tail, or the text's end if none
  // was. For " p3\n", first is 1 and last is 3, so bytes 1 to 3 leave "p3".
  const std::size_t end = last < points.size() ? points[last].second : text.size();
  std::string folded{text.substr(begin, end - begin)};
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return folded == "display-p3" || folded == "display_p3" || folded == "p3";
}

ColorSpace color_space_from_name(const char* name) {
  return is_display_p3_name(name) ? ColorSpace::display_p3 : ColorSpace::srgb;
}

std::span<const std::uint8_t> icc_profile(ColorSpace space) { return profile_bytes(space); }

std::int32_t copy_icc_profile(const char* name, std::uint8_t* out, std::int32_t capacity) {
  try {
    const auto profile = icc_profile(color_space_from_name(name));
    // A length of 2^31 or more would not fit the signed answer.
    if (profile.empty() || profile.size() >= (std::size_t{1} << 31)) return 0;
    const auto length = static_cast<std::int32_t>(profile.size());
    // A negative capacity also lands here, before anything is copied.
    if (out == nullptr || length > capacity) return -length;
    std::memcpy(out, profile.data(), profile.size());
    return length;
  } catch (...) {  // allocation failure while building the profile: no exception crosses into C
    return 0;
  }
}

}  // namespace fw::exports
