// The overlay build, focus, click-through and close against a scripted window host: permission,
// the old overlays gone before the new ones, queries and printed lines, a failed build, labels past
// "overlay-9", and a camera preview shown while a build clears the previews.
#include "overlay/selection_overlays.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "camera_capture.h"
#include "overlay/overlay_cursor.h"
#include "recording/camera_sessions.h"

namespace fw::overlay {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A Desk holds the state the tests set and read, and its callbacks capture `this`, so it must
// outlive each host made from it. A new host() works on the same state, so the windows of one
// build are still open for the next call.
struct Desk {
  // Not recursive: a callback that needs `windows` calls note() first and locks only afterwards,
  // because locking twice on one thread would hang.
  std::mutex mutex;
  bool allowed = true;
  bool composited = true;
  // The second display starts where the first ends and 200 higher, so a negative origin has to
  // survive into the page address and the printed line.
  std::vector<CaptureArea> displays = {{0, 0, 1512, 982}, {1512, -200, 1920, 1080}};
  std::map<std::string, std::string> windows = {{"main", "index.html"}};  // label → page
  // Last value set for each label; a label with no window gets no entry.
  std::map<std::string, bool> click_through;
  std::optional<recording::Point> pointer;
  std::string fail_label;       // creating this label fails
  std::string click_fail_label;  // click-through of this label fails
  std::vector<std::string> log;  // requests in order
  int cursor_tasks = 0;

  void note(const std::string& line) {
    std::lock_guard lock(mutex);
    log.push_back(line);
  }

  OverlayHost host() {
    OverlayHost h;
    h.screen_capture_allowed = [this] { return allowed; };
    h.displays = [this] { return displays; };
    h.window_labels = [this] {
      std::lock_guard lock(mutex);
      std::vector<std::string> labels;
      for (const auto& [label, page] : windows) labels.push_back(label);
      return labels;
    };
    // The window is gone as soon as the close is requested, so the wait that follows succeeds at
    // once and only the log shows the order of the two.
    h.request_close = [this](const std::string& label) {
      note("close " + label);
      std::lock_guard lock(mutex);
      windows.erase(label);
    };
    // The time limit is ignored: the answer is whether the label is gone at this moment.
    h.wait_closed = [this](const std::string& label, std::chrono::milliseconds) {
      note("wait " + label);
      std::lock_guard lock(mutex);
      return windows.count(label) == 0;
    };
    // The request is logged before either refusal, so a failed creation still shows in the log. A
    // label that is still open is refused, so a build that skipped closing the old overlays would
    // fail here.
    h.create_window = [this](const OverlayWindowSpec& spec) -> std::expected<void, std::string> {
      note("create " + spec.label);
      if (spec.label == fail_label) return std::unexpected(std::string("no visual"));
      std::lock_guard lock(mutex);
      if (windows.count(spec.label)) return std::unexpected(std::string("a window with label " + spec.label + " exists"));
      windows[spec.label] = spec.url;
      return {};
    };
    h.compositing = [this] { return composited; };
    h.set_main_level = [this](std::int64_t level) {
      note("main level " + std::to_string(level));
      return windows.count("main") > 0;
    };
    h.pointer = [this] { return pointer; };
    // Logged only when the window is open, so a focus line names a window that took the focus and
    // not a mere attempt.
    h.present_and_focus = [this](const std::string& label) {
      const bool open = windows.count(label) > 0;
      if (open) note("focus " + label);
      return open;
    };
    h.clear_window = [this](const std::string& label) { note("clear " + label); };
    // The scripted failure comes first; after that an unknown label counts as success and leaves
    // `click_through` unchanged.
    h.set_click_through = [this](const std::string& label, bool enabled) -> std::expected<void, std::string> {
      if (label == click_fail_label) return std::unexpected(std::string("BadWindow"));
      if (windows.count(label)) click_through[label] = enabled;
      return {};
    };
    h.emit_all = [this](const std::string& event, const json::Value& payload) { note("emit " + event + " " + json::write(payload)); };
    h.close_camera_windows = [this] { note("close camera windows"); };
    // Only counts the starts. No tracker runs, so nothing in the Desk resets
    // overlay_cursor_active().
    h.start_cursor_task = [this] { ++cursor_tasks; };
    return h;
  }
};

// The active flag lives outside the Desk, so it is reset on both sides of a test; left set, it
// would carry over into the next test's count of tracker starts.
class SelectionOverlays : public testing::Test {
 protected:
  void SetUp() override { overlay_cursor_active() = false; }
  void TearDown() override { overlay_cursor_active() = false; }
};

TEST_F(SelectionOverlays, BuildsOneOverlayPerDisplayAndRaisesMain) {
  Desk desk;
  // The second display covers x 1512 to 3432 and y -200 to 880, so this point lies on it and
  // "overlay-1" takes the focus.
  desk.pointer = recording::Point{2000, 100};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(build_selection_overlays(desk.host(), "photo"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(desk.windows["overlay"],
            "selection-overlay.html?mode=photo&displayIndex=0&displayX=0&displayY=0&displayWidth=1512&displayHeight=982");
  EXPECT_EQ(desk.windows["overlay-1"],
            "selection-overlay.html?mode=photo&displayIndex=1&displayX=1512&displayY=-200&displayWidth=1920&displayHeight=1080");
  EXPECT_EQ(out,
            "Creating overlay windows for 2 displays\n"
            "✅ Created overlay window overlay at (0, 0) size 1512x982\n"
            "✅ Created overlay window overlay-1 at (1512, -200) size 1920x1080\n"
            "✅ All overlay windows created successfully for photo mode\n"
            "✅ Main window raised to level 25\n");
  // The order is the point here: cameras go before the first overlay is created, "main" is raised
  // after the last one, and focus comes at the end.
  EXPECT_THAT(desk.log, ElementsAre("close camera windows", "create overlay", "create overlay-1", "main level 25", "focus overlay-1"));
  EXPECT_EQ(desk.cursor_tasks, 1);
  // A second build closes the old overlays first, waits for each, and starts no second tracker.
  desk.log.clear();
  // With no compositor the page address gains "&still=1", checked below. The pointer has not
  // moved, so "overlay-1" is focused again.
  desk.composited = false;
  ASSERT_TRUE(build_selection_overlays(desk.host(), "video"));
  // Both close requests go out before the first wait, and both waits end before the first
  // creation, since a label still in use cannot be created again.
  EXPECT_THAT(desk.log, ElementsAre("close overlay", "close overlay-1", "close camera windows", "wait overlay", "wait overlay-1",
                                    "create overlay", "create overlay-1", "main level 25", "focus overlay-1"));
  EXPECT_THAT(desk.windows["overlay"], testing::EndsWith("&still=1"));
  EXPECT_THAT(desk.windows["overlay"], HasSubstr("mode=video&"));
  // Still 1 after two builds on the same Desk: the flag set by the first build keeps the second
  // from starting another tracker.
  EXPECT_EQ(desk.cursor_tasks, 1);
}

// A take clears the overlays off the screen only where they show a still picture (no compositor);
// they stay open for their keys.
TEST_F(SelectionOverlays, TakeClearsStillOverlaysOffTheScreen) {
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "compositor" : "no compositor");
    Desk desk;
    desk.composited = composited;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build_selection_overlays(desk.host(), "video"));
    // Drops the build's own requests, so what follows in the log comes from the clearing alone.
    desk.log.clear();
    clear_overlays_for_take(desk.host());
    const std::string out = testing::internal::GetCapturedStdout();
    if (composited) {
      EXPECT_TRUE(desk.log.empty());
    } else {
      EXPECT_THAT(desk.log, ElementsAre("clear overlay", "clear overlay-1"));
      EXPECT_THAT(out, HasSubstr("Cleared 2 overlay window(s) off the screen for the take"));
    }
    // The Desk's clear_window only logs while request_close erases the window, so finding both
    // labels here proves that no close was requested.
    EXPECT_THAT(open_overlay_labels(desk.host().window_labels()), ElementsAre("overlay", "overlay-1"));
  }
  // Nothing open: nothing to clear.
  Desk desk;
  // Without this the log could be empty merely because a compositor is present; now the missing
  // windows are the only reason.
  desk.composited = false;
  clear_overlays_for_take(desk.host());
  EXPECT_TRUE(desk.log.empty());
}

TEST_F(SelectionOverlays, RefusalsAndFailedBuilds) {
  Desk desk;
  // An overlay from an earlier build, there to show that a refusal leaves it open with its old
  // page.
  desk.windows["overlay"] = "old";
  desk.allowed = false;
  EXPECT_EQ(build_selection_overlays(desk.host(), "photo").error(), "Screen capture permission not granted");
  EXPECT_TRUE(desk.log.empty());  // nothing closed or created
  EXPECT_EQ(desk.windows["overlay"], "old");

  desk.allowed = true;
  // The old "overlay" is closed and created anew, then the second creation fails. The build stops
  // there and does not take back the first window.
  desk.fail_label = "overlay-1";
  EXPECT_EQ(build_selection_overlays(desk.host(), "photo").error(), "Failed to create overlay window overlay-1: no visual");
  EXPECT_TRUE(desk.windows.count("overlay"));  // the earlier overlay stays
  // Raising "main" and starting the tracker come after the creations, so a failed build reaches
  // neither.
  EXPECT_THAT(desk.log, testing::Not(testing::Contains(HasSubstr("main level"))));
  EXPECT_EQ(desk.cursor_tasks, 0);
}

TEST_F(SelectionOverlays, EmptyDisplayListStillSucceeds) {
  Desk desk;
  // With no displays there is no window to create or focus, yet the cameras are still closed,
  // "main" is raised and the tracker starts.
  desk.displays.clear();
  ASSERT_TRUE(build_selection_overlays(desk.host(), "photo"));
  EXPECT_THAT(desk.log, ElementsAre("close camera windows", "main level 25"));
  EXPECT_EQ(desk.cursor_tasks, 1);
}

TEST_F(SelectionOverlays, FocusFollowsThePointerWithEdgesIncluded) {
  Desk desk;
  // The displays share the edge x = 1920. With edges included both contain it and the first one
  // wins, so 1920 gives "overlay" while 1921 gives "overlay-1". The point at 5000 is on neither
  // display and falls back to "overlay", as does a missing pointer.
  desk.displays = {{0, 0, 1920, 1080}, {1920, 0, 1440, 900}};
  desk.windows["overlay"] = desk.windows["overlay-1"] = "page";
  struct Case {
    std::optional<recording::Point> at;
    const char* focused;
  } cases[] = {{recording::Point{1920, 10}, "focus overlay"},
               {recording::Point{1921, 10}, "focus overlay-1"},
               {recording::Point{5000, 10}, "focus overlay"},
               {std::nullopt, "focus overlay"}};
  for (const Case& c : cases) {
    desk.log.clear();
    desk.pointer = c.at;
    focus_overlay_under_pointer(desk.host());
    EXPECT_THAT(desk.log, ElementsAre(c.focused));
  }
  desk.windows.erase("overlay-1");  // the display's overlay is gone: "overlay" instead
  desk.log.clear();
  desk.pointer = recording::Point{2000, 10};
  focus_overlay_under_pointer(desk.host());
  EXPECT_THAT(desk.log, ElementsAre("focus overlay"));
}

TEST_F(SelectionOverlays, ClickThroughAndCloseReachEveryOverlay) {
  Desk desk;
  // The map yields "overlay-10" before "overlay-2", which lets the order checks below tell sorting
  // by number from sorting by text. "camera-preview-0" and "main" are not overlays and must be
  // left out when no label is given.
  for (const char* label : {"overlay", "overlay-1", "overlay-10", "overlay-2", "camera-preview-0"}) desk.windows[label] = "page";
  ASSERT_TRUE(set_overlay_click_through(desk.host(), true, std::nullopt));
  EXPECT_EQ(desk.click_through, (std::map<std::string, bool>{{"overlay", true}, {"overlay-1", true}, {"overlay-10", true}, {"overlay-2", true}}));
  // A label given by name is used as it stands, even when it is not an overlay.
  ASSERT_TRUE(set_overlay_click_through(desk.host(), true, std::string("main")));
  EXPECT_TRUE(desk.click_through["main"]);
  ASSERT_TRUE(set_overlay_click_through(desk.host(), true, std::string("gone")));
  EXPECT_FALSE(desk.click_through.count("gone"));
  desk.click_fail_label = "overlay-2";
  // Overlays are visited by number: 0, 1, 2, 10. The failure at 2 ends the pass, so 1 is already
  // false and 10 keeps its true.
  EXPECT_EQ(set_overlay_click_through(desk.host(), false, std::nullopt).error(), "Failed to set click-through for overlay-2: BadWindow");
  EXPECT_FALSE(desk.click_through["overlay-1"]);  // changed before the failure
  EXPECT_TRUE(desk.click_through["overlay-10"]);  // after it: untouched

  // No build ran in this test, so the flag is set by hand to show that closing clears it.
  overlay_cursor_active() = true;
  testing::internal::CaptureStdout();
  close_overlay_windows(desk.host());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Closed overlay window: overlay\nClosed overlay window: overlay-1\n"
            "Closed overlay window: overlay-2\nClosed overlay window: overlay-10\n");
  EXPECT_FALSE(overlay_cursor_active());
  // A superset, because the log also holds the close requests; of the order, only the last line is
  // checked.
  EXPECT_THAT(desk.log, testing::IsSupersetOf({"close camera windows", "emit overlay-closed null", "main level 3"}));
  EXPECT_EQ(desk.log.back(), "main level 3");
  // With nothing open it still clears the cameras, emits and lowers "main".
  desk.log.clear();
  close_overlay_windows(desk.host());
  EXPECT_THAT(desk.log, ElementsAre("close camera windows", "emit overlay-closed null", "main level 3"));
}

TEST_F(SelectionOverlays, ACameraCommandRacingABuildLetsItFinish) {
  // A main loop whose idle work keeps taking the preview map's lock, as camera commands on the main
  // thread do, while the build tears previewed cameras down (destroying waits for the main thread).
  GMainContext* context = g_main_context_default();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // This thread owns the default context while the loop runs, so it plays the main thread that
  // camera teardown waits for.
  std::thread main([&] {
    g_main_context_acquire(context);
    g_idle_add(
        [](gpointer) -> gboolean {
          // If the build held this lock while waiting for the main thread, this callback would
          // block on it and neither side could go on.
          std::lock_guard lock(recording::camera_preview_sessions().mutex);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    g_main_loop_run(loop);
    g_main_context_release(context);
  });
  for (const char* device : {"device-a", "device-b"}) {
    CameraCapture* handle = camera_capture_create();
    ASSERT_NE(handle, nullptr);
    recording::store_camera_preview_session(device, handle);
  }
  Desk desk;
  testing::internal::CaptureStderr();
  // The build gets its own thread, so the test's thread is free to time it.
  auto built = std::async(std::launch::async, [&] { return build_selection_overlays(desk.host(), "video").has_value(); });
  // A deadlock shows as a teardown that gave up waiting for the main thread (or no end at all).
  const bool finished = built.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::Not(HasSubstr("Timed out waiting for the main thread")));
  // The loop is stopped and joined before the fatal check on `finished`: a failed ASSERT returns
  // from the test, and destroying a thread that is still joinable ends the process.
  g_main_loop_quit(loop);
  main.join();
  g_main_loop_unref(loop);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(built.get());
  std::lock_guard lock(recording::camera_preview_sessions().mutex);
  EXPECT_TRUE(recording::camera_preview_sessions().sessions.empty());
}

}  // namespace
}  // namespace fw::overlay
