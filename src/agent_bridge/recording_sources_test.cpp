// The "recording-list-sources" answer assembled from a fixed inventory.
#include "agent_bridge/recording_sources.h"

#include <gtest/gtest.h>

namespace fw::agent_bridge {
namespace {

// Feeds recording_sources_json two displays side by side, one window and one microphone, then an
// empty inventory, so no real device or window is enumerated.
TEST(RecordingSourcesJson, AssemblesTheSevenKeysWithTheNotesInOrder) {
  SourceInventory inventory;
  // 1280 × 720 is 921600 pixels and 1920 × 1080 is 2073600, so index 1 is the expected default.
  inventory.displays = {{0, 0, 1280, 720, 1.0, 7, 1280, 720}, {1280, 0, 1920, 1080, 1.0, 8, 1920, 1080}};
  // The left edge, x = 1300, lies past the first display's 1280 and inside the second's span of
  // 1280 to 3200, hence displayIndex 1 below.
  fw::capture::CaptureTarget window{42, "Editor", 400, 300, true, fw::CaptureArea{1300, 10, 400, 300}, 99, "xterm"};
  inventory.windows = {window};
  inventory.microphones = json::Value::array({json::Value{{"id", "mic"}, {"name", "Mic"}}});
  const auto answer = recording_sources_json(inventory, "12-34");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cameras", "defaultDisplayIndex", "displays", "instanceId", "microphones",
                                             "notes", "targets"}));
  EXPECT_EQ(answer["defaultDisplayIndex"], 1u);  // the larger pixel area
  EXPECT_FALSE(answer["displays"][0]["isDefault"].get<bool>());
  EXPECT_TRUE(answer["displays"][1]["isDefault"].get<bool>());
  EXPECT_EQ(answer["instanceId"], "12-34");
  // The cameras were not filled in: the member starts as an empty array, so "[]" is written and
  // not null.
  EXPECT_EQ(json::write(answer["cameras"]), "[]");
  EXPECT_EQ(json::write(answer["microphones"]), R"([{"id":"mic","name":"Mic"}])");
  ASSERT_EQ(answer["notes"].size(), 5u);
  EXPECT_TRUE(answer["notes"][0].get<std::string>().starts_with("Use displayIndex for a full display"));
  EXPECT_EQ(answer["notes"][4], "Leave showCursor false to retain editable Framewell cursor metadata and automatic click zooms.");
  ASSERT_EQ(answer["targets"].size(), 1u);
  EXPECT_EQ(answer["targets"][0]["displayIndex"], 1u);
  // inventory.scales was left empty, so there is no measured scale for window 42 to report.
  EXPECT_EQ(answer["targets"][0]["backingScaleSource"], "containing-display-fallback");

  const auto empty = recording_sources_json(SourceInventory{}, "1-2");
  EXPECT_TRUE(empty["defaultDisplayIndex"].is_null());
  EXPECT_EQ(json::write(empty["displays"]), "[]");
}

}  // namespace
}  // namespace fw::agent_bridge
