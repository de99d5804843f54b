/*
 * Checks how the preview's sources combine over time, and how the pointer is turned into a
 * position within the captured area. The sources are process-wide, so the fixture clears them
 * around each test. Time is passed in as offsets from one fixed instant, which lets the 180 s
 * limit be tested without sleeping.
 */
#include "agent_preview/preview_state.h"

#include <gtest/gtest.h>

#include "agent_preview/pointer_approval.h"
#include "agent_preview/preview_frame_task.h"
#include "common/handoff_flag.h"
#include "recording/session_state.h"

namespace fw::agent_preview {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const SteadyTime t0 = std::chrono::steady_clock::now();

class AgentPreviewState : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Runs before and after each test, so neither an earlier test nor a failed assertion leaves a
  // source set for the next one.
  static void reset() {
    clear_agent_preparing();
    clear_pointer_approval();
    recording::clear_tray_recording_status();
    HANDOFF_ACTIVE.store(false);
  }
};

// A preparing record counts for exactly 180 s; the first read after that empties it for good.
TEST_F(AgentPreviewState, PreparingRecordIsCurrentForExactly180Seconds) {
  const struct {
    SteadyTime read_at;
    bool current;
  } cases[] = {
      {t0 - seconds(5), true},  // set-at in the future counts as no time passed
      {t0, true},
      {t0 + seconds(180), true},
      {t0 + seconds(180) + milliseconds(1), false},
  };
  for (const auto& c : cases) {
    // Set again for each case, because an expired read empties the record.
    set_agent_preparing("Mail", "Opening", t0);
    const auto read = current_agent_preparing(c.read_at);
    EXPECT_EQ(read.has_value(), c.current) << (c.read_at - t0).count();
    // At t0 the record would still be current, so finding none shows that it was removed and not
    // merely judged too old.
    if (!c.current) EXPECT_FALSE(current_agent_preparing(t0)) << "an expired record is emptied by its reader";
  }
  // Presence of the record decides, not its texts: two empty strings still count as preparing.
  set_agent_preparing("", "", t0);
  ASSERT_TRUE(current_agent_preparing(t0));
  EXPECT_EQ(current_agent_preparing(t0)->subject, "") << "an empty text is stored as it is";
}

// The preview is wanted while anything is shown, idle when nothing but an agent recording is.
TEST_F(AgentPreviewState, WantedAndIdleFollowEachSource) {
  EXPECT_FALSE(agent_preview_wanted(t0));
  EXPECT_TRUE(agent_preview_idle(t0));
  EXPECT_FALSE(agent_preview_status(t0)) << "nothing left to show";

  recording::set_tray_recording_status("Display 1", false);
  update_agent_activity_subject("Mail");
  EXPECT_TRUE(agent_preview_wanted(t0));
  EXPECT_TRUE(agent_preview_idle(t0)) << "idle ignores the agent recording";
  // Both sources now exist with different subjects; the recording's "Mail" must win over "Notes".
  set_agent_preparing("Notes", "Opening", t0);
  auto status = agent_preview_status(t0);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->subject, "Mail");
  EXPECT_FALSE(status->preparing) << "no preparing phase while a recording runs";
  recording::clear_tray_recording_status();
  // A late update must not bring a cleared status back.
  update_agent_activity_subject("ignored");
  EXPECT_FALSE(recording::tray_recording_status());

  // The preparing record set during the recording was kept, so it shows as soon as the recording
  // is gone.
  status = agent_preview_status(t0);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->subject, "Notes");
  EXPECT_EQ(status->preparing, "Opening");
  EXPECT_FALSE(agent_preview_idle(t0));
  EXPECT_FALSE(agent_preview_status(t0 + seconds(181))) << "the expired record leaves nothing to show";

  ASSERT_TRUE(record_pointer_approval_request("mouse-1-1", "drag the file", t0));
  EXPECT_TRUE(agent_preview_wanted(t0));
  EXPECT_FALSE(agent_preview_idle(t0));
  status = agent_preview_status(t0);
  ASSERT_TRUE(status);
  // A pointer request alone gives a status to show, but no subject.
  EXPECT_FALSE(status->subject);
  EXPECT_TRUE(agent_preview_idle(t0 + seconds(181))) << "an unanswered request stops counting after 180 s";
  clear_pointer_approval();

  HANDOFF_ACTIVE.store(true);
  // The record carries a subject and a phase; during a hand-off only the phase comes through.
  set_agent_preparing("Notes", "Opening", t0);
  status = agent_preview_status(t0);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->subject) << "a waiting hand-off names no subject";
  EXPECT_EQ(status->preparing, "Opening");
  EXPECT_FALSE(agent_preview_idle(t0));
}

// The cursor sent with each frame: relative to the captured area, only for isolated input.
TEST_F(AgentPreviewState, CursorIsThePointerTheRecordingShowsWithinItsArea) {
  recording::ActiveRecording take;
  take.capture_space = recording::CaptureSpace{100, 100, 800, 400};
  take.authored_pointer = recording::Point{200, 100};
  EXPECT_FALSE(preview_cursor(take)) << "physical input: the real pointer is shown";
  take.isolate_physical_input = true;
  auto cursor = preview_cursor(take);
  ASSERT_TRUE(cursor);
  // 200 / 800 and 100 / 400 both give 0.25: the pointer is already relative to the area, so the
  // area's own origin of 100, 100 is not subtracted.
  EXPECT_EQ(json::write(*cursor), R"({"x":0.25,"y":0.25})");
  // Positions outside the area are clamped to its edges, 0 and 1.
  take.authored_pointer = recording::Point{-5, 1e9};
  EXPECT_EQ(json::write(*preview_cursor(take)), R"({"x":0.0,"y":1.0})");
  take.computer_use_cursor = true;
  EXPECT_FALSE(preview_cursor(take)) << "software cursor without samples";
  // The sample decides here, 400 / 800 and 200 / 400, although the authored pointer still lies far
  // outside.
  take.cursor_positions.push_back({400, 200, 0, "position", std::nullopt});
  EXPECT_EQ(json::write(*preview_cursor(take)), R"({"x":0.5,"y":0.5})");
  // A zero width allows no ratio, so no cursor is given even though a sample exists.
  take.capture_space->width = 0;
  EXPECT_FALSE(preview_cursor(take));
}

}  // namespace
}  // namespace fw::agent_preview
