// Presets, custom clamps, the custom-settings reader's refusals and the fingerprint texts.
#include "audio/voice_settings.h"

#include <gtest/gtest.h>

namespace fw::audio {
namespace {

// For texts that the reader should accept; refusals are tested through read_json directly.
std::optional<DeepFilterVoiceCustomSettings> custom(const char* text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value);
  auto read = DeepFilterVoiceCustomSettings::read_json(*value);
  EXPECT_TRUE(read) << read.error();
  return *read;
}

TEST(VoiceSettings, PresetsAndCustomClampsResolveAsTheTableSays) {
  // The members with initializers hold the untouched defaults, so a row spells them out only when
  // its record changes them.
  struct Case {
    const char* preset;
    bool switch_on;
    const char* settings;  // nullptr: none
    float pf_beta, atten;
    bool post_filter;
    float min = -15, erb = 35, df = 35;
    std::uint8_t mask = 1;
  };
  // "gentle" appears twice to show the switch passing through, and "Balanced" to show that case
  // matters. "heavy" with a record proves that settings are ignored outside "custom". The 1e39 row
  // expects the fallback 35, not the bound 120. The last row uses the array form, where position
  // alone names the field: the third value is pfBeta, the fifth attenLimDb, the eighth
  // maxDbDfThresh.
  const Case cases[] = {
      {"clean", true, nullptr, 0.02f, 100, false},
      {"heavy", false, nullptr, 0.02f, 100, true},
      {"balanced", false, nullptr, 0.01f, 100, true},
      {"gentle", false, nullptr, 0.02f, 32, false},
      {"gentle", true, nullptr, 0.02f, 32, true},
      {"rescue", false, nullptr, 0.05f, 100, true},
      {"Balanced", false, nullptr, 0.02f, 100, false},
      {"", true, nullptr, 0.02f, 100, true},
      {"heavy", false, R"({"attenLimDb": 5, "postFilter": false})", 0.02f, 100, true},
      {"custom", true, nullptr, 0.02f, 100, false},
      {"custom", true, R"({"pfBeta": 3})", 1.0f, 100, false},
      {"custom", false, R"({"attenLimDb": -5, "postFilter": true})", 0.02f, 0, true},
      {"custom", false, R"({"minDbThresh": -500, "maxDbErbThresh": 500})", 0.02f, 100, false, -120, 120},
      {"custom", false, R"({"maxDbDfThresh": 1e39})", 0.02f, 100, false},
      {"custom", false, R"({"reduceMask": 2})", 0.02f, 100, false, -15, 35, 35, 2},
      {"custom", false, R"({"reduceMask": 3})", 0.02f, 100, false},
      {"custom", false, R"([null, true, 0.5, null, 10, null, null, -1, 2])", 0.5f, 10, true, -15, 35, -1, 2},
  };
  for (const Case& c : cases) {
    // Several rows share a preset, so the trace needs the settings text as well to identify a
    // failing one.
    SCOPED_TRACE(std::string(c.preset) + " " + (c.settings ? c.settings : "-"));
    auto s = resolve_deepfilter_settings(c.preset, c.switch_on, c.settings ? custom(c.settings) : std::nullopt);
    // Exact comparison works because both sides come from the same float constants or from exactly
    // representable values such as 0.5.
    EXPECT_EQ(s.pf_beta, c.pf_beta);
    EXPECT_EQ(s.atten_lim_db, c.atten);
    EXPECT_EQ(s.post_filter, c.post_filter);
    EXPECT_EQ(s.min_db_thresh, c.min);
    EXPECT_EQ(s.max_db_erb_thresh, c.erb);
    EXPECT_EQ(s.max_db_df_thresh, c.df);
    EXPECT_EQ(s.reduce_mask, c.mask);
    // No row sets compensateDelay, so it must stay false throughout.
    EXPECT_FALSE(s.compensate_delay);
  }
}

TEST(VoiceSettings, ModelPathIsTrimmedAndBlankNamesNoModel) {
  EXPECT_EQ(resolve_deepfilter_settings("custom", false, custom(R"({"modelPath": "   "})")).model_path, std::nullopt);
  // The doubled backslashes leave the escapes to the JSON parser, which yields a space and a
  // no-break space in front and a tab behind.
  EXPECT_EQ(resolve_deepfilter_settings("custom", false, custom("{\"modelPath\": \" \\u00a0/m/x.tar.gz\\t\"}")).model_path,
            "/m/x.tar.gz");
}

// Covers a mask outside 8 bits, a mask written as a fraction, wrong value types, arrays of 2 and
// 10 values instead of nine, and a bare string. A mask of 3 is absent because the reader accepts
// it and the resolver turns it into 1.
TEST(VoiceSettings, ReaderRefusesBadMasksTypesAndArrayLengths) {
  for (const char* text : {R"({"reduceMask": 256})", R"({"reduceMask": -1})", R"({"reduceMask": 2.0})",
                           R"({"pfBeta": "0.1"})", R"({"postFilter": 1})", R"([1, 2])",
                           R"([null,null,null,null,null,null,null,null,null,null])", R"("custom")"}) {
    SCOPED_TRACE(text);
    auto read = DeepFilterVoiceCustomSettings::read_json(*json::parse(text));
    EXPECT_FALSE(read);
  }
  EXPECT_TRUE(DeepFilterVoiceCustomSettings::read_json(*json::parse(R"({"unknown": 1, "pfBeta": null})")));
}

TEST(VoiceSettings, FingerprintTextsAndPlainFloats) {
  EXPECT_EQ(voice_cleanup_fingerprint(resolve_deepfilter_settings("balanced", false, std::nullopt)),
            "model::pf:true:beta:0.010:delay:false:atten:100.0:min:-15.0:erb:35.0:df:35.0:mask:1");
  EXPECT_EQ(voice_cleanup_fingerprint(resolve_deepfilter_settings("gentle", false, std::nullopt)),
            "model::pf:false:beta:0.020:delay:false:atten:32.0:min:-15.0:erb:35.0:df:35.0:mask:1");
  // -0.25 is exact in binary, so one decimal is a true tie and rounds to the even digit, giving
  // -0.2.
  EXPECT_EQ(voice_cleanup_fingerprint(resolve_deepfilter_settings(
                "custom", false, custom(R"({"modelPath": "m", "compensateDelay": true, "minDbThresh": -0.25})"))),
            "model:m:pf:false:beta:0.020:delay:true:atten:100.0:min:-0.2:erb:35.0:df:35.0:mask:1");
  EXPECT_EQ(format_f32_plain(100.0f), "100");
  EXPECT_EQ(format_f32_plain(-15.0f), "-15");
  EXPECT_EQ(format_f32_plain(0.02f), "0.02");
  // Guards the fixed notation, as a shortest form with free choice of notation would use an
  // exponent here.
  EXPECT_EQ(format_f32_plain(1e-7f), "0.0000001");
}

}  // namespace
}  // namespace fw::audio
