/*
 * Pins the profile parser, the monitor choice, the page zoom range, the number text and the
 * payload reads by calling them directly with literal inputs. Refusals are compared as whole
 * strings, so the wording of an error is held fixed along with the rule behind it. There is no
 * shared fixture: one helper builds the JSON objects, and the payload test fills a store of its
 * own.
 */
#include "editor/capture_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fw::editor {
namespace {

using json::Value;

constexpr const char* kWidth = "captureProfile.logicalWidth must be an integer from 640 to 3840";
constexpr const char* kHeight = "captureProfile.logicalHeight must be an integer from 360 to 2160";
constexpr const char* kScale = "captureProfile.effectiveBackingScale must be finite from 1 to 4";
// One text serves both failures, a size with a fraction of a pixel and a side past 7680, so the
// text alone does not tell them apart.
constexpr const char* kEncoded =
    "captureProfile logical dimensions times effectiveBackingScale must produce integral encoded dimensions no larger "
    "than 7680";

// Takes Values rather than numbers so that a case can put a string, null or a double where an
// integer belongs.
Value profile(Value width, Value height, Value scale) {
  return Value{{"logicalWidth", std::move(width)}, {"logicalHeight", std::move(height)},
               {"effectiveBackingScale", std::move(scale)}};
}

// 3840 × 2 = 7680 lands exactly on the encoded limit, and 1366 × 1.5 = 2049 shows that a
// fractional scale passes when the product is whole.
TEST(ParseCaptureProfile, AcceptsTheBoundsAndComputesTheEncodedSize) {
  struct Case {
    Value value;
    std::uint32_t width, height;
  } cases[] = {
      {profile(640, 360, 1), 640, 360},
      {profile(1366, 768, 1.5), 2049, 1152},
      {profile(3840, 2160, 2), 7680, 4320},
      {profile(1920, 1080, 2.0), 3840, 2160},
  };
  for (const auto& c : cases) {
    auto parsed = parse_capture_profile(c.value);
    // gtest evaluates the streamed error() only when the assertion fails, which matters because
    // error() is undefined on a result that holds a profile.
    ASSERT_TRUE(parsed) << c.value << ": " << parsed.error();
    EXPECT_EQ(std::pair(parsed->encoded_width, parsed->encoded_height), std::pair(c.width, c.height)) << c.value;
  }
  // Other keys are ignored and an encoded size in the input is never read.
  Value extra = profile(1280, 720, 2);
  extra["encodedWidth"] = 1;
  extra["note"] = "x";
  EXPECT_EQ(parse_capture_profile(extra)->encoded_width, 2560u);
  EXPECT_EQ(parse_capture_profile(profile(1280, 720, 2))->logical_height, 720u);
}

// Each case breaks a single rule, so the order of the parser's checks is not pinned here. A
// missing key gets the same text as a bad value, and 1280.0 is refused because a logical size must
// be a JSON integer, whole or not.
TEST(ParseCaptureProfile, RefusesEachKeyWithItsOwnText) {
  Value without_scale{{"logicalWidth", 1280}, {"logicalHeight", 720}};
  const std::pair<Value, std::string> cases[] = {
      {Value("1280x720"), "captureProfile must be an object"},
      {Value::array(), "captureProfile must be an object"},
      {profile(639, 720, 1), kWidth},
      {profile(3841, 720, 1), kWidth},
      {profile(1280.0, 720, 1), kWidth},
      {profile("1280", 720, 1), kWidth},
      {profile(-1, 720, 1), kWidth},
      {Value{{"logicalHeight", 720}, {"effectiveBackingScale", 1}}, kWidth},
      {profile(1280, 359, 1), kHeight},
      {profile(1280, 2161, 1), kHeight},
      {profile(1280, 720, 0.99), kScale},
      {profile(1280, 720, 4.01), kScale},
      {profile(1280, 720, "2"), kScale},
      {profile(1280, 720, nullptr), kScale},
      {without_scale, kScale},
      {profile(1367, 768, 1.5), kEncoded},   // 2050.5 wide
      {profile(1366, 768, 1.25), kEncoded},  // 1707.5 wide
      {profile(3840, 2160, 2.5), kEncoded},  // 9600 wide
      {profile(2000, 1000, 4), kEncoded},    // 8000 wide
  };
  for (const auto& [value, error] : cases) EXPECT_EQ(parse_capture_profile(value).error(), error) << value;
}

TEST(ChooseCaptureMonitor, PrefersARetinaFitThenAFitThenAreaThenScale) {
  const MonitorRecord wide{"wide", 0, 0, 2560, 1440, 1};
  const MonitorRecord retina{"retina", 2560, 0, 2880, 1800, 2};
  // At scale 2 the page needs 2560x1440 pixels, which 2880x1800 holds. Asking in both list orders
  // shows that the key decides and not the rule for ties.
  EXPECT_EQ(choose_capture_monitor({wide, retina}, 1280, 720)->name, "retina");
  EXPECT_EQ(choose_capture_monitor({retina, wide}, 1280, 720)->name, "retina");
  // At 1920×1080 the 2x monitor would need 3840×2160 and does not fit.
  EXPECT_EQ(choose_capture_monitor({wide, retina}, 1920, 1080)->name, "wide");
  // Neither fits: the larger visible area wins.
  const MonitorRecord small{"small", 0, 0, 800, 600, 1};
  EXPECT_EQ(choose_capture_monitor({small, wide}, 3840, 2160)->name, "wide");
  // Equal keys: the later monitor wins.
  const MonitorRecord twin_a{"a", 0, 0, 1920, 1080, 1}, twin_b{"b", 1920, 0, 1920, 1080, 1};
  EXPECT_EQ(choose_capture_monitor({twin_a, twin_b}, 1280, 720)->name, "b");
  EXPECT_EQ(choose_capture_monitor({twin_b, twin_a}, 1280, 720)->name, "a");
  // A scale that is not finite or below 1 counts as 1; the higher scale breaks an area tie.
  const MonitorRecord odd{"odd", 0, 0, 1920, 1080, std::numeric_limits<double>::quiet_NaN()};
  const MonitorRecord fine{"fine", 0, 0, 1920, 1080, 1.25};
  // The monitor "fine" is listed first, so a tie would go to "odd"; it wins because 1.25 outranks
  // the 1 that NaN counts as.
  EXPECT_EQ(choose_capture_monitor({fine, odd}, 640, 360)->name, "fine");
  EXPECT_FALSE(choose_capture_monitor({}, 1280, 720));
}

// The profile's scale comes first and the display's second: 1 on a display of 2 gives 0.5, the
// lowest zoom allowed.
TEST(PageZoomRange, DividesTheProfileScaleByTheDisplays) {
  EXPECT_EQ(*check_page_zoom_range(2, 1), 2);
  EXPECT_EQ(*check_page_zoom_range(2, 2), 1);
  EXPECT_EQ(*check_page_zoom_range(1, 2), 0.5);
  EXPECT_EQ(check_page_zoom_range(1, 3).error(),
            "required background editor page zoom 0.3333333333333333 is outside the supported 0.5..4 range");
  // The scales are judged before their quotient: 0.5 ÷ 1 = 0.5 would be in range, yet it is
  // refused because the scale itself is below 1.
  for (auto [s, d] : {std::pair(0.5, 1.0), std::pair(1.0, 0.0), std::pair(std::nan(""), 1.0),
                      std::pair(1.0, std::numeric_limits<double>::infinity())})
    EXPECT_EQ(check_page_zoom_range(s, d).error(), "background capture scales must be finite and at least 1") << s << " " << d;
}

TEST(RealText, WritesTheShortestRoundTripWithoutAPointForWholeValues) {
  EXPECT_EQ(real_text(1), "1");
  EXPECT_EQ(real_text(1.5), "1.5");
  EXPECT_EQ(real_text(1.0 / 3), "0.3333333333333333");
  // Ends in 6 and not 7, since this is the shortest text that reads back as the same double.
  EXPECT_EQ(real_text(2.0 / 3), "0.6666666666666666");
}

TEST(PayloadReads, TakeTheProfileAndDisplayIdOnlyWhenValid) {
  EditorPayloads payloads;
  payloads.store("editor-1", 1, Value{{"captureProfile", profile(1280, 720, 2)}, {"captureDisplayId", 7}});
  // A 1x1 profile and the id 0 are both out of range; they read as none, just like a payload that
  // is no object or was never stored, and no error reaches the caller.
  payloads.store("editor-2", 2, Value{{"captureProfile", profile(1, 1, 1)}, {"captureDisplayId", 0}});
  payloads.store("editor-3", 3, Value("text"));
  EXPECT_EQ(requested_capture_profile(payloads, "editor-1")->encoded_width, 2560u);
  EXPECT_EQ(editor_capture_display_id(payloads, "editor-1"), 7u);
  EXPECT_FALSE(requested_capture_profile(payloads, "editor-2"));
  EXPECT_FALSE(editor_capture_display_id(payloads, "editor-2"));
  EXPECT_FALSE(requested_capture_profile(payloads, "editor-3"));
  EXPECT_FALSE(editor_capture_display_id(payloads, "editor-9"));
}

}  // namespace
}  // namespace fw::editor
