/*
 * Drives the job registry with a scripted tracker and a hand-set clock, so answers, timing and ids
 * are under the test's control. A fixture installs its script in a global, starts jobs on real
 * worker threads and polls their status until they end. From there the tests check the status
 * records, the purge after 900 seconds, the mapping of native answers to outcomes, and progress
 * and cancellation in mid-run. The waits are bounded at ten seconds, so a broken job shows up as a
 * failed check rather than a hang.
 */
#include "media_mask_tracker/tracking_jobs.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "library/storage_test_support.h"

namespace fw::media_mask_tracker {
namespace {

using namespace std::chrono_literals;

// The scripted native tracker: the script runs on the job's thread with the callbacks; its text (or
// NULL for none) is the answer.
struct Script {
  std::function<std::optional<std::string>(fw_mask_tracker_is_cancelled_fn, fw_mask_tracker_progress_fn, void*)> run;
  // This and the two fields below are written on the job's thread without a lock. Tests read them
  // after the job's terminal status, which the worker sets under the job's lock once it is done
  // with the script.
  std::string request;
  std::string thread_name;
  int released = 0;
};
// NativeTracker holds plain function pointers, which cannot capture anything, so the script is
// reached through this global. That allows one live Fixture at a time.
Script* g_script = nullptr;

char* scripted_track(const char* request, fw_mask_tracker_is_cancelled_fn cancelled, fw_mask_tracker_progress_fn progress,
                     void* context) {
  g_script->request = request;
  // Linux limits thread names to 16 bytes with the closing NUL; `fw-mask-tracker` has 15
  // characters and just fits.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  g_script->thread_name = name;
  auto answer = g_script->run(cancelled, progress, context);
  // strdup allocates with malloc, which matches the std::free in `scripted_release`.
  return answer ? strdup(answer->c_str()) : nullptr;
}
void scripted_release(char* text) {
  ++g_script->released;
  std::free(text);
}

// Writes the corners as top left, top right, bottom right, bottom left. The doubled braces are
// fmt's escape for literal ones.
std::string quad(double left, double top, double right, double bottom) {
  return fmt::format(R"([{{"x":{0},"y":{1}}},{{"x":{2},"y":{1}}},{{"x":{2},"y":{3}}},{{"x":{0},"y":{3}}}])", left, top,
                     right, bottom);
}

// A success document; `keyframes` and `extra` (",key:value…") are spliced in.
std::string success(const std::string& keyframes = R"([{"sourceFrame":10,"points":)" + quad(0.1, 0.1, 0.5, 0.5) + "}]",
                    const std::string& confidences = "[1]", const std::string& extra = "") {
  // The frames 10 to 40 match the request set up in Fixture, and `extra` lands just before the
  // closing brace, so a test can add a new key or repeat an existing one.
  return R"({"ok":true,"cancelled":false,"completed":true,"endedEarly":false,"hitFrameLimit":false,)"
         R"("sourceWidth":1920,"sourceHeight":1080,"sourceFps":30,"startFrame":10,"requestedEndFrame":40,)"
         R"("lastTrackedSourceFrame":40,"decodedFrames":31,"trackedFrames":30,"keyframes":)" +
         keyframes + R"(,"confidenceByKeyframe":)" + confidences + R"(,"reacquisitionFrames":[])" + extra + "}";
}

struct Fixture {
  Script script;
  // Atomic because workers read the clock when they finish while the test may be setting it.
  std::atomic<std::int64_t> seconds{0};
  MediaMaskTrackingRegistry registry;
  ResolvedMediaMaskTrackingRequest request;

  Fixture()
      : registry(NativeTracker{scripted_track, scripted_release},
                 TrackingClocks{[this] { return Monotonic(std::chrono::seconds(seconds.load())); }, [] { return 1700000000123u; }}) {
    // Must be in place before the first start, since the worker goes straight to the global.
    g_script = &script;
    request.media_path = "/tmp/clip.mp4";
    request.source_fps = 30;
    request.start_frame = 10;
    request.end_frame = 40;
    request.initial_points = {{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}, {0.1, 0.5}}};
    answer(success());
  }
  // Every job's thread has ended before the script goes.
  ~Fixture() {
    // A worker still running would use the script and the clock of a destroyed fixture. Ids purged
    // meanwhile answer with an error and end their wait at once.
    for (const auto& id : started) finished(id);
    g_script = nullptr;
  }

  void answer(std::optional<std::string> text) {
    // The worker calls `run` without a lock, so replace it only while no job is active.
    script.run = [text](auto, auto, void*) { return text; };
  }

  std::vector<std::string> started;

  std::string start() {
    auto status = registry.start(request);
    // A refusal comes back as text instead of an id, so a test can compare either with one string.
    if (!status) return "refused: " + status.error();
    started.push_back((*status)["jobId"].get<std::string>());
    return started.back();
  }

  // The status once the job is terminal (bounded wait).
  json::OrderedValue finished(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto status = registry.status(id);
      // An unknown id or a timeout gives a plain string instead of an object, which `outcome`
      // tells apart with is_object.
      if (!status) return json::OrderedValue(status.error());
      const auto phase = (*status)["phase"].get<std::string>();
      if (phase != "queued" && phase != "running") return *status;
      std::this_thread::sleep_for(1ms);
    }
    return json::OrderedValue("still active");
  }

  // "<phase>: <error>" of a job run with the native answer `text`.
  std::string outcome(std::optional<std::string> text) {
    answer(std::move(text));
    const auto status = finished(start());
    if (!status.is_object()) return status.dump();
    // The dash stands for no error, which keeps it distinct from an error that is present but
    // empty: `completed: -` against `failed: `.
    return status["phase"].get<std::string>() + ": " + status.value("error", std::string("-"));
  }
};

TEST(MediaMaskTrackingJobs, StartAnswersQueuedThenOneJobAtATime) {
  Fixture f;
  std::atomic<bool> release{false};
  // Keeps the first job active until the test lets go, so that the second start is sure to meet
  // it.
  f.script.run = [&](auto, auto, void*) -> std::optional<std::string> {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return success();
  };
  auto first = f.registry.start(f.request);
  ASSERT_TRUE(first);
  // This start bypasses the fixture's helper to get at the full record, so its id is added by hand
  // for the destructor to wait on.
  f.started.push_back("mask-track-1700000000123-1");
  EXPECT_EQ(json::write(*first),
            R"({"jobId":"mask-track-1700000000123-1","phase":"queued","currentSourceFrame":10,"startFrame":10,)"
            R"("endFrame":40,"decodedFrames":0,"progress":0.0})");
  EXPECT_EQ(f.start(), "refused: another media mask tracking job is already running");
  release = true;
  const auto done = f.finished("mask-track-1700000000123-1");
  // The result is written anew rather than passed through: the confidence 1 comes out as 1.0, and
  // `lostAtSourceFrame` appears as null although the answer had no such key.
  EXPECT_EQ(json::write(done),
            R"({"jobId":"mask-track-1700000000123-1","phase":"completed","currentSourceFrame":40,"startFrame":10,)"
            R"("endFrame":40,"decodedFrames":31,"progress":1.0,"result":{"ok":true,"cancelled":false,"completed":true,)"
            R"("endedEarly":false,"hitFrameLimit":false,"sourceWidth":1920,"sourceHeight":1080,"sourceFps":30,)"
            R"("startFrame":10,"requestedEndFrame":40,"lastTrackedSourceFrame":40,"decodedFrames":31,"trackedFrames":30,)"
            R"("keyframes":[{"sourceFrame":10,"points":[{"x":0.1,"y":0.1},{"x":0.5,"y":0.1},{"x":0.5,"y":0.5},)"
            R"({"x":0.1,"y":0.5}]}],"confidenceByKeyframe":[1.0],"reacquisitionFrames":[],"lostAtSourceFrame":null}})");
  EXPECT_EQ(f.script.thread_name, "fw-mask-tracker");
  EXPECT_EQ(f.script.released, 1);
  EXPECT_EQ(f.script.request.substr(0, 55), R"({"mediaPath":"/tmp/clip.mp4","sourceFps":30,"startFrame)");
  // The refused start used up no number, because the id is made after the check for an active job;
  // hence 2 and not 3.
  EXPECT_EQ(f.start(), "mask-track-1700000000123-2");
  EXPECT_TRUE(f.registry.status("mask-track-1700000000123-1"));
  f.finished("mask-track-1700000000123-2");
}

TEST(MediaMaskTrackingJobs, PurgesAfter900SecondsAndComparesIdsExactly) {
  Fixture f;
  const std::string first = f.start();
  f.finished(first);  // finished at 0 s
  // At 899 seconds the first job is one second short of the limit, so the purge in this start
  // keeps it.
  f.seconds = 899;
  const std::string second = f.start();
  f.finished(second);  // finished at 899 s
  EXPECT_TRUE(f.registry.status(first));
  f.seconds = 900;
  // Moving the clock removes nothing by itself; the purge happens inside this start. The first job
  // is now 900 seconds old and goes, the second is 1 second old and stays.
  f.finished(f.start());
  EXPECT_EQ(f.registry.status(first).error(), "unknown or expired media mask tracking job: " + first);
  EXPECT_EQ(f.registry.cancel(first).error(), "unknown or expired media mask tracking job: " + first);
  EXPECT_TRUE(f.registry.status(second));
  EXPECT_EQ(f.registry.status(second + " ").error(), "unknown or expired media mask tracking job: " + second + " ");
  EXPECT_FALSE(f.registry.status("MASK" + second.substr(4)));

  // Cancelling a finished job changes nothing.
  const auto before = f.registry.status(second);
  // The flag is set even now, but the outcome is already recorded, so the two records must match
  // to the letter.
  const auto after = f.registry.cancel(second);
  ASSERT_TRUE(after);
  EXPECT_EQ(json::write(*after), json::write(*before));
  EXPECT_EQ((*after)["progress"], 1.0);
}

TEST(MediaMaskTrackingJobs, NativeAnswersBecomeOutcomes) {
  Fixture f;
  const std::string good = quad(0.1, 0.1, 0.5, 0.5);
  // A quarter squared is a sixteenth, which binary floating point holds exactly. The 0.5 by 0.5
  // quad further down is thus exactly four times as large and passes, while 0.5 by 0.5001 is just
  // over and fails.
  const std::string small = quad(0.25, 0.25, 0.5, 0.5);  // area 1/16, exactly
  const auto frames = [](std::initializer_list<std::pair<int, std::string>> poses) {
    std::string out = "[";
    for (const auto& [frame, points] : poses)
      out += (out.size() > 1 ? "," : "") + fmt::format(R"({{"sourceFrame":{},"points":{}}})", frame, points);
    return out + "]";
  };
  std::string many = "[", ones = "[";
  // Frames 0 to 240 make 241 poses, each valid and in order, so that the count alone is at fault.
  for (int i = 0; i < 241; ++i) {
    many += (i ? "," : "") + fmt::format(R"({{"sourceFrame":{},"points":{}}})", i, good);
    ones += i ? ",1" : "1";
  }
  many += "]";
  ones += "]";
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string expected;
  };
  // Answers go from unusable text through explicit failures to well-formed results with one fault
  // each. The 241 poses come with no confidences, yet the keyframe count is what gets reported, so
  // it is checked first. The byte 0xff turns into U+FFFD; its literal is split because the b after
  // it would be read as another hex digit. A corner at 1.0 passes and one at 1.0000001 does not,
  // and the 0 in `point 0.x` is the corner's index, as the bad pose is the second. Unknown keys
  // are ignored, repeated ones refused.
  const std::vector<Case> cases = {
      {"success", success(), "completed: -"},
      {"no text", std::nullopt, "failed: native mask tracker returned no result"},
      {"not JSON", "{oops", "failed: native mask tracker returned invalid JSON: "},
      {"ok false", R"({"ok":false})", "failed: native mask tracker failed"},
      {"empty error", R"({"ok":false,"error":""})", "failed: "},
      {"ok 1", R"({"ok":1,"error":"its text"})", "failed: its text"},
      {"error not text", R"({"ok":false,"error":5})", "failed: native mask tracker failed"},
      {"bad UTF-8", "{\"ok\":false,\"error\":\"a\xff" "b\"}", "failed: a\xef\xbf\xbd" "b"},
      {"array", "[1]", "failed: native mask tracker failed"},
      {"no keyframes", success("[]", "[]"), "failed: native mask tracker returned an invalid keyframe count"},
      {"241 keyframes", success(many, "[]"), "failed: native mask tracker returned an invalid keyframe count"},
      {"confidence count", success(frames({{10, good}}), "[]"),
       "failed: native mask tracker returned mismatched confidence metadata"},
      {"three corners", success(frames({{10, R"([[0,0],[1,0],[1,1]])"}})), "failed: native mask tracker returned a non-quad pose"},
      {"duplicate frame", success(frames({{10, good}, {10, good}}), "[1,1]"),
       "failed: native mask tracker returned unsorted or duplicate source frames"},
      {"corner 1.0", success(frames({{10, quad(0.5, 0.5, 1.0, 1.0)}})), "completed: -"},
      {"corner past 1", success(frames({{10, quad(0.5, 0.5, 1.0, 1.0)}, {12, quad(1.0000001, 0.5, 0.5, 1.0)}}), "[1,1]"),
       "failed: tracked point 0.x must be a finite number from 0 to 1"},
      {"degenerate", success(frames({{10, quad(0.5, 0.5, 0.5, 1.0)}})), "failed: native mask tracker returned a degenerate quad"},
      {"four times", success(frames({{10, small}, {11, quad(0.25, 0.25, 0.75, 0.75)}}), "[1,1]"), "completed: -"},
      {"more than four times", success(frames({{10, small}, {11, quad(0.25, 0.25, 0.75, 0.7501)}}), "[1,1]"),
       "failed: native mask tracker collapsed onto a nested rectangle"},
      {"no reacquisitionFrames", R"({"ok":true})", "failed: native mask tracker returned an invalid result: missing field `cancelled`"},
      {"key twice", success(frames({{10, good}}), "[1]", R"(,"sourceWidth":1920.0)"),
       "failed: native mask tracker returned an invalid result: duplicate field `sourceWidth`"},
      {"other key", success(frames({{10, good}}), "[1]", R"(,"colour":"red","lostAtSourceFrame":null)"), "completed: -"},
      {"point as pair", success(frames({{10, "[[0.1,0.1],[0.5,0.1],[0.5,0.5],[0.1,0.5]]"}})), "completed: -"},
  };
  for (const auto& c : cases) {
    const std::string got = f.outcome(c.answer);
    // The parser's own wording follows the prefix, so just the part written by the job code is
    // compared.
    if (std::string(c.name) == "not JSON") {
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }

  std::string missing = success();
  // The 25 characters are the key with its leading comma and empty list, so what remains is valid
  // JSON lacking that one field.
  missing.replace(missing.find(R"(,"reacquisitionFrames":[])"), 25, "");
  EXPECT_EQ(f.outcome(missing), "failed: native mask tracker returned an invalid result: missing field `reacquisitionFrames`");
  std::string fractional = success();
  // The first 1920 is the source width. As 1920.0 it has the same value but is no longer an
  // integer in the text, and the reader refuses it.
  fractional.replace(fractional.find("1920"), 4, "1920.0");
  EXPECT_EQ(f.outcome(fractional).substr(0, 71),
            "failed: native mask tracker returned an invalid result: invalid type: f");

  // The exception passes out of the native call and has to be caught on the worker's thread; its
  // text `boom` does not reach the status.
  f.script.run = [](auto, auto, void*) -> std::optional<std::string> { throw std::runtime_error("boom"); };
  EXPECT_EQ(json::write(f.finished(f.start())["error"]), R"("native mask tracker panicked")");
}

TEST(MediaMaskTrackingJobs, ProgressAndCancelWhileRunning) {
  Fixture f;
  // Hands the turn back and forth: the script sets 1 after its first report, the test answers with
  // 2 once it has looked, and the script sets 3 after its second report.
  std::atomic<int> step{0};
  // Reports a frame, waits for the test, reports again, then waits for a cancel.
  f.script.run = [&](fw_mask_tracker_is_cancelled_fn cancelled, fw_mask_tracker_progress_fn progress,
                     void* context) -> std::optional<std::string> {
    progress(context, 25, 7);
    step = 1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (step < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    progress(context, 99, -1);
    step = 3;
    while (!cancelled(context) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::string answer = success();
    // The 17 characters are `"cancelled":false` with its quotes. The script has to say so itself,
    // since a successful answer ends as cancelled on this field and not on the request.
    answer.replace(answer.find(R"("cancelled":false)"), 17, R"("cancelled":true)");
    return answer;
  };
  const std::string id = f.start();
  const auto wait_for = [&](int value) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (step < value && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  };
  wait_for(1);
  auto running = f.registry.status(id);
  EXPECT_EQ((*running)["phase"], "running");
  EXPECT_EQ((*running)["currentSourceFrame"], 25);
  EXPECT_EQ((*running)["decodedFrames"], 7);
  // Frame 25 lies 15 of 30 frames into the range 10 to 40.
  EXPECT_EQ((*running)["progress"], 0.5);
  step = 2;
  wait_for(3);
  running = f.registry.status(id);
  EXPECT_EQ((*running)["currentSourceFrame"], 40);  // clamped to the end
  EXPECT_EQ((*running)["decodedFrames"], 7);        // a negative count leaves it
  // Progress can reach 1.0 while the phase is still running, so it is no sign that the job has
  // ended.
  EXPECT_EQ((*running)["progress"], 1.0);
  auto cancelled = f.registry.cancel(id);
  // A cancel only asks; the script has yet to notice the flag, so the phase has not changed.
  EXPECT_EQ((*cancelled)["phase"], "running");
  const auto done = f.finished(id);
  EXPECT_EQ(done["phase"], "cancelled");
  EXPECT_EQ(done["result"]["cancelled"], true);

  // A failure after a cancel request ends cancelled; halfway through, the progress shows it.
  f.script.run = [](fw_mask_tracker_is_cancelled_fn cancelled, fw_mask_tracker_progress_fn progress,
                    void* context) -> std::optional<std::string> {
    // The script waits for the cancel before it fails, so the flag is certain to be set when the
    // outcome is recorded.
    progress(context, 25, 16);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cancelled(context) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return R"({"ok":false,"error":"video decoding failed: stop"})";
  };
  const std::string second = f.start();
  ASSERT_TRUE(f.registry.cancel(second));  // the flag is set before the script looks
  const auto ended = f.finished(second);
  EXPECT_EQ(ended["phase"], "cancelled");
  EXPECT_EQ(ended["error"], "video decoding failed: stop");
  // A failure brings no final frame numbers, so the last reported frame, 25, still sets the
  // progress.
  EXPECT_EQ(ended["progress"], 0.5);
  EXPECT_FALSE(ended.contains("result"));
}

}  // namespace
}  // namespace fw::media_mask_tracker
