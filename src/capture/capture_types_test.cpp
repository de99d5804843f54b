/*
 * Pins the JSON form of the capture records: refusal texts, key order, nulls and number format.
 * Written records are compared as text, not as parsed values, so a moved key or 10 in place of
 * 10.0 fails a test.
 */
#include "capture/capture_types.h"

#include <gtest/gtest.h>

namespace fw::capture {
namespace {

// Dereferences the result unchecked, so inputs must be well-formed JSON; only refusals by the
// record readers can be tested through it.
json::Value parse(const char* text) { return *json::parse(text); }

TEST(CaptureTypes, SelectionResultReaderTexts) {
  struct Case {
    const char* input;
    const char* error;  // nullptr: accepted
  };
  // 4294967296 is 2^32, one more than a u32 holds. Arrays of three or four elements fit the
  // record, while two and five fail with different texts. Errors inside area arrive unchanged,
  // without naming the outer field.
  const Case cases[] = {
      {R"({"selection_type":"area","area":{"x":10,"y":20,"width":300,"height":200}})", nullptr},
      {R"({"selection_type":"window","target_id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"area":null})", "missing field `selection_type`"},
      {R"(["area",null])", "invalid length 2, expected struct SelectionResult with 4 elements"},
      {R"(["area",null,null])", nullptr},
      {R"(["area",null,null,true,1])", "invalid length 5, expected fewer elements in array"},
      {R"({"selection_type":"area","area":[0,0,100]})", "invalid length 3, expected struct CaptureArea with 4 elements"},
      {R"({"selection_type":"area","area":[0,0,100,50]})", nullptr},
      {R"({"selection_type":"area","area":{"x":1,"y":2,"width":3}})", "missing field `height`"},
      {R"("area")", "invalid type: string \"area\", expected struct SelectionResult"},
  };
  for (const Case& c : cases) {
    auto read = SelectionResult::read_json(parse(c.input));
    if (c.error) {
      // ASSERT ends the test here because error() may only be read when there is no value.
      ASSERT_FALSE(read) << c.input;
      EXPECT_EQ(read.error(), c.error) << c.input;
    } else {
      // The streamed error() is evaluated only if the expectation fails, that is, when an error
      // exists.
      EXPECT_TRUE(read) << c.input << ": " << read.error();
    }
  }
}

TEST(CaptureTypes, SelectionResultIsWrittenWithNullsAndWithoutAbsentFullDisplay) {
  // The input has whole numbers and the expected output 10.0, which shows that area coordinates
  // pass through doubles.
  auto read = SelectionResult::read_json(
      parse(R"({"selection_type":"area","area":{"x":10,"y":20,"width":300,"height":200},"windowId":5})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->target_id, std::nullopt);  // other keys are ignored
  EXPECT_EQ(json::write(selection_result_json(*read)),
            R"({"selection_type":"area","area":{"x":10.0,"y":20.0,"width":300.0,"height":200.0},"target_id":null})");
  // Built directly to cover the opposite case: no area, but target_id and full_display present.
  SelectionResult full{"screen", std::nullopt, 7, true};
  EXPECT_EQ(json::write(selection_result_json(full)),
            R"({"selection_type":"screen","area":null,"target_id":7,"full_display":true})");
}

TEST(CaptureTypes, CaptureTargetKeysInDeclaredOrder) {
  // Positional initialisers follow the member order of CaptureTarget, so reordering its members
  // breaks these lines too.
  CaptureTarget display{0, "Display 1", 1920, 1080, false, std::nullopt, 0, ""};
  EXPECT_EQ(json::write(capture_target_json(display)),
            R"({"id":0,"title":"Display 1","width":1920.0,"height":1080.0,"is_window":false,"bounds":null,"owner_pid":0,"app_name":""})");
  // The id 3 and pid 42 stay integers next to sizes written as 60.0 and 40.0.
  CaptureTarget window{3, "Editor", 60, 40, true, CaptureArea{1, 2, 60, 40}, 42, "Gedit"};
  EXPECT_EQ(json::write(capture_target_json(window)),
            R"({"id":3,"title":"Editor","width":60.0,"height":40.0,"is_window":true,"bounds":{"x":1.0,"y":2.0,"width":60.0,"height":40.0},"owner_pid":42,"app_name":"Gedit"})");
}

TEST(CaptureTypes, ScreenshotResultReader) {
  // The array form works for this record as well, in the order data, width, height.
  EXPECT_TRUE(ScreenshotResult::read_json(parse(R"(["data:x",1,2])")));
  auto missing = ScreenshotResult::read_json(parse(R"({"data":"x","width":1})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `height`");
  // A bare number is neither object nor array, so it is refused by type before any field is looked
  // up.
  auto wrong = ScreenshotResult::read_json(parse("7"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid type: integer `7`, expected struct ScreenshotResult");
}

}  // namespace
}  // namespace fw::capture
