#include "export/color_space.h"

#include <gtest/gtest.h>

#include "export/image_test_support.h"
#include "export_helpers.h"  // the C functions, reached through libframewell-native.so

namespace fw::exports {
namespace {

using testing::Bytes;

Bytes bytes_of(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

// Guards the name rule that both the profile choice and the snapshot colour space depend on.
TEST(ColorSpaceName, AcceptsOnlyTheThreeDisplayP3SpellingsAfterTrimming) {
  const struct {
    const char* name;
    bool display_p3;
  } cases[] = {
      {"P3", true},
      {" display_p3\n", true},
      {"DISPLAY-P3", true},
      {"Display-P3 ", true},
      {"\xC2\xA0p3\xE3\x80\x80", true},  // no-break space and ideographic space are white space too
      {"displayp3", false},
      {"display p3", false},
      {"srgb", false},
      {"", false},
      {" \t\n", false},
      {"p3\xFF", false},  // not UTF-8
      {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_space_is_display_p3(c.name), c.display_p3) << (c.name ? c.name : "NULL");
    EXPECT_EQ(is_display_p3_name(c.name), c.display_p3);
    EXPECT_EQ(color_space_from_name(c.name), c.display_p3 ? ColorSpace::display_p3 : ColorSpace::srgb);
  }
}

// Guards that the generated profiles are what an image viewer takes them for: checked against the
// published colorants of sRGB and Display P3, not against how they were built.
TEST(ColorSpaceProfile, ProfilesCarryTheirPrimariesDescriptionAndCurve) {
  EXPECT_TRUE(testing::is_profile_of(bytes_of(icc_profile(ColorSpace::srgb)), testing::kKnownSrgb));
  EXPECT_TRUE(testing::is_profile_of(bytes_of(icc_profile(ColorSpace::display_p3)), testing::kKnownDisplayP3));
  EXPECT_FALSE(testing::is_profile_of(bytes_of(icc_profile(ColorSpace::srgb)), testing::kKnownDisplayP3));

  for (const ColorSpace space : {ColorSpace::srgb, ColorSpace::display_p3}) {
    const Bytes profile = bytes_of(icc_profile(space));
    ASSERT_GE(profile.size(), 128u);
    EXPECT_EQ(profile.size() % 4, 0u);  // ICC tag data is 4-byte aligned
    cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    ASSERT_NE(opened, nullptr);
    struct tm created {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(opened, &created));
    EXPECT_EQ(created.tm_year + 1900, 2024);  // pinned, so exports are byte-for-byte repeatable
    cmsUInt8Number id[16] = {};
    cmsGetHeaderProfileID(opened, id);
    EXPECT_NE(std::count(std::begin(id), std::end(id), 0), 16);
    cmsCloseProfile(opened);
  }
}

// Guards the C contract the still export relies on to size its buffer.
TEST(ColorSpaceProfile, ExportedFunctionAnswersMinusLengthUntilTheBufferFits) {
  const Bytes p3 = bytes_of(icc_profile(ColorSpace::display_p3));
  const auto length = static_cast<std::int32_t>(p3.size());
  EXPECT_EQ(export_color_space_icc_profile("Display-P3 ", nullptr, 0), -length);
  Bytes buffer(p3.size() - 1, 0xAA);
  EXPECT_EQ(export_color_space_icc_profile("Display-P3 ", buffer.data(), length - 1), -length);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAA), length - 1);  // nothing copied
  buffer.assign(p3.size(), 0);
  EXPECT_EQ(export_color_space_icc_profile("Display-P3 ", buffer.data(), length), length);
  EXPECT_EQ(buffer, p3);

  const Bytes srgb = bytes_of(icc_profile(ColorSpace::srgb));
  ASSERT_NE(srgb, p3);
  for (const char* name : {"srgb", "", "rec2020", static_cast<const char*>(nullptr)}) {
    Bytes out(65536);
    const std::int32_t answered = export_color_space_icc_profile(name, out.data(), static_cast<std::int32_t>(out.size()));
    ASSERT_EQ(answered, static_cast<std::int32_t>(srgb.size())) << (name ? name : "NULL");
    out.resize(static_cast<std::size_t>(answered));
    EXPECT_EQ(out, srgb);
  }
}

}  // namespace
}  // namespace fw::exports
