// External action jobs: the start command's checks and its armed document, status and cancel,
// pruning, and whole runs on the fake desk's virtual clock.
#include "external_action_driver/external_action_jobs.h"

#include <gtest/gtest.h>

#include "external_action_driver/external_action_track_reader.h"
#include "external_action_driver/fake_delivery_desk.h"
#include "external_action_driver/live_window_test_support.h"

namespace fw::external_action {
namespace {

using testing::FakeDesk;

// The one live window that compilations and preflights here are run against. Its area starts at
// 100,200 and measures 800 by 600, so the point [0.5,0.5] lands at 100 + 0.5*800 = 500 and 200 +
// 0.5*600 = 500, the coordinates the button checks expect.
const std::vector<capture::CaptureTarget>& windows() {
  static const std::vector<capture::CaptureTarget> list = {
      testing::live_window(101, 501, "Notes", "draft", CaptureArea{100, 200, 800, 600})};
  return list;
}

// The times matter to the tests below. The click is due at 100 and holds for 90, so it ends at
// 190; the text starts at 400 and ends at 435, one 35 ms interval between its two letters. The gap
// from 190 to 400 has no action in it, and 150 falls inside the hold.
constexpr std::string_view kClickAndType =
    R"([{"type":"click","id":"c1","atMs":100,"targetId":"w","pointerGestureId":"g","point":[0.5,0.5],
         "method":"pidEvent","holdMs":90},
        {"type":"typeText","id":"t1","atMs":400,"targetId":"w","text":"hi","intervalMs":35}])";

// Pastes `extra` unquoted between durationMs and targets, so a non-empty `extra` must end with its
// own comma. The document goes through the real reader, which means a change to the accepted
// format shows up here first.
ExternalActionTrack track(std::string_view actions = kClickAndType, std::string_view extra = "",
                          std::uint64_t duration_ms = 2000) {
  auto value = json::parse(fmt::format(
      R"({{"schemaVersion":"framewell.external-actions/v1","id":"take-1","durationMs":{},{}
          "targets":[{{"id":"w","windowId":101}}],"actions":{}}})",
      duration_ms, extra, actions));
  EXPECT_TRUE(value);
  auto read = deserialize_external_action_track(*value);
  EXPECT_TRUE(read) << read.error();
  return *read;
}

// Compiles against the same windows() list that start() passes on, so the hash equals the one the
// start computes for itself. It has its own trust query and therefore never sets off
// `during_compile`.
std::string hash_of(const ExternalActionTrack& t) {
  auto compiled = compile_external_action_track(t, windows(), [] { return 1; });
  EXPECT_TRUE(compiled) << compiled.error();
  return compiled ? compiled->track_hash : "";
}

// One registry, one desk, and the runs the starts spawned, kept to be run on the virtual clock.
struct Jobs {
  ExternalActionJobs jobs;
  FakeDesk desk;
  std::vector<std::function<void()>> runs;
  // Work to run inside the next compilation that a start makes, by way of the trust query. It
  // fires once.
  std::function<void()> during_compile;
  // When false, `spawn` refuses the run and keeps nothing.
  bool spawn_works = true;

  // The lambdas hold `this`, so the services and any kept run must not outlive this object.
  JobServices services() {
    JobServices s;
    s.is_trusted = [this] {
      // The hook is emptied before it is called. Work that starts another job reaches this query
      // again, and would otherwise call itself without end.
      if (auto work = std::exchange(during_compile, nullptr)) work();
      return 1;
    };
    s.ports = desk.ports();
    s.pid = 4242;
    // Only stores the run. A started job stays "armed" until run_all(), which lets a test look at
    // it or cancel it in between.
    s.spawn = [this](std::function<void()> run) {
      if (!spawn_works) return false;
      runs.push_back(std::move(run));
      return true;
    };
    return s;
  }

  std::expected<json::Value, std::string> start(ExternalActionTrack t, std::int64_t offset_ms = 0,
                                                std::optional<std::string> hash = std::nullopt) {
    StartArgs args;
    // The sum is made in signed numbers because the offset may be negative, as in a start 1500 ms
    // in the past.
    args.start_epoch_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(desk.ports().clock.wall_ms()) + offset_ms);
    // Must come before the track is moved into the arguments on the next line, since hash_of still
    // needs its contents.
    args.expected_track_hash = hash ? *hash : hash_of(t);
    args.track = std::move(t);
    return start_external_action_job(jobs, std::move(args), windows(), services());
  }

  json::Value status(const std::string& id) {
    auto answer = external_action_job_status(jobs, id);
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(json::Value());
  }

  // Starts the track now and runs it to its end; answers the final status document.
  json::Value run(ExternalActionTrack t, std::int64_t offset_ms = 0) {
    auto started = start(std::move(t), offset_ms);
    EXPECT_TRUE(started) << started.error();
    if (!started) return nullptr;
    run_all();
    return status((*started)["jobId"].get<std::string>());
  }

  void run_all() {
    // The list is taken out before the first run is called. A run that led to another start would
    // add to the new, empty list, so the loop's iterators stay valid and the added run waits for
    // the next run_all().
    for (auto& run : std::exchange(runs, {})) run();
  }
};

// Both limits are inclusive: 30000 ahead and 2000 behind are accepted, and one millisecond more is
// refused. An empty refusal text stands for an accepted start.
TEST(ExternalActionJobs, StartWindowIsThirtySecondsAheadToTwoBehind) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {30'000, ""},
      {30'001, "startEpochMs may be at most 30000ms ahead"},
      {-2'000, ""},
      {-2'001, "startEpochMs may be at most 2000ms in the past"},
  };
  for (const auto& [offset, refusal] : cases) {
    // Each case needs its own registry, because an accepted start leaves an armed job that would
    // make the next start fail for another reason.
    Jobs j;
    auto answer = j.start(track(), offset);
    EXPECT_EQ(answer ? "" : answer.error(), refusal) << offset;
  }
}

TEST(ExternalActionJobs, ArmedDocumentAndTheRefusalsThatChangeNothing) {
  Jobs j;
  const ExternalActionTrack t = track();
  // The same hash in capitals must count as a different one: the comparison is exact and does not
  // fold case.
  std::string upper = hash_of(t);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto changed = j.start(t, 0, upper);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(),
            "external action track or live window geometry changed after preflight; recompile the complete take");
  // The hash is checked before the run is handed over, so a refused start leaves nothing to run.
  EXPECT_TRUE(j.runs.empty());

  auto armed = j.start(t, 500);
  ASSERT_TRUE(armed) << armed.error();
  // Reading the clock after the start is good enough, since virtual time does not move while a job
  // is being registered.
  const std::uint64_t now = j.desk.ports().clock.wall_ms();
  // Compares the whole document, so an added or lost key fails as well as a wrong value. The id is
  // built from the process id, the creation time and the counter; it ends in 1 although a start
  // was refused before, so a refusal uses up no number.
  EXPECT_EQ(*armed, (json::Value{
                        {"jobId", fmt::format("external-actions-4242-{}-1", now)},
                        {"trackId", "take-1"},
                        {"trackHash", hash_of(t)},
                        {"phase", "armed"},
                        {"startEpochMs", now + 500},
                        {"createdAtEpochMs", now},
                        {"actualStartedAtEpochMs", nullptr},
                        {"completedAtEpochMs", nullptr},
                        {"activeActionId", nullptr},
                        {"actionCount", 2},
                        {"completedActionCount", 0},
                        {"failedActionCount", 0},
                        {"cancelledActionCount", 0},
                        {"maxLatenessMs", 0},
                        {"results", json::Value::array()},
                        {"cancellationRequested", false},
                        {"error", nullptr},
                    }))
;
  // An armed job blocks others just as a running one does, even though its run has not begun.
  auto second = j.start(t);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "another external action choreography is already active");
  EXPECT_EQ(j.runs.size(), 1u);

  auto missing = external_action_job_status(j.jobs, "external-actions-1-2-3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "external action job external-actions-1-2-3 was not found");
  EXPECT_EQ(cancel_external_action_job(j.jobs, "nope").error(), "external action job nope was not found");
}

// The job is registered before `spawn` is called, so a refusal by `spawn` has to end the record.
// If it stayed "armed", it would block every later start on this registry.
TEST(ExternalActionJobs, ARunThatCannotStartFailsItsJobSoLaterStartsGoOn) {
  Jobs j;
  j.spawn_works = false;
  auto armed = j.start(track());
  // The start itself still answers with a document. The failure is found in the job's status, not
  // in the answer to the start.
  ASSERT_TRUE(armed) << armed.error();
  const json::Value failed = j.status((*armed)["jobId"]);
  EXPECT_EQ(failed["phase"], "failed");
  EXPECT_EQ(failed["error"], "external action job could not start its run");
  j.spawn_works = true;
  EXPECT_TRUE(j.start(track()));
}

// The counter begins at 0, so it has to be raised before it goes into the id.
TEST(ExternalActionJobs, FirstJobOfARegistryEndsItsIdWithOne) {
  Jobs j;
  auto first = j.start(track());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE((*first)["jobId"].get<std::string>().ends_with("-1"));
}

// The check for an active job must be made again at the moment of registering, under the same lock
// as the insertion; the first check is out of date once compilation has taken place. The test also
// needs compilation to happen outside the mutex: std::mutex is not recursive, and the inner start
// would block on it.
TEST(ExternalActionJobs, OverlappingStartsLetOnlyOneJobIn) {
  Jobs j;
  std::expected<json::Value, std::string> inner = std::unexpected("not run");
  // The second start runs while the first one compiles, after the first one's active check.
  j.during_compile = [&] { inner = j.start(track()); };
  auto outer = j.start(track());
  ASSERT_TRUE(inner) << inner.error();
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error(), "another external action choreography is already active");
  EXPECT_EQ(j.runs.size(), 1u);
  // The start that lost leaves neither a record nor a run behind.
  EXPECT_EQ(j.jobs.locked([](auto& map, auto&) { return map.size(); }), 1u);
}

// Cancelling only raises a flag. The phase stays "armed" until the run itself sees the flag and
// ends the job, so the run must still be carried out for the job to stop being active.
TEST(ExternalActionJobs, CancelFlagsArmedJobsAndLeavesFinishedOnesAlone) {
  Jobs j;
  auto armed = j.start(track(), 1000);
  const std::string id = (*armed)["jobId"];
  auto cancelled = cancel_external_action_job(j.jobs, id);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)["phase"], "armed");
  EXPECT_EQ((*cancelled)["cancellationRequested"], true);
  j.run_all();
  const json::Value after = j.status(id);
  EXPECT_EQ(after["phase"], "cancelled");
  // The job ended before its start instant was reached, so it has a completion time but no actual
  // start.
  EXPECT_EQ(after["actualStartedAtEpochMs"], nullptr);
  EXPECT_EQ(after["results"], json::Value::array());
  EXPECT_TRUE(after["completedAtEpochMs"].is_number_unsigned());
  EXPECT_EQ(after["error"], nullptr);
  // Not even a cursor move may be posted by a job that was cancelled while armed.
  EXPECT_TRUE(j.desk.calls.empty());

  Jobs done;
  const json::Value finished = done.run(track());
  ASSERT_EQ(finished["phase"], "completed");
  auto again = cancel_external_action_job(done.jobs, finished["jobId"]);
  ASSERT_TRUE(again);
  // A finished job's document comes back unchanged, with cancellationRequested still false.
  EXPECT_EQ(*again, finished);
}

// With kKeptJobs at 8, the ninth start removes one finished job to make room: seven finished ones
// and the new armed one remain, 7 + 1 = 8.
TEST(ExternalActionJobs, NinthStartPrunesTheOldestFinishedJob) {
  Jobs j;
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(j.run(track())["jobId"]);
    // Puts time between the end of one job and the creation of the next, so their order by time is
    // clear.
    j.desk.advance(std::chrono::milliseconds(10));
  }
  auto ninth = j.start(track());
  ASSERT_TRUE(ninth) << ninth.error();
  EXPECT_EQ(external_action_job_status(j.jobs, ids[0]).error(),
            fmt::format("external action job {} was not found", ids[0]));
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(external_action_job_status(j.jobs, ids[i])) << i;
  EXPECT_EQ(j.jobs.locked([](auto& map, auto&) { return map.size(); }), 8u);
}

// Preflight does not take the registry, so it works while another job is armed and cannot alter
// it. The last check compares that job's document with the one its start answered.
TEST(ExternalActionJobs, PreflightAnswersTheTenKeysAndTouchesNoJob) {
  Jobs j;
  auto running = j.start(track(), 1000);
  auto preflight = preflight_external_action_track(track(kClickAndType, R"("failurePolicy":"continue",)"), windows(),
                                                   [] { return 1; });
  ASSERT_TRUE(preflight) << preflight.error();
  EXPECT_EQ((*preflight)["ready"], true);
  EXPECT_EQ((*preflight)["schemaVersion"], "framewell.external-actions/v1");
  EXPECT_EQ((*preflight)["failurePolicy"], "continue");
  EXPECT_EQ((*preflight)["targetCount"], 1);
  EXPECT_EQ((*preflight)["actionCount"], 2);
  EXPECT_EQ((*preflight)["durationMs"], 2000);
  EXPECT_EQ((*preflight)["targets"],
            json::parse(R"([{"id":"w","windowId":101,"ownerPid":501,"appName":"Notes","title":"draft",
                             "bounds":{"x":100.0,"y":200.0,"width":800.0,"height":600.0}}])").value());
  EXPECT_EQ((*preflight)["delivery"],
            json::parse(R"({"accessibility":true,"processTargetedEvents":true,"globalEvents":false,
              "hardwareCursorMovement":false,"applicationActivation":false,"windowRaise":false,"clipboard":false,
              "heldDragDelivery":"one-down-dense-dragged-one-up","heldDragScheduledSampleIntervalMs":8,
              "balancedMouseUpOnCancellation":true,
              "selectDelivery":"two-authored-clicks-trigger-then-exact-option"})").value());
  // Eight keys are checked by value above; the size covers the remaining two and catches any key
  // added later.
  EXPECT_EQ(preflight->size(), 10u);
  EXPECT_EQ(j.status((*running)["jobId"]), *running);
}

TEST(ExternalActionRun, CompletedRunRecordsEveryActionAndWaitsForTheTrackEnd) {
  Jobs j;
  std::optional<json::Value> after_last;
  // The probe at 1000 falls after the text's end at 435 and before the track's end at 2000, where
  // the job is still "running" with no active action. The id is copied out under the lock, which
  // is released before status() takes it again.
  j.desk.at(1000, [&] { after_last = j.status(j.jobs.locked([](auto& map, auto&) { return map.begin()->first; })); });
  j.desk.wall_jump_ms = 0;
  // The jump comes after the job has started and before the first action at 100, so any epoch time
  // read from the wall clock from then on would be an hour too high.
  j.desk.at(50, [&] { j.desk.wall_jump_ms = 3'600'000; });  // the user sets the clock an hour on
  const json::Value done = j.run(track());
  ASSERT_TRUE(after_last);
  EXPECT_EQ((*after_last)["phase"], "running");
  EXPECT_EQ((*after_last)["activeActionId"], nullptr);
  EXPECT_EQ((*after_last)["completedActionCount"], 2);

  EXPECT_EQ(done["phase"], "completed");
  EXPECT_EQ(done["error"], nullptr);
  EXPECT_EQ(done["completedActionCount"], 2);
  EXPECT_EQ(j.desk.now_ms(), 2000u) << "ends at the track's duration";
  const auto& results = done["results"];
  ASSERT_EQ(results.size(), 2u);
  // The click starts when due, so its lateness is 100 - 100 = 0, and it ends at 100 + 90 = 190.
  EXPECT_EQ(results[0], (json::Value{{"id", "c1"}, {"ordinal", 0}, {"type", "click"}, {"targetId", "w"},
                                     {"windowId", 101}, {"ownerPid", 501}, {"scheduledAtMs", 100},
                                     {"actualStartedAtMs", 100}, {"actualStartedAtEpochMs", done["startEpochMs"].get<std::uint64_t>() + 100},
                                     {"finishedAtMs", 190}, {"durationMs", 90}, {"latenessMs", 0},
                                     {"status", "completed"}, {"error", nullptr}}));
  EXPECT_EQ(results[1]["actualStartedAtEpochMs"], done["startEpochMs"].get<std::uint64_t>() + 400)
      << "computed from the start, not read from the changed wall clock";
  EXPECT_EQ(results[1]["finishedAtMs"], 435);
}

// Starting 1500 ms late, the click due at 100 begins at 1500 and is 1400 late. The text is overdue
// too and begins the moment the click ends, without any catching up or skipping.
TEST(ExternalActionRun, PastStartRunsOverdueActionsBackToBack) {
  Jobs j;
  j.desk.status = [&](const std::string& op, int) {
    if (op == "post_mouse") j.desk.advance(std::chrono::milliseconds(5));  // each press takes 5 ms
    return 0;
  };
  const json::Value done = j.run(track(kClickAndType, "", 3000), -1500);
  EXPECT_EQ(done["phase"], "completed");
  const auto& results = done["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["actualStartedAtMs"], 1500);
  EXPECT_EQ(results[0]["latenessMs"], 1400);
  EXPECT_EQ(results[1]["actualStartedAtMs"].get<int>(), results[0]["finishedAtMs"].get<int>());
  EXPECT_EQ(results[1]["latenessMs"], results[1]["actualStartedAtMs"].get<int>() - 400);
  // The text is due 300 ms after the click, so its lateness is 1400 - 300 plus the time the click
  // took. That stays below 1400, and the maximum remains the click's.
  EXPECT_EQ(done["maxLatenessMs"], results[0]["latenessMs"]);
}

// With exclusive pointer control the click moves the real cursor, which stood at 5,7 before. A run
// has to put it back when it ends by cancellation, as the last thing it posts.
TEST(ExternalActionRun, CancelBetweenActionsAndDuringAHoldRestoresTheCursor) {
  const std::string exclusive = R"("pointerControl":"exclusive","allowPointerTakeover":true,)";
  {
    Jobs j;  // between the click (ends at 190) and the text (400)
    j.desk.at(300, [&] { (void)cancel_external_action_job(j.jobs, j.jobs.locked([](auto& m, auto&) { return m.begin()->first; })); });
    const json::Value done = j.run(track(kClickAndType, exclusive));
    EXPECT_EQ(done["phase"], "cancelled");
    EXPECT_EQ(done["error"], nullptr);
    // Only actions that were begun get a record; the text, not yet due at 300, gets none.
    ASSERT_EQ(done["results"].size(), 1u);
    EXPECT_EQ(done["completedActionCount"], 1);
    ASSERT_FALSE(j.desk.calls.empty());
    EXPECT_EQ(j.desk.calls.back().op, "session_mouse_moved");
    EXPECT_EQ(j.desk.calls.back().args, "5 7");
    EXPECT_TRUE(j.desk.of("session_unicode").empty());
  }
  {
    Jobs j;  // inside the click's 90 ms hold
    j.desk.at(150, [&] { (void)cancel_external_action_job(j.jobs, j.jobs.locked([](auto& m, auto&) { return m.begin()->first; })); });
    const json::Value done = j.run(track(kClickAndType, exclusive));
    EXPECT_EQ(done["phase"], "cancelled");
    ASSERT_EQ(done["results"].size(), 1u);
    // An action cut short is recorded as "cancelled" without an error text, so it does not count
    // as a failure.
    EXPECT_EQ(done["results"][0]["status"], "cancelled");
    EXPECT_EQ(done["results"][0]["error"], nullptr);
    EXPECT_EQ(done["cancelledActionCount"], 1);
    const auto buttons = j.desk.of("session_mouse");
    // The button was already down at 150, so the release must still be posted before the run
    // stops; without it the button would stay pressed.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].args, "0 up 1 500 500");
    EXPECT_EQ(j.desk.calls.back().args, "5 7");
  }
  {
    Jobs j;  // the cursor could not be read: no restore
    j.desk.cursor_readable = false;
    const json::Value done = j.run(track(kClickAndType, exclusive));
    EXPECT_EQ(done["phase"], "completed");
    // With a readable cursor there would be a second move, the one back to the old position.
    EXPECT_EQ(j.desk.of("session_mouse_moved").size(), 1u) << "only the click's own move";
  }
}

TEST(ExternalActionRun, FailurePolicyAndAlertStops) {
  const std::string five = R"([
      {"type":"key","id":"k1","atMs":0,"targetId":"w","keyCode":1},
      {"type":"key","id":"k2","atMs":100,"targetId":"w","keyCode":2},
      {"type":"key","id":"k3","atMs":200,"targetId":"w","keyCode":3},
      {"type":"key","id":"k4","atMs":300,"targetId":"w","keyCode":4},
      {"type":"key","id":"k5","atMs":400,"targetId":"w","keyCode":5}])";
  // Makes the given posts fail. `nth` counts the post_key calls from 0, and a key that works uses
  // two numbers, one for down and one for up.
  const auto failing_key_downs = [](std::vector<int> downs) {
    return [downs](const std::string& op, int nth) {
      return op == "post_key" && std::find(downs.begin(), downs.end(), nth) != downs.end() ? -104 : 0;
    };
  };
  {
    Jobs j;  // continue with one failure: five records, ends right after the fifth
    j.desk.status = failing_key_downs({2});  // k2's key-down (k1 took 0 and 1)
    const json::Value done = j.run(track(five, R"("failurePolicy":"continue",)", 5000));
    EXPECT_EQ(done["phase"], "failed");
    EXPECT_EQ(done["results"].size(), 5u);
    EXPECT_EQ(done["failedActionCount"], 1);
    EXPECT_EQ(done["completedActionCount"], 4);
    EXPECT_EQ(done["error"], "PID keyDown failed with native status -104");
    // The last key is due at 400 and takes 55 ms, which gives 455. A job that has already failed
    // ends there instead of waiting until 5000.
    EXPECT_EQ(j.desk.now_ms(), 455u) << "no wait for the track's end";
  }
  {
    Jobs j;  // two failures: the second's text
    j.desk.status = [](const std::string& op, int nth) {
      if (op != "post_key") return 0;
      // A key whose down fails posts no up, so k2 uses only number 2. That is why k3 has 3 and 4,
      // and k4's down is number 5.
      return nth == 2 ? -104 : nth == 5 ? -100 : 0;  // k2's down; k4's down (k3 took 3 and 4)
    };
    const json::Value done = j.run(track(five, R"("failurePolicy":"continue",)", 5000));
    EXPECT_EQ(done["failedActionCount"], 2);
    EXPECT_EQ(done["error"], "PID keyDown lost Accessibility permission");
  }
  {
    Jobs j;  // stop: the first failure ends the job
    j.desk.status = failing_key_downs({2});
    const json::Value done = j.run(track(five, "", 5000));
    EXPECT_EQ(done["phase"], "failed");
    // Without a failurePolicy the track stops at the first failure: k1 and k2 have records, k3 to
    // k5 none.
    EXPECT_EQ(done["results"].size(), 2u);
  }
  {
    Jobs j;  // an alert under continue: failed after that action, nothing more attempted
    // The second alert query, number 1, belongs to k2.
    j.desk.alert = [](std::int32_t, int nth) -> std::optional<std::string> {
      return nth == 1 ? std::optional<std::string>("Stopped the take because the app opened an alert: Quit?") : std::nullopt;
    };
    const json::Value done = j.run(track(five, R"("failurePolicy":"continue",)", 5000));
    EXPECT_EQ(done["phase"], "failed");
    ASSERT_EQ(done["results"].size(), 2u);
    EXPECT_EQ(done["results"][1]["status"], "failed");
    EXPECT_EQ(done["error"], "Stopped the take because the app opened an alert: Quit?");
    // Both posts are k1's down and up. The alert was noticed before k2 was pressed, and unlike a
    // failed post it ends the job even under "continue".
    EXPECT_EQ(j.desk.of("post_key").size(), 2u);
  }
}

TEST(ExternalActionRun, DragEvidenceReachesTheResultRecord) {
  Jobs j;
  const json::Value done = j.run(track(
      R"([{"type":"drag","id":"d","atMs":0,"targetId":"w","pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],
           "durationMs":140}])"));
  ASSERT_EQ(done["results"].size(), 1u);
  // At the 8 ms sample interval that preflight reports, 140 ms is 17.5 intervals; rounded up to
  // 18, they have 19 end points.
  EXPECT_EQ(done["results"][0]["interactionEvidence"]["sampleCount"], 19);
  EXPECT_EQ(done["results"][0]["durationMs"], 140);
}

TEST(ExternalActionRun, AJobGoneFromTheRegistryStopsDelivering) {
  Jobs j;
  auto started = j.start(track());
  ASSERT_TRUE(started);
  // Empties the registry at 150, while the button is held. The run has its own track and cancel
  // flag, so it can finish the click, but it must notice that its record is gone before it begins
  // the text at 400.
  j.desk.at(150, [&] { j.jobs.locked([](auto& map, auto&) { map.clear(); return 0; }); });
  j.run_all();
  const auto buttons = j.desk.of("post_mouse");
  ASSERT_EQ(buttons.size(), 2u) << "the click in progress still releases";
  EXPECT_TRUE(j.desk.of("post_unicode").empty());
}

}  // namespace
}  // namespace fw::external_action
