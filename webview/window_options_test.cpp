/*
 * Checks how window_options_from_json turns JSON into WindowOptions: one test reads a valid object
 * back, the other expects an error for each malformed input.
 */
#include <gtest/gtest.h>

#include "webview/window.h"

namespace webview {
namespace {

TEST(WindowOptionsFromJson, ReadsTheKeysOfTheWindowOptions) {
  // The unlisted keys userAgent and shadow must not fail the read.
  const auto o = window_options_from_json(fw::json::Value::parse(R"({
    "label": "main", "url": "index.html", "title": "Framewell", "width": 100, "height": 100.0,
    "minWidth": 100, "minHeight": 100, "maxWidth": 100, "maxHeight": 100, "resizable": false,
    "decorations": false, "transparent": true, "alwaysOnTop": true, "visible": false, "focus": true,
    "skipTaskbar": false, "backgroundColor": [26, 26, 26], "theme": "dark", "userAgent": null, "shadow": true})"));
  // Stops the test on an error, since the lines below dereference the result.
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->label, "main");
  EXPECT_EQ(o->title, "Framewell");
  EXPECT_EQ(o->width, 100);
  EXPECT_EQ(o->max_height, 100);
  EXPECT_FALSE(o->resizable);
  EXPECT_FALSE(o->decorations);
  EXPECT_TRUE(o->transparent);
  EXPECT_TRUE(o->always_on_top);
  EXPECT_FALSE(o->visible);
  EXPECT_EQ(o->background_color->g, 26);
  // Only three channels were given, so alpha keeps Rgba's default.
  EXPECT_EQ(o->background_color->a, 255);
  EXPECT_EQ(o->theme, Theme::Dark);
  EXPECT_FALSE(o->x);
}

TEST(WindowOptionsFromJson, RefusesWrongTypes) {
  // Two channels are too few, 300 exceeds the 255 a channel holds, and "[]" is no object.
  for (const char* text : {R"({"width": "100"})", R"({"resizable": 1})", R"({"backgroundColor": [1, 2]})",
                           R"({"backgroundColor": [1, 2, 300]})", R"({"theme": "blue"})", R"({"label": 5})", "[]"}) {
    EXPECT_FALSE(window_options_from_json(fw::json::Value::parse(text))) << text;
  }
}

}  // namespace
}  // namespace webview
