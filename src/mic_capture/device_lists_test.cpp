// The device-list text parser and the JSON form.
#include "mic_capture/device_lists.h"

#include <gtest/gtest.h>

namespace fw::mic {
namespace {

TEST(DeviceLists, ParsesLinesExactly) {
  // The literals join into one text. Only the first tab of a line separates, so the second stays
  // in the name, and "second half" has no tab and is skipped. The byte 0xFF cannot start a UTF-8
  // sequence and becomes one U+FFFD.
  const auto entries = parse_device_list(
      "alsa_input.usb\tUSB Mic\n"
      "tabbed\tName\twith tab\r\n"
      "no-tab-line\n"
      "\tempty id\n"
      "empty-name\t\n"
      "cut\tfirst\nsecond half\n"
      "bad\tna\xffme\n"
      "last\tno newline");
  const std::vector<DeviceEntry> expected{{"alsa_input.usb", "USB Mic"}, {"tabbed", "Name\twith tab"},
                                          {"empty-name", ""},            {"cut", "first"},
                                          {"bad", "na\xEF\xBF\xBDme"},   {"last", "no newline"}};
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(parse_device_list("").empty());
  // The quotes inside the name must come out escaped.
  EXPECT_EQ(json::write(devices_to_json({{"a", "Mic \"A\""}})), R"([{"id":"a","name":"Mic \"A\""}])");
  EXPECT_EQ(json::write(devices_to_json({})), "[]");
}

}  // namespace
}  // namespace fw::mic
