// The progress poll on an injected monotonic time: percentage, frame rate and the printed line.
#include "export/render_progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fw::exports {
namespace {

using namespace std::chrono_literals;

// Feeds hand-built records and times to the poll, which reads neither the shared record nor the
// real clock, so the expected rates are exact: 150 frames over 10 s give 15.0.
TEST(RenderProgressPoll, PercentageFpsAndLineFollowTheRecord) {
  // An arbitrary instant; only the distance of `now` from it counts.
  const ProgressClock::time_point start{1000s};
  const struct {
    // Filled in the order active, stage, current frame, total, start, error; `{}` takes the
    // defaults, the idle record before any export.
    BrowserRenderProgress record;
    ProgressClock::time_point now;
    // Compared as whole text, so key order, the `.0` of floating values and the explicit null
    // error are checked as well.
    const char* answer;
    const char* line;  // nullptr: none printed
  } cases[] = {
      {{}, start,
       R"({"active":false,"stage":"idle","current_frame":0,"total_frames":0,"percentage":0.0,"fps":0.0,"error":null})",
       "[render-progress] active=false stage=idle frame=0/0\n"},
      {{true, "rendering", 150, 300, start, std::nullopt}, start + 10s,
       R"({"active":true,"stage":"rendering","current_frame":150,"total_frames":300,"percentage":50.0,"fps":15.0,"error":null})",
       nullptr},
      {{false, "complete", 300, 300, start, std::nullopt}, start + 20s,
       R"({"active":false,"stage":"complete","current_frame":300,"total_frames":300,"percentage":100.0,"fps":15.0,"error":null})",
       "[render-progress] active=false stage=complete frame=300/300\n"},
      // Active at its last frame prints; more frames than total stays at 100.
      {{true, "encoding", 30, 30, start, std::nullopt}, start + 1s,
       R"({"active":true,"stage":"encoding","current_frame":30,"total_frames":30,"percentage":100.0,"fps":30.0,"error":null})",
       "[render-progress] active=true stage=encoding frame=30/30\n"},
      {{false, "error", 400, 300, start, "Cancelled by user"}, start + 4s,
       R"({"active":false,"stage":"error","current_frame":400,"total_frames":300,"percentage":100.0,"fps":100.0,"error":"Cancelled by user"})",
       "[render-progress] active=false stage=error frame=400/300\n"},
      // A clock that reads before the start, or no start, gives 0 frames per second.
      {{true, "rendering", 10, 20, start, std::nullopt}, start - 1s,
       R"({"active":true,"stage":"rendering","current_frame":10,"total_frames":20,"percentage":50.0,"fps":0.0,"error":null})",
       nullptr},
      {{true, "preparing", 0, 20, start, std::nullopt}, start,
       R"({"active":true,"stage":"preparing","current_frame":0,"total_frames":20,"percentage":0.0,"fps":0.0,"error":null})",
       nullptr},
      {{true, "rendering", 5, 20, std::nullopt, std::nullopt}, start,
       R"({"active":true,"stage":"rendering","current_frame":5,"total_frames":20,"percentage":25.0,"fps":0.0,"error":null})",
       nullptr},
  };
  for (const auto& c : cases) {
    const ProgressPoll poll = poll_render_progress(c.record, c.now);
    EXPECT_EQ(json::write(poll.answer), c.answer);
    // An absent line becomes a text on both sides, so a missing line and an unexpected one both
    // fail with a readable difference. The streamed answer tells which case it was.
    EXPECT_EQ(poll.line.value_or("<none>"), c.line ? c.line : "<none>") << c.answer;
  }
}

// Works on the process-wide record and leaves it active with 120 frames, so a later test in the
// same process must not count on the idle defaults.
TEST(RenderProgressPoll, StartResetsTheRecordForANewExport) {
  // Leftovers of a failed export, each different from what the start must write.
  update_render_progress([](BrowserRenderProgress& p) {
    p.stage = "error";
    p.current_frame = 9;
    p.error = "old";
  });
  start_render_progress(120);
  const BrowserRenderProgress p = render_progress();
  EXPECT_TRUE(p.active);
  EXPECT_EQ(p.stage, "preparing");
  EXPECT_EQ(p.current_frame, 0u);
  EXPECT_EQ(p.total_frames, 120u);
  // Only its presence is checked, because the start reads the real clock.
  EXPECT_TRUE(p.started_at.has_value());
  EXPECT_FALSE(p.error.has_value());
}

}  // namespace
}  // namespace fw::exports
