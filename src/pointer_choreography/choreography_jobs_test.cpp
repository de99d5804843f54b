// The choreography job registry and commands with a hand-driven wall clock: the start's checks in
// order, the start window's edges, ids, pruning, status and cancel answers, concurrent starts, and
// the dedicated worker thread.
#include "pointer_choreography/choreography_jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <future>
#include <latch>
#include <regex>
#include <thread>

#include "pointer_choreography/authored_samples.h"
#include "pointer_choreography/choreography_test_support.h"

namespace fw::pointer_choreography {
namespace {

using agent_bridge::AgentRecordingPointerChoreographyJobArgs;
using agent_bridge::AgentRecordingPointerChoreographyStartArgs;
using testing::gesture;
using testing::gesture_args;
using testing::instant_from_now;
using testing::take_started_at;

// The frozen wall clock lies far from both 0 and UINT64_MAX, so adding 30000 or subtracting 2001
// at the window's edges cannot wrap.
constexpr std::uint64_t kNow = 1'800'000'000'000;

// One command setup per test. The lambdas in `parts` capture `this`, so a Rig must stay where it
// was built. Because the stored worker bodies are not run, a started job stays armed until the
// test finishes it.
struct Rig {
  std::uint64_t wall = kNow;
  std::vector<std::function<void()>> workers;  // started bodies, not run
  ChoreographyParts parts{std::make_shared<recording::SessionSlot>(),
                          std::make_shared<PointerChoreographyJobs>([this] { return wall; }),
                          [this](std::function<void()> body) -> std::optional<std::string> {
                            workers.push_back(std::move(body));
                            return std::nullopt;
                          }};

  // A recording has to be in the slot first, since a start without one is refused with
  // kNoRecording.
  Rig() { parts.slot->store(take_started_at(instant_from_now(-1000))); }
  std::expected<json::Value, std::string> start(std::uint64_t at, const std::string& gestures) {
    return start_pointer_choreography_job(
        AgentRecordingPointerChoreographyStartArgs{at, PointerCoordinateSpace::Capture, gesture_args(gestures)}, parts);
  }
  // Ends live jobs until the registry reports none. Tests call it between starts, because an armed
  // job makes the next start fail.
  void finish_all() {
    while (auto id = parts.jobs->active_job_id()) parts.jobs->finish(*id, kPhaseCompleted, std::nullopt);
  }
  // Counts the cursor samples in the slot's recording, and answers 0 when the slot is empty.
  std::size_t written() {
    return parts.slot->with([](std::optional<ActiveRecording>& t) { return t ? t->cursor_positions.size() : 0; });
  }
};

// The path begins at (10, 10), which is what makes it break continuity with the (412, 300.25)
// endpoint used below.
const std::string kOne = "[" + gesture("a", 0, 10, 10, 200, 10, 200) + "]";

TEST(ChoreographyJobs, StartChecksRunInOrderAndRefusalsLeaveNothing) {
  {  // The start window's edges.
    Rig rig;
    // Both limits are inclusive: 30000 ahead and 2000 behind pass, one millisecond more is
    // refused. UINT64_MAX and 0 show that the distance to the clock is not lost to unsigned
    // wraparound.
    const struct {
      std::uint64_t at;
      const char* error;
    } window[] = {{kNow + 30000, nullptr},
                  {kNow + 30001, "pointer choreography startEpochMs may be at most 30000ms ahead"},
                  {kNow - 2000, nullptr},
                  {kNow - 2001, "pointer choreography startEpochMs may be at most 2000ms in the past"},
                  {UINT64_MAX, "pointer choreography startEpochMs may be at most 30000ms ahead"},
                  {0, "pointer choreography startEpochMs may be at most 2000ms in the past"}};
    for (const auto& c : window) {
      auto got = rig.start(c.at, kOne);
      if (c.error) {
        EXPECT_EQ(got.error(), c.error) << c.at;
      } else {
        ASSERT_TRUE(got) << c.at << ": " << got.error();
        EXPECT_EQ((*got)["startEpochMs"], c.at);
      }
      // Without this, an accepted case would leave an armed job and the next case would get the
      // ownership refusal instead of its own window error.
      rig.finish_all();
    }
    // Two of the six cases are accepted and both jobs are kept as finished, so any larger count
    // would mean that a refusal left a job behind.
    EXPECT_EQ(rig.parts.jobs->size(), 2u);
    EXPECT_EQ(rig.written(), 0u);
  }
  {  // The recording test comes before compiling; the compiler sees the previous endpoint.
    Rig rig;
    (void)rig.parts.slot->take();
    EXPECT_EQ(rig.start(kNow, "[]").error(), kNoRecording);
    auto no_space = take_started_at(instant_from_now(0));
    no_space.capture_space.reset();
    rig.parts.slot->store(no_space);
    EXPECT_EQ(rig.start(kNow, kOne).error(), kNoCaptureSpace);
    auto after_path = take_started_at(instant_from_now(0));
    // The single seeded sample acts as the previous endpoint, and kOne starts elsewhere. The
    // refusal prints the coordinates with three decimals, so 300.25 appears as 300.250.
    after_path.cursor_positions = {{412, 300.25, 5, "position", std::nullopt}};
    after_path.authored_input_seen = true;
    rig.parts.slot->store(after_path);
    EXPECT_EQ(rig.start(kNow, kOne).error(),
              "gestures[0] breaks cursor continuity: it must start at the previous real endpoint (412.000, 300.250)");
    // Starting exactly on the endpoint is accepted, and the job stays armed for the ownership
    // check that follows.
    EXPECT_TRUE(rig.start(kNow, "[" + gesture("a", 0, 412, 300.25, 100, 100, 200) + "]"));
    // An armed job owns the stream before anything else is looked at.
    const auto owner = *rig.parts.jobs->active_job_id();
    // Start time 0 and the empty gesture list would each be a problem of their own, so getting the
    // ownership text proves that this test runs first.
    EXPECT_EQ(rig.start(0, "[]").error(), "pointer choreography job " + owner + " owns the recording pointer stream");
    EXPECT_EQ(rig.parts.jobs->size(), 1u);
    // The one sample is the seeded one, so the accepted start has written nothing.
    EXPECT_EQ(rig.written(), 1u);
  }
}

TEST(ChoreographyJobs, TheArmedAnswerHasEveryKeyAndIdsCountUp) {
  Rig rig;
  // The second gesture begins at (200, 10), where the first one ends, so the plan is continuous.
  auto first = rig.start(kNow + 5000, "[" + gesture("a", 0, 10, 10, 200, 10, 200) + ", " +
                                          gesture("b", 600, 200, 10, 300, 10, 200) + "]");
  ASSERT_TRUE(first) << first.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : first->items()) keys.push_back(k);
  // The comparison covers order as well as presence, so the keys must come out sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"activeGestureId", "actualStartedAtEpochMs", "balancedMouseUpOnCancellation",
                                            "cancellationHadActiveMouseDown", "cancellationMouseUpTimestampMs",
                                            "cancellationRequested", "completedAtEpochMs", "createdAtEpochMs", "error",
                                            "gestureCount", "jobId", "maxLatenessMs", "maxSampleLatenessMs", "phase",
                                            "results", "startEpochMs"}));
  EXPECT_EQ((*first)["phase"], "armed");
  EXPECT_EQ((*first)["gestureCount"], 2);
  EXPECT_EQ((*first)["createdAtEpochMs"], kNow);
  EXPECT_EQ((*first)["maxLatenessMs"], 0);
  EXPECT_EQ((*first)["results"], json::Value::array());
  // A job gets one worker for its whole plan, here two gestures.
  EXPECT_EQ(rig.workers.size(), 1u);

  std::smatch m;
  const std::string id = (*first)["jobId"];
  // The sequence number is shared by the whole process, so its value depends on which tests ran
  // before. It is captured here and the next id is expected to be one higher.
  ASSERT_TRUE(std::regex_match(id, m, std::regex("pointer-choreography-(\\d+)-(\\d+)-(\\d+)")));
  EXPECT_EQ(m[1], std::to_string(::getpid()));
  EXPECT_EQ(m[2], std::to_string(kNow));
  rig.finish_all();
  // The clock moves on by 7 while the next start still asks for kNow, which shows that the id
  // carries the creation time and not the requested start.
  rig.wall += 7;
  const std::string second = (*rig.start(kNow, kOne))["jobId"];
  EXPECT_EQ(second, fmt::format("pointer-choreography-{}-{}-{}", ::getpid(), kNow + 7, std::stoull(m[3]) + 1));
  // The first job stays readable.
  EXPECT_EQ((*rig.parts.jobs->status(id))["phase"], "completed");
  EXPECT_EQ(pointer_choreography_job_status(AgentRecordingPointerChoreographyJobArgs{"nope"}, *rig.parts.jobs).error(),
            "pointer choreography job nope was not found");
  EXPECT_EQ(cancel_pointer_choreography_job(AgentRecordingPointerChoreographyJobArgs{"nope"}, *rig.parts.jobs).error(),
            "pointer choreography job nope was not found");
}

TEST(ChoreographyJobs, TheNinthStartPrunesTheOldestFinishedJob) {
  Rig rig;
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    // The creation times run kNow, then kNow+99, kNow+98 and so on down to kNow+92, so from the
    // second job on a later start has an earlier time.
    rig.wall = kNow + (i == 0 ? 0 : 100 - i);  // the first job is the oldest though not the first in any order
    auto got = rig.start(rig.wall, kOne);
    ASSERT_TRUE(got) << got.error();
    ids.push_back((*got)["jobId"]);
    // The size grows from 1 to 8. The ninth start prunes one job before inserting its own, so it
    // stays at 8.
    EXPECT_EQ(rig.parts.jobs->size(), std::min<std::size_t>(i + 1, 8));
    rig.finish_all();
  }
  EXPECT_EQ(rig.parts.jobs->status(ids[0]).error(), "pointer choreography job " + ids[0] + " was not found");
  for (int i = 1; i < 9; ++i) EXPECT_TRUE(rig.parts.jobs->status(ids[i])) << i;
}

TEST(ChoreographyJobs, CancelMarksOnlyLiveJobs) {
  Rig rig;
  const std::string id = (*rig.start(kNow, kOne))["jobId"];
  const AgentRecordingPointerChoreographyJobArgs args{id};
  // Cancelling twice gives the same answer. The phase stays armed because cancel only marks the
  // job, and the worker that would end it is not run here.
  for (int twice = 0; twice < 2; ++twice) {
    auto answer = cancel_pointer_choreography_job(args, *rig.parts.jobs);
    EXPECT_EQ((*answer)["phase"], "armed");
    EXPECT_EQ((*answer)["cancellationRequested"], true);
  }
  rig.parts.jobs->finish(id, kPhaseCompleted, std::nullopt);
  const json::Value done = *rig.parts.jobs->status(id);

  const std::string other = (*rig.start(kNow, kOne))["jobId"];
  rig.parts.jobs->finish(other, kPhaseCompleted, std::nullopt);
  const json::Value finished = *rig.parts.jobs->status(other);
  // Cancelling a finished job answers its status unchanged, with no cancellation request recorded.
  EXPECT_EQ(*cancel_pointer_choreography_job({other}, *rig.parts.jobs), finished);
  EXPECT_EQ(finished["cancellationRequested"], false);
  EXPECT_EQ(*rig.parts.jobs->status(id), done);
}

TEST(ChoreographyJobs, TwoConcurrentStartsMakeExactlyOneJob) {
  for (int round = 0; round < 20; ++round) {
    Rig rig;
    // The latch releases both threads together, and the rounds are repeated to give different
    // interleavings a chance.
    std::latch go(2);
    std::expected<json::Value, std::string> a, b;
    std::thread one([&] { go.arrive_and_wait(); a = rig.start(kNow, kOne); });
    std::thread two([&] { go.arrive_and_wait(); b = rig.start(kNow, kOne); });
    one.join();
    two.join();
    ASSERT_NE(a.has_value(), b.has_value());
    const std::string& refusal = a ? b.error() : a.error();
    const std::string owner = *rig.parts.jobs->active_job_id();
    // The loser's text depends on timing: it either sees the armed job in the early ownership
    // check, or passes that check and is refused when inserting.
    EXPECT_TRUE(refusal == "pointer choreography job " + owner + " is already active" ||
                refusal == "pointer choreography job " + owner + " owns the recording pointer stream")
        << refusal;
    EXPECT_EQ(rig.parts.jobs->size(), 1u);
  }
}

TEST(ChoreographyJobs, AWorkerThatCannotStartFailsTheJob) {
  Rig rig;
  rig.parts.start_worker = [](std::function<void()>) -> std::optional<std::string> {
    return std::string("Resource temporarily unavailable");
  };
  auto got = rig.start(kNow, kOne);
  EXPECT_EQ(got.error(), "could not start dedicated pointer worker: Resource temporarily unavailable");
  // The job is inserted before its worker is started, so the failed start still leaves one
  // finished job in the registry.
  ASSERT_EQ(rig.parts.jobs->size(), 1u);
  EXPECT_FALSE(rig.parts.jobs->active_job_id());
  // The failed job does not own the stream: the next start gets as far as its own worker.
  EXPECT_EQ(rig.start(kNow, kOne).error(), got.error());
  EXPECT_EQ(rig.parts.jobs->size(), 2u);
}

TEST(ChoreographyJobs, TheDedicatedWorkerIsNamedAndWakesPrecisely) {
  std::promise<std::pair<std::string, int>> seen;
  ASSERT_FALSE(start_dedicated_pointer_worker([&] {
    // Linux thread names take at most 16 bytes including the terminator, so this buffer always
    // suffices.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Timer slack belongs to the calling thread and is given in nanoseconds, so it has to be read
    // inside the worker body.
    seen.set_value({name, prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)});
  }));
  auto future = seen.get_future();
  // The wait is bounded so that a body that never runs fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::pair<std::string, int>{"fw-agent-ptr", 1}));
}

TEST(ChoreographyJobs, AJobPlaysThroughTheRealWorker) {
  Rig rig;
  // The replacement registry must be in place before the start, because the start time below is
  // taken from its clock.
  rig.parts.jobs = std::make_shared<PointerChoreographyJobs>();  // the real wall clock
  rig.parts.start_worker = &start_dedicated_pointer_worker;
  auto got = rig.start(rig.parts.jobs->now_epoch_ms() + 50, kOne);
  ASSERT_TRUE(got) << got.error();
  const std::string id = (*got)["jobId"];
  ASSERT_TRUE(testing::eventually([&] { return (*rig.parts.jobs->status(id))["phase"] == "completed"; }));
  const json::Value status = *rig.parts.jobs->status(id);
  EXPECT_EQ(status["results"].size(), 1u);
  EXPECT_FALSE(status["actualStartedAtEpochMs"].is_null());
  // A gesture without drag or click writes its first sample and then one row for each further
  // sample, so n samples give n writes.
  EXPECT_EQ(rig.written(), status["results"][0]["sampleCount"].get<std::size_t>());
}

}  // namespace
}  // namespace fw::pointer_choreography
