// The services behind the native commands: the placed-window lookups and the delayed exit.
#include "agent_bridge/native_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent_bridge/fake_bridge_host.h"

namespace fw::agent_bridge {
namespace {

TEST(PlacedWindowLookups, IdFirstThenOwnLabel) {
  using fw::capture::CaptureTarget;
  std::vector<CaptureTarget> live(3);
  live[0].id = 10;
  live[1].id = 20;
  live[2].id = 20;
  live[2].title = "second with 20";
  const std::map<std::uint32_t, std::string> own = {{20, "editor-1"}, {30, "main"}};

  EXPECT_EQ(find_live_window_by_id(std::nullopt, live), std::nullopt);
  EXPECT_EQ(find_live_window_by_id(99, live), std::nullopt);
  EXPECT_EQ(find_live_window_by_id(20, live)->title, "");  // the first in list order

  auto by_id = find_live_window_by_id(10, live);
  EXPECT_EQ(find_own_live_window_by_label(by_id, std::string("editor-1"), own, live)->id, 10u);
  // A window id no longer listed: the own window's label finds it.
  EXPECT_EQ(find_own_live_window_by_label(std::nullopt, std::string("editor-1"), own, live)->id, 20u);
  // An own window that the live list does not hold, and a label of no own window: nothing.
  EXPECT_EQ(find_own_live_window_by_label(std::nullopt, std::string("main"), own, live), std::nullopt);
  EXPECT_EQ(find_own_live_window_by_label(std::nullopt, std::string("editor-2"), own, live), std::nullopt);
  EXPECT_EQ(find_own_live_window_by_label(std::nullopt, std::nullopt, own, live), std::nullopt);
}

TEST(PlacedWindowJson, NullWithoutAWindowElseTheAgentViewEntry) {
  EXPECT_TRUE(placed_window_json(std::nullopt, {}).is_null());
  fw::capture::CaptureTarget window{5, "Notes", 300, 200, true, fw::CaptureArea{10, 10, 300, 200}, 7, "notes"};
  const auto entry = placed_window_json(window, {{0, 0, 1000, 800, 2.0, 3, 2000, 1600}});
  EXPECT_EQ(entry["id"], 5u);
  EXPECT_EQ(entry["backingScaleSource"], "containing-display-fallback");
  EXPECT_EQ(entry["pixelWidth"], 600u);
}

TEST(ExitAfterDelay, ExitsAQuarterSecondAfterTheReply) {
  static testing::FakeBridgeHost host;  // the delayed thread may outlive a failing test
  const auto follow_up = exit_after_delay(host);
  EXPECT_EQ(host.exits, 0);  // making the follow-up does nothing yet
  const auto replied = std::chrono::steady_clock::now();
  follow_up();
  while (host.exits == 0 && std::chrono::steady_clock::now() - replied < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(host.exits, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - replied, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace fw::agent_bridge
