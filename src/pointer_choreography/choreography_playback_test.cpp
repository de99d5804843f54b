// The choreography worker on private takes and registries with the real monotonic clock: stored
// timestamps of every timeline row, the result objects, cancellation while armed and mid-drag, a take
// stopped or replaced under the worker, and the click count of the whole take.
#include "pointer_choreography/choreography_playback.h"

#include <gtest/gtest.h>

#include <thread>

#include "pointer_choreography/choreography_test_support.h"

namespace fw::pointer_choreography {
namespace {

using recording::SessionSlot;
using testing::eventually;
using testing::gesture;
using testing::gesture_args;
using testing::instant_from_now;
using testing::take_started_at;

// One private take and one private registry for a single test, so that the fixed id "job-1" and
// the click counts of one case can't reach another. The slot and the registry are shared pointers
// because the worker thread gets copies of both, while the test goes on reading through its own.
struct Rig {
  std::shared_ptr<SessionSlot> slot = std::make_shared<SessionSlot>();
  std::shared_ptr<PointerChoreographyJobs> jobs = std::make_shared<PointerChoreographyJobs>();
  PointerChoreographyJob job;
  recording::MonotonicInstant started;

  // A take started `take_age_ms` ago and an armed job for `gestures` starting `start_in_ms` from now.
  PointerChoreographyWork arm(const std::string& gestures, std::int64_t start_in_ms, std::int64_t take_age_ms = 10'000,
                              const std::vector<recording::CursorPosition>& earlier = {}) {
    // The worker recognises its take by this instant alone, so the stored take and the work below
    // must carry the same value.
    started = instant_from_now(-take_age_ms);
    auto take = take_started_at(started);
    take.cursor_positions = earlier;
    slot->store(std::move(take));
    // The capture has the size that take_started_at gives the take, and there is no previous
    // endpoint, so the gestures start where their first points say.
    auto compiled = compile_pointer_choreography(gesture_args(gestures), PointerCoordinateSpace::Capture,
                                                 CaptureSpace{0, 0, 1000, 800}, std::nullopt);
    // The streamed error() is evaluated only when the check fails, which is the only time an error
    // exists.
    EXPECT_TRUE(compiled) << compiled.error();
    job.job_id = "job-1";
    job.gesture_count = compiled->size();
    job.start_epoch_ms = 5'000'000;
    // The job has to be in the registry before any worker starts, since the worker reports its
    // progress and outcome there.
    EXPECT_TRUE(jobs->insert_armed(job));
    // S from the take's own start, so that R is exact.
    const std::int64_t s_ns = started.total_ns() + (take_age_ms + start_in_ms) * 1'000'000;
    // S is split into whole seconds and the nanoseconds left over. With a take aged 10,000 ms and
    // a start at -9000 ms, S lies 1000 ms after the take's start. The work shares the job's cancel
    // flag, which is how a cancel through the registry reaches the waiting worker.
    return PointerChoreographyWork{job.job_id, std::move(*compiled), started, {s_ns / 1'000'000'000, s_ns % 1'000'000'000},
                                   job.cancel_flag, job.start_epoch_ms};
  }
  // A short move and then a 2 s drag starting now; answers the worker once it is inside the drag.
  std::thread play_into_a_drag() {
    // The drag begins at (50, 0), where the first move ends, and 400 ms after that move is over.
    // By the time the drag runs, gesture "a" has its result, which the cancel and stop tests count
    // on.
    auto work = arm("[" + gesture("a", 0, 0, 0, 50, 0, 200) + ", " +
                        gesture("drag", 600, 50, 0, 400, 300, 2000, R"(, "dragFromStart": true)") + "]",
                    20);
    std::thread worker(run_pointer_choreography, std::move(work), slot, jobs);
    // The count is tested first, so back() is never called on an empty list. The drag starts at x
    // = 50 and covers 350 points in 2000 ms, so x > 60 is reached about 57 ms into it, which
    // leaves the test almost two seconds to interrupt the drag. The caller must join the returned
    // thread.
    EXPECT_TRUE(eventually([&] {
      auto s = samples();
      return std::count_if(s.begin(), s.end(), [](const auto& p) { return p.event_type == "mouseDown"; }) == 1 &&
             s.back().event_type == "position" && s.back().x > 60;
    }));
    return worker;
  }
  // Dereferences the registry's answer unchecked, so arm() must have run first.
  json::Value status() { return *jobs->status(job.job_id); }
  // Copies the samples out inside the slot's access function, so it can be called while the worker
  // is still writing. An empty list means either no take in the slot or a take without samples.
  std::vector<recording::CursorPosition> samples() {
    return slot->with([](std::optional<ActiveRecording>& take) {
      return take ? take->cursor_positions : std::vector<recording::CursorPosition>{};
    });
  }
};

struct Edge {
  std::string type;
  std::uint64_t timestamp;
};

// Runs each gesture shape through the worker and compares stored timestamps and result fields. Two
// rows due at the same millisecond can't share a timestamp: the drag without lead-in has its start
// sample at 1000, so its mouseDown, also due at 1000, becomes 1001, and its mouseUp follows the
// last motion at 1200 as 1201. A raised row doesn't push later ones: in the unsettled click the
// mouseDown moves from 1250 to 1251, yet the mouseUp stays 110 ms after 1250, at 1360.
TEST(ChoreographyPlayback, EveryTimelineRowIsStoredAtItsPlannedTimestamp) {
  struct Case {
    const char* what;
    std::string gesture;
    std::vector<Edge> edges;  // the non-position samples in order
    std::uint64_t first_position, last_position, end_timestamp;
    const char* mode;
  };
  // The take started 1000 ms before S, so a gesture at atMs 0 asks for 1000 + its row's offset.
  const Case cases[] = {
      {"no button", gesture("move", 0, 0, 0, 100, 0, 200), {}, 1000, 1200, 1200, "none"},
      {"drag, no lead-in", gesture("drag", 0, 0, 0, 100, 0, 200, R"(, "dragFromStart": true)"),
       {{"mouseDown", 1001}, {"mouseUp", 1201}}, 1000, 1200, 1201, "dragFromStart"},
      {"drag after a lead-in", gesture("drag", 0, 0, 0, 100, 0, 200, R"(, "dragFromStart": true, "leadInMs": 40)"),
       {{"mouseDown", 1040}, {"mouseUp", 1241}}, 1000, 1240, 1241, "dragFromStart"},
      {"click, no settle",
       gesture("click", 0, 0, 0, 100, 0, 200, R"(, "clickAtEnd": true, "settleBeforeClickMs": 0, "leadInMs": 50)"),
       {{"mouseDown", 1251}, {"mouseUp", 1360}}, 1000, 1250, 1360, "clickAtEnd"},
      {"click after settling", gesture("click", 0, 0, 0, 100, 0, 200, R"(, "clickAtEnd": true)"),
       {{"mouseDown", 1300}, {"mouseUp", 1410}}, 1000, 1200, 1410, "clickAtEnd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // S lay 9 s ago: every deadline has passed and the rows are written one after another.
    auto work = rig.arm("[" + c.gesture + "]", -9000, 10'000);
    // Read now, because the next line moves the work away.
    const std::size_t planned = work.gestures[0].samples.size();
    // Called on the test's own thread: with every deadline in the past it returns without waiting.
    run_pointer_choreography(std::move(work), rig.slot, rig.jobs);

    const json::Value status = rig.status();
    // Fatal, because the lines below index into the results.
    ASSERT_EQ(status["phase"], "completed") << status.dump();
    ASSERT_EQ(status["results"].size(), 1u);
    const json::Value& r = status["results"][0];
    std::vector<std::uint64_t> positions;
    std::vector<Edge> edges;
    std::uint64_t previous = 0;
    for (const auto& s : rig.samples()) {
      // Timestamps must rise strictly across motion samples and button edges alike, not just
      // within each kind.
      EXPECT_GT(s.timestamp, previous);
      previous = s.timestamp;
      if (s.event_type == "position") positions.push_back(s.timestamp);
      else edges.push_back({s.event_type, s.timestamp});
      // Authored samples carry no cursor type, unlike the physical ones with "arrow" further down.
      EXPECT_FALSE(s.cursor_type);
    }
    EXPECT_EQ(positions.size(), planned);
    // The reported count covers the position samples only; button edges are not part of it.
    EXPECT_EQ(r["sampleCount"], planned);
    EXPECT_EQ(positions.front(), c.first_position);
    EXPECT_EQ(positions.back(), c.last_position);
    // Fatal, since the loop uses one index for both lists.
    ASSERT_EQ(edges.size(), c.edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].type, c.edges[i].type);
      EXPECT_EQ(edges[i].timestamp, c.edges[i].timestamp) << edges[i].type;
    }
    EXPECT_EQ(r["nativeStartTimestampMs"], c.first_position);
    EXPECT_EQ(r["nativeEndTimestampMs"], c.end_timestamp);
    EXPECT_EQ(r["buttonEdgeMode"], c.mode);
    EXPECT_EQ(r["cursorTimestampSource"], "authored-deadline-relative-to-recording");
    EXPECT_EQ(r["startAdjustedForContinuity"], false);
    // Coordinates must stay floating point in the JSON even when they are whole numbers, so 100 is
    // stored as 100.0.
    EXPECT_TRUE(r["captureX"].is_number_float());
    EXPECT_EQ(r["captureX"], 100.0);
    EXPECT_GE(r["latenessMs"].get<std::uint64_t>(), 9000u);  // reported, not compensated
    // Pins the number of keys in the result object. Adding or dropping one fails here and means
    // the key lists below need a look too.
    EXPECT_EQ(r.size(), 38u);
    const bool click = std::string(c.mode) == "clickAtEnd", drag = std::string(c.mode) == "dragFromStart";
    // The keys are present in every result and are null when the gesture has no such edge, so a
    // reader never has to test for a missing key.
    for (const char* key : {"clickDownTimestampMs", "clickDownActualAtMs", "clickDownActualAtEpochMs",
                            "clickDownLatenessMs"})
      EXPECT_EQ(r[key].is_null(), !click) << key;
    for (const char* key : {"dragDownScheduledAtMs", "dragDownTimestampMs", "dragDownActualAtMs",
                            "dragDownActualAtEpochMs", "dragDownLatenessMs", "dragUpScheduledAtMs",
                            "dragUpTimestampMs", "dragUpActualAtMs", "dragUpActualAtEpochMs", "dragUpLatenessMs"})
      EXPECT_EQ(r[key].is_null(), !drag) << key;
    if (click) EXPECT_EQ(r["clickDownTimestampMs"], c.edges[0].timestamp);
    if (drag) {
      EXPECT_EQ(r["dragDownTimestampMs"], c.edges[0].timestamp);
      EXPECT_EQ(r["dragUpTimestampMs"], c.edges[1].timestamp);
      // Scheduled times count from the gesture's start, not from the take's: with a lead-in of 40
      // this is 240, while the stored timestamp is 1241.
      EXPECT_EQ(r["dragUpScheduledAtMs"], r["leadInMs"].get<std::uint64_t>() + 200);
      // Epoch times are the job's start epoch, set to 5,000,000 in arm(), plus the offset from S.
      EXPECT_EQ(r["dragDownActualAtEpochMs"], 5'000'000 + r["dragDownActualAtMs"].get<std::uint64_t>());
    }
    EXPECT_EQ(r["clickEventsAfterGesture"], click || drag ? 1 : 0);
    // The hold ends 300 ms after the worker, whichever way it ended.
    rig.slot->with([&](std::optional<ActiveRecording>& take) {
      // A fatal check leaves only this lambda, and it compiles because the lambda returns void.
      ASSERT_TRUE(take->takeover_not_before);
      // An upper bound is enough: the clock has moved on since the worker set the hold, so now
      // plus 300 ms can only be the same or later.
      EXPECT_LE(*take->takeover_not_before, instant_from_now(300));
      EXPECT_TRUE(take->authored_input_seen);
    });
  }
}

// Gesture "b" is planned 600 ms after S and is therefore about 900 ms overdue, yet it keeps its
// timestamps 1600 to 1800. Being late changes the reported lateness and nothing in the recorded
// timeline.
TEST(ChoreographyPlayback, ALateStartKeepsThePlannedTimestampsAndReportsTheLateness) {
  Rig rig;
  // S lies 1500 ms in the past, 1000 ms after the take's start.
  auto work = rig.arm("[" + gesture("a", 0, 0, 0, 100, 0, 200) + ", " + gesture("b", 600, 100, 0, 200, 0, 200) + "]",
                      -1500, 2500);
  run_pointer_choreography(std::move(work), rig.slot, rig.jobs);
  const json::Value status = rig.status();
  ASSERT_EQ(status["phase"], "completed");
  const auto& first = status["results"][0];
  EXPECT_GE(first["latenessMs"].get<std::uint64_t>(), 1500u);
  // Leaves a second for a slow machine on top of the 1500 ms that are certain.
  EXPECT_LT(first["latenessMs"].get<std::uint64_t>(), 2500u);
  EXPECT_GE(status["maxLatenessMs"], first["latenessMs"]);
  EXPECT_GE(status["maxSampleLatenessMs"].get<std::uint64_t>(), 1000u);
  EXPECT_EQ(first["nativeStartTimestampMs"], 1000);
  EXPECT_EQ(status["results"][1]["nativeStartTimestampMs"], 1600);
  EXPECT_EQ(status["results"][1]["nativeEndTimestampMs"], 1800);
  EXPECT_FALSE(status["actualStartedAtEpochMs"].is_null());
}

// The start is 10 s away, so a worker that ends within 2 s must have seen the flag and not its
// deadline. The answer to cancel still says "armed": the request only raises the flag, and the
// worker itself moves the job to "cancelled".
TEST(ChoreographyPlayback, CancellingWhileArmedEndsWithoutAWrite) {
  Rig rig;
  auto work = rig.arm("[" + gesture("a", 0, 0, 0, 100, 0, 200) + "]", 10'000);
  std::thread worker(run_pointer_choreography, std::move(work), rig.slot, rig.jobs);
  const auto t0 = std::chrono::steady_clock::now();
  const json::Value answer = *rig.jobs->cancel("job-1");
  EXPECT_EQ(answer["phase"], "armed");
  EXPECT_EQ(answer["cancellationRequested"], true);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  const json::Value status = rig.status();
  EXPECT_EQ(status["phase"], "cancelled");
  EXPECT_TRUE(status["actualStartedAtEpochMs"].is_null());
  // The job gets a completion time although it never got a start time.
  EXPECT_FALSE(status["completedAtEpochMs"].is_null());
  EXPECT_EQ(status["results"], json::Value::array());
  EXPECT_EQ(status["cancellationHadActiveMouseDown"], false);
  EXPECT_EQ(status["balancedMouseUpOnCancellation"], false);
  EXPECT_TRUE(status["cancellationMouseUpTimestampMs"].is_null());
  EXPECT_TRUE(rig.samples().empty());
}

TEST(ChoreographyPlayback, CancellingMidDragBalancesTheHeldButton) {
  Rig rig;
  std::thread worker = rig.play_into_a_drag();
  EXPECT_EQ(rig.jobs->cancel("job-1")->at("phase"), "running");
  worker.join();
  const auto samples = rig.samples();
  const auto& up = samples.back();
  // The index is valid because play_into_a_drag returns only once a motion sample follows the
  // mouseDown.
  const auto& last_motion = samples[samples.size() - 2];
  EXPECT_EQ(up.event_type, "mouseUp");
  EXPECT_EQ(last_motion.event_type, "position");
  // The button is released where the pointer was last written, not at the drag's planned end (400,
  // 300).
  EXPECT_EQ(up.x, last_motion.x);
  EXPECT_EQ(up.y, last_motion.y);
  EXPECT_GT(up.timestamp, last_motion.timestamp);
  EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](const auto& p) { return p.event_type == "mouseUp"; }), 1);
  const json::Value status = rig.status();
  EXPECT_EQ(status["phase"], "cancelled");
  EXPECT_EQ(status["cancellationHadActiveMouseDown"], true);
  EXPECT_EQ(status["balancedMouseUpOnCancellation"], true);
  EXPECT_EQ(status["cancellationMouseUpTimestampMs"], up.timestamp);
  ASSERT_EQ(status["results"].size(), 1u);  // the interrupted drag has none
  EXPECT_EQ(status["results"][0]["id"], "a");
  EXPECT_TRUE(status["activeGestureId"].is_null());
}

TEST(ChoreographyPlayback, AStoppedTakeFailsTheJobAndKeepsEarlierResults) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "stopped");
    Rig rig;
    std::thread worker = rig.play_into_a_drag();
    // Takes the recording out of the slot and keeps it, so that its last sample can be checked
    // after the worker has ended.
    auto stopped = rig.slot->take();
    if (replaced) rig.slot->store(take_started_at(instant_from_now(0)));
    worker.join();
    const json::Value status = rig.status();
    EXPECT_EQ(status["phase"], "failed");
    EXPECT_EQ(status["error"], replaced ? kChangedDuring : kStoppedDuring);
    ASSERT_EQ(status["results"].size(), 1u);
    EXPECT_EQ(status["results"][0]["id"], "a");
    EXPECT_EQ(status["cancellationRequested"], false);
    // In the stopped case the slot holds no take; in the replaced case it holds the new one, which
    // must have no samples.
    EXPECT_TRUE(rig.samples().empty());  // nothing, not even the balancing mouseUp, reaches a new take
    // The old take still ends in a motion sample, so no mouseUp was added to it either.
    EXPECT_EQ(stopped->cursor_positions.back().event_type, "position");
  }
}

// The 200 ms before S give the test time to swap or remove the take while the worker waits. The
// new take differs in its start instant, which yields the "changed" text; an empty slot yields the
// "stopped" text.
TEST(ChoreographyPlayback, ANewTakeBeforeTheStartFailsItUntouched) {
  Rig rig;
  auto work = rig.arm("[" + gesture("a", 0, 0, 0, 100, 0, 200) + "]", 200);
  std::thread worker(run_pointer_choreography, std::move(work), rig.slot, rig.jobs);
  rig.slot->store(take_started_at(instant_from_now(0)));
  worker.join();
  EXPECT_EQ(rig.status()["phase"], "failed");
  EXPECT_EQ(rig.status()["error"], kChangedBefore);
  EXPECT_TRUE(rig.status()["actualStartedAtEpochMs"].is_null());
  EXPECT_TRUE(rig.samples().empty());

  Rig gone;
  auto again = gone.arm("[" + gesture("a", 0, 0, 0, 100, 0, 200) + "]", 200);
  std::thread second(run_pointer_choreography, std::move(again), gone.slot, gone.jobs);
  (void)gone.slot->take();
  second.join();
  EXPECT_EQ(gone.status()["error"], kStoppedBefore);
}

TEST(ChoreographyPlayback, ClickCountsCoverEveryDownOfTheTake) {
  Rig rig;
  // One physical click before the choreography, at 10 and 20 ms, well below the first authored
  // timestamp of 1000.
  const std::vector<recording::CursorPosition> physical = {{500, 500, 10, "mouseDown", "arrow"},
                                                           {500, 500, 20, "mouseUp", "arrow"}};
  auto work = rig.arm("[" + gesture("a", 0, 0, 0, 100, 0, 200, R"(, "clickAtEnd": true)") + ", " +
                          gesture("b", 800, 100, 0, 200, 0, 200) + ", " +
                          gesture("c", 1600, 200, 0, 300, 0, 200, R"(, "clickAtEnd": true)") + "]",
                      -9000, 10'000, physical);
  run_pointer_choreography(std::move(work), rig.slot, rig.jobs);
  const json::Value status = rig.status();
  ASSERT_EQ(status["results"].size(), 3u);
  // The physical click and the one of "a" make 2, "b" has no click and stays at 2, and "c" makes
  // 3. Each count is taken as its gesture ends; counted after the whole run, all three would be 3.
  EXPECT_EQ(status["results"][0]["clickEventsAfterGesture"], 2);
  EXPECT_EQ(status["results"][1]["clickEventsAfterGesture"], 2);
  EXPECT_EQ(status["results"][2]["clickEventsAfterGesture"], 3);
}

TEST(ChoreographyPlayback, WaitsMeetTheirDeadlineAndSeeTheFlag) {
  std::atomic<bool> flag{false};
  for (int i = 0; i < 5; ++i) {
    const auto deadline = instant_from_now(20);
    ASSERT_TRUE(wait_until_deadline_or_cancelled(deadline, flag));
    // The wait may end late but never early.
    EXPECT_GE(recording::MonotonicInstant::now(), deadline);
  }
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    flag = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  // The deadline is a minute away, so returning within 5 s shows that the flag ended the wait.
  EXPECT_FALSE(wait_until_deadline_or_cancelled(instant_from_now(60'000), flag));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  raiser.join();
  // The deadline has passed as well, and the raised flag still wins.
  EXPECT_FALSE(wait_until_deadline_or_cancelled(instant_from_now(-1), flag));  // raised: false at once
}

TEST(ChoreographyPlayback, WritesIntoAnotherTakeAreRefused) {
  SessionSlot slot;
  const auto started = instant_from_now(-1000);
  EXPECT_EQ(append_authored_pointer_sample(slot, started, "position", started, 1, 1, 5).error(), kStoppedDuring);
  slot.store(take_started_at(started));
  EXPECT_EQ(append_authored_pointer_sample(slot, instant_from_now(0), "position", started, 1, 1, 5).error(),
            kChangedDuring);
  // Comparing with a plain number also demands success, as an error never equals a value. Getting
  // 5 shows that the refused write before it left nothing behind, or this one would have been
  // raised to 6.
  EXPECT_EQ(append_authored_pointer_sample(slot, started, "position", started, 1, 1, 5), 5u);
  EXPECT_EQ(append_authored_pointer_sample(slot, started, "mouseDown", started, 1, 1, 5), 6u);
  // Without a requested timestamp the elapsed time is used, about 1000 ms here, which is already
  // past the last sample at 6.
  const auto elapsed = append_authored_pointer_sample(slot, started, "mouseUp", started, 1, 1, std::nullopt);
  EXPECT_GE(*elapsed, 1000u);
  EXPECT_LT(*elapsed, 5000u);
}

}  // namespace
}  // namespace fw::pointer_choreography
