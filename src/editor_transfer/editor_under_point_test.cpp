/*
 * Runs the search and the hover report against scripted windows, so no display is needed. The fake
 * shell holds the window list and the fake transfer windows hold the geometry; the fixture's `add`
 * fills both, and `search` turns the outcome into one string to compare. A table covers the edges,
 * stacking order and skipped windows, and the later tests check the returned point, the emitted
 * events and failed queries.
 */
#include "editor_transfer/editor_under_point.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "editor_transfer/fake_transfer_windows.h"

namespace fw::editor_transfer {
namespace {

using Index = std::optional<std::expected<std::int64_t, std::string>>;

// One window of a case: content area in physical pixels (title bar of 30 px above it).
struct Win {
  // The cases fill these fields by position, so a new field belongs at the end; one put in between
  // would shift the values after it.
  std::string label;
  PhysicalRect content;
  // `std::nullopt` scripts a window without a native window, an unexpected value a failed stacking
  // query.
  Index index = std::int64_t{1};
  double scale = 1;
  bool web_view = true;
  bool visible = true;
  bool background_only = false;
  bool focused = false;
  std::optional<std::string> visibility_error;
  std::optional<std::string> geometry_error;
};

class UnderPoint : public testing::Test {
 protected:
  void add(const Win& w) {
    // `place` sets scale, content and frame and returns the stored entry by reference, so the
    // lines below change what the queries will answer.
    auto& g = windows.place(w.label, w.content, w.scale, w.web_view);
    g.index = w.index;
    g.visible = w.visible;
    g.focused = w.focused;
    g.visibility_error = w.visibility_error;
    g.geometry_error = w.geometry_error;
    // Stored under the label as given, while the search looks under the mapped one, so this flag
    // takes effect for "editor-<n>" labels but not for parked ones.
    if (w.background_only) system.registries.payloads.store(w.label, 1, json::Value{{"backgroundOnly", true}});
  }
  // "" for no hit, the label for a hit, "error: <text>" for a failed search.
  std::string search(double x, double y, std::string_view source = "editor-1") {
    auto hit = find_editor_under_point(system, windows, source, x, y);
    if (!hit) return "error: " + hit.error();
    return *hit ? (*hit)->target_label : "";
  }

  // Declared first because the two members below are built from it, and members are built in the
  // order of declaration.
  editor::FakeEditorShell shell;
  editor::EditorSystem system{shell};
  FakeTransferWindows windows{shell};
};

// The source editor-1 shows its content at (100, 100), 800 × 600 physical pixels; the point is in
// its content coordinates, so desktop X = clientX + 100 (at scale 1).
TEST_F(UnderPoint, EdgeTable) {
  const PhysicalRect source{100, 100, 800, 600};
  // `place` widens the content by 1 pixel on each side and adds 30 on top: left is 1000 - 1 = 999,
  // top is 100 - 30 - 1 = 69. In the source's coordinates the frame is x 899..1301 and y -31..301,
  // which gives the edge values used below.
  const PhysicalRect right{1000, 100, 400, 300};  // frame: x 999..1401, y 69..401
  struct Case {
    const char* what;
    std::vector<Win> others;
    double x, y;
    std::string expected;
  };
  // In the first case editor-2 lies exactly over the source, so the empty result can only come
  // from the early return for points inside the source. Point (1000, 50) is desktop (1100, 150),
  // well inside `right`. At scale 2 the frame starts at pixel 1999, or point 999.5: client x 900
  // is desktop 1000 and hits, while 899 is 999 and misses.
  const Case cases[] = {
      {"the right and bottom edges of the source's content are inside it", {{"editor-2", {100, 100, 800, 600}}},
       800, 600, ""},
      {"just past the right edge, over no window", {}, 800.5, 10, ""},
      {"the left edge of a frame counts", {{"editor-2", right}}, 899, 10, "editor-2"},
      {"the right edge of a frame counts", {{"editor-2", right}}, 1301, 10, "editor-2"},
      {"the title bar belongs to the frame", {{"editor-2", right}}, 950, -31, "editor-2"},
      {"one pixel past the frame is outside", {{"editor-2", right}}, 1301.5, 10, ""},
      {"overlapping windows: the smaller positive index wins",
       {{"editor-2", right, std::int64_t{3}}, {"editor-3", right, std::int64_t{1}}}, 1000, 50, "editor-3"},
      {"index 0 loses to any positive index",
       {{"editor-2", right, std::int64_t{0}}, {"editor-3", right, std::int64_t{7}}}, 1000, 50, "editor-3"},
      {"equal keys: the label that sorts first (editor-10 before editor-2)",
       {{"editor-2", right, std::int64_t{2}}, {"editor-10", right, std::int64_t{2}}}, 1000, 50, "editor-10"},
      {"a parked editor's shell is a hit as its editor",
       {{"parked-editor-4", right, std::int64_t{1}, 1, false}}, 1000, 50, "editor-4"},
      {"background-only editors are never hits",
       {{"editor-5", right, std::int64_t{1}, 1, true, true, true}}, 1000, 50, ""},
      {"hidden windows are never hits", {{"editor-6", right, std::int64_t{1}, 1, true, false}}, 1000, 50, ""},
      {"the source window itself is never a hit (its title bar)", {}, 400, -20, ""},
      {"a parked shell of the source is the source", {{"parked-editor-1", right, std::int64_t{1}, 1, false}},
       1000, 50, ""},
      {"labels that are not canonical are no editors",
       {{"editor-007", right}, {"editor-0", right}, {"parked-editor-01", right}, {"settings", right}}, 1000, 50, ""},
      {"a failed visibility query skips the window",
       {{"editor-2", right, std::int64_t{1}, 1, true, true, false, false, "gone"}, {"editor-3", right, std::int64_t{5}}},
       1000, 50, "editor-3"},
      {"a failed frame query of a candidate ends the search",
       {{"editor-2", right, std::int64_t{1}, 1, true, true, false, false, std::nullopt, "frame unreadable"}},
       1000, 50, "error: frame unreadable"},
      {"without a native window the focused one comes first",
       {{"editor-3", right, std::int64_t{1}}, {"editor-9", right, std::nullopt, 1, true, true, false, true}},
       1000, 50, "editor-9"},
      {"without a native window an unfocused one keys 1 and ties by label",
       {{"editor-3", right, std::int64_t{1}}, {"editor-20", right, std::nullopt}}, 1000, 50, "editor-20"},
      {"a failed guarded index query sorts last",
       {{"editor-2", right, Index(std::unexpected(std::string("Uncaught exception nil")))},
        {"editor-3", right, std::int64_t{4}}},
       1000, 50, "editor-3"},
      {"a window at scale 2: its frame in points",
       {{"editor-2", {2000, 200, 800, 600}, std::int64_t{1}, 2}}, 900, 100, "editor-2"},
      {"a window at scale 2: just left of its frame in points",
       {{"editor-2", {2000, 200, 800, 600}, std::int64_t{1}, 2}}, 899, 100, ""},
      {"a non-finite position", {}, std::numeric_limits<double>::infinity(), 0, "error: Invalid drop position"},
      {"a NaN position", {}, 0, std::nan(""), "error: Invalid drop position"},
  };
  for (const auto& c : cases) {
    // The fixture is new for each test but not for each pass of this loop. Windows, geometry and
    // payloads are all emptied, or a case would still see the windows and background-only marks of
    // the one before.
    shell.windows.clear();
    windows.geometry.clear();
    system.registries.payloads.remove_all_editors();
    add({"editor-1", source});
    for (const auto& w : c.others) add(w);
    // An expectation, not an assertion, so one failed case does not stop the rest; `what` tells
    // which one it was.
    EXPECT_EQ(search(c.x, c.y), c.expected) << c.what;
  }
}

TEST_F(UnderPoint, TheHitCarriesTheDesktopPointInPoints) {
  add({"editor-1", {200, 100, 1600, 1200}, std::int64_t{1}, 2});  // 800 × 600 points at (100, 50)
  add({"editor-2", {2000, 200, 800, 600}, std::int64_t{1}, 2});
  // The source's content starts at (200 / 2, 100 / 2) = (100, 50), so the desktop point is (1050,
  // 110). The frame of editor-2 starts at (999.5, 84.5) in points and contains it.
  auto hit = find_editor_under_point(system, windows, "editor-1", 950, 60);
  // Tests both levels, search succeeded and editor found, before the lines below dereference them.
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ((*hit)->target_label, "editor-2");
  EXPECT_DOUBLE_EQ((*hit)->x, 1050);
  EXPECT_DOUBLE_EQ((*hit)->y, 110);
  // The source's geometry is read before any candidate is looked at, so its failure ends the
  // search even though editor-2 is still under the point.
  windows.geometry["editor-1"].geometry_error = "source unreadable";
  EXPECT_EQ(search(950, 60), "error: source unreadable");
}

TEST_F(UnderPoint, HoverReportsTheTargetInItsOwnContentCoordinates) {
  add({"editor-1", {100, 100, 800, 600}});
  add({"editor-2", {1000, 100, 400, 300}});
  // Client (950, 20) is desktop (1050, 120); less the target's content origin (1000, 100) that
  // gives the x 50 and y 20 expected below.
  ASSERT_TRUE(preview_timeline_transfer(system, windows, "editor-1", 950, 20, 3));
  // One missing coordinate is enough for a null report, even though y is given.
  ASSERT_TRUE(preview_timeline_transfer(system, windows, "editor-1", std::nullopt, 20, 3));
  ASSERT_TRUE(preview_timeline_transfer(system, windows, "editor-1", 10, 10, 3));  // inside the source
  // Compared as text, so key order and number format count too: the keys are sorted and the
  // coordinates are written as 50.0. There is one event per call, in call order.
  EXPECT_EQ(windows.broadcasts, (std::vector<std::string>{
                                    R"(timeline-transfer-hover {"itemCount":3,"targetLabel":"editor-2","x":50.0,"y":20.0})",
                                    "timeline-transfer-hover null",
                                    "timeline-transfer-hover null",
                                }));
}

TEST_F(UnderPoint, HoverOverAParkedShellIsNullAndAFailedSearchEmitsNothing) {
  add({"editor-1", {100, 100, 800, 600}});
  // The last value makes this a window without a web view. The search still answers "editor-2",
  // but no page is open under that label, so the report is null.
  add({"parked-editor-2", {1000, 100, 400, 300}, std::int64_t{1}, 1, false});
  ASSERT_TRUE(preview_timeline_transfer(system, windows, "editor-1", 950, 20, 1));
  EXPECT_EQ(windows.broadcasts, std::vector<std::string>{"timeline-transfer-hover null"});
  // Makes the scale query of the candidate fail, which ends the search with this text.
  windows.geometry["parked-editor-2"].geometry_error = "no frame";
  auto failed = preview_timeline_transfer(system, windows, "editor-1", 950, 20, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no frame");
  // Still the one event from the first call: the failed search returned before anything was
  // emitted.
  EXPECT_EQ(windows.broadcasts.size(), 1u);
}

}  // namespace
}  // namespace fw::editor_transfer
