// Window placement over fakes: where a window goes, when another application is asked to resize,
// the refusal texts with their numbers, and the moved-window list keeping first frames.
#include "external_action_driver/window_placement.h"

#include <gtest/gtest.h>

namespace fw::external_action {
namespace {

// Builds a display from the four bounds that resolve_place_origin reads.
capture::DisplayInfo display(double x, double y, double w, double h) {
  capture::DisplayInfo d;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  return d;
}

TEST(WindowPlacement, OriginsFromCoordinatesOrADisplay) {
  // The second display lies to the right of the first, so a centred origin shows whether the
  // display's own x is added.
  const std::vector<capture::DisplayInfo> displays = {display(0, 0, 1920, 1080), display(1920, 0, 1280, 800)};
  struct Case {
    const char* name;
    PlaceRequest request;
    double width, height;
    std::expected<Origin, std::string> origin;
  };
  // Display 1 gives 1920 + (1280 - 400) / 2 = 2360 and (800 - 300) / 2 = 250. For the 3000 wide
  // window the horizontal space counts as 0 while the height still centres: (1080 - 300) / 2 =
  // 390. Index 2 is the first one past two displays.
  const std::vector<Case> cases = {
      {"both coordinates win over an index", {1, 100, 120}, 400, 300, Origin{100, 120}},
      {"x alone with an index centres", {1, 5, std::nullopt}, 400, 300, Origin{1920 + 440, 250}},
      {"x alone without an index",
       {std::nullopt, 5, std::nullopt},
       400,
       300,
       std::unexpected(std::string("place needs displayIndex, or both x and y; view lists the displays and their indices"))},
      {"index equal to the count", {2, std::nullopt, std::nullopt}, 400, 300,
       std::unexpected(std::string("displayIndex 2 does not exist"))},
      {"3000 wide on 1920 starts at the display's left", {0, std::nullopt, std::nullopt}, 3000, 300, Origin{0, 390}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_place_origin(c.request, displays, c.width, c.height), c.origin) << c.name;
  }
}

TEST(WindowPlacement, OtherApplicationsAreResizedOnlyBeyondHalfAPoint) {
  struct Asked {
    std::int32_t pid;
    CaptureArea current;
    Origin origin;
    double width, height;
  };
  // Calls that reach the fake mover are kept with their arguments; a size of 0 there means that no
  // resize was asked for.
  std::vector<Asked> asked;
  // Captured by reference, so the refusal cases below can change what the fake mover answers.
  std::int32_t status = 0;
  const auto place = [&](std::int32_t pid, const CaptureArea& current, Origin origin, double w, double h) {
    asked.push_back({pid, current, origin, w, h});
    return status;
  };
  const auto trusted = [] { return 1; };
  const CaptureArea listed{100, 120, 800, 300};
  ASSERT_TRUE(place_external_window(7, listed, std::pair{800.3, 300.0}, {10, 20}, trusted, place));
  // A width 1.0 larger crosses the 0.5 limit, and the unchanged height of 300 is sent along with
  // it.
  ASSERT_TRUE(place_external_window(7, listed, std::pair{801.0, 300.0}, {10, 20}, trusted, place));
  ASSERT_TRUE(place_external_window(7, listed, std::nullopt, {10, 20}, trusted, place));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].width, 0);  // 800.3 vs 800: the size stays
  EXPECT_EQ(asked[1].width, 801);
  EXPECT_EQ(asked[1].height, 300);
  EXPECT_EQ(asked[2].width, 0);
  EXPECT_EQ(asked[0].origin, (Origin{10, 20}));

  struct Refusal {
    std::int32_t status;
    CaptureArea current;
    std::string text;
  };
  // -110 and -100 have texts of their own, while -104 takes the general one with the number. The
  // case at 100.5, 120.25 checks that fractions survive in the text, where whole numbers print
  // without a decimal point.
  for (const Refusal& r : std::vector<Refusal>{
           {-110, {100, 120, 400, 300},
            "no window of pid 7 is at (100, 120) 400x300 any more; run view again and use its current bounds"},
           {-110, {100.5, 120.25, 400, 300},
            "no window of pid 7 is at (100.5, 120.25) 400x300 any more; run view again and use its current bounds"},
           {-100, listed, "placing the window lost Accessibility permission"},
           {-104, listed, "placing the window failed with native status -104"},
       }) {
    status = r.status;
    auto answer = place_external_window(7, r.current, std::nullopt, {0, 0}, trusted, place);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), r.text);
  }
  // Emptied so that the last check proves that a trust answer of 0 stops the call before the mover
  // is asked.
  asked.clear();
  auto untrusted = place_external_window(7, listed, std::nullopt, {0, 0}, [] { return 0; }, place);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), kPlaceTrustText);
  EXPECT_TRUE(asked.empty());
}

TEST(WindowPlacement, MovedWindowsAreRememberedOnceWithTheirFirstFrame) {
  AgentMovedWindows list;
  // The second record of window id 7 has another frame and is dropped, which keeps 100, 120 and
  // 400x300. The labelled records have no window id, so they are told apart by label alone.
  list.remember({std::nullopt, 7, 100, 120, 400, 300, 55});
  list.remember({std::nullopt, 7, 500, 500, 10, 10, 55});
  list.remember({"main", std::nullopt, 1, 2, 3, 4, 9});
  list.remember({"main", std::nullopt, 9, 9, 9, 9, 9});
  list.remember({"fluid-controls", std::nullopt, 5, 6, 7, 8, 9});
  const auto taken = list.take_all();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], (AgentMovedWindow{std::nullopt, 7, 100, 120, 400, 300, 55}));
  EXPECT_EQ(taken[1], (AgentMovedWindow{"main", std::nullopt, 1, 2, 3, 4, 9}));
  EXPECT_EQ(taken[2].label, "fluid-controls");
  // A second take finds nothing, as the first one emptied the list.
  EXPECT_TRUE(list.take_all().empty());
}

}  // namespace
}  // namespace fw::external_action
