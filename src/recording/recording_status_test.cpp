/*
 * Checks the status snapshot against a scripted input access and a slot and lock local to each
 * test, so no display and no real take are needed. The click state is the exception: it comes from
 * process-wide tap flags, which the tests set directly and put back to false before they end.
 * Together the tests pin the exact members of both shapes, the precedence of the click states and
 * the values derived from a take.
 */
#include "recording/recording_status.h"

#include <gtest/gtest.h>

#include "permissions/click_tap_flags.h"

namespace fw::recording {
namespace {

// Answers are plain fields that a test sets before building a status. Only the listen query is
// counted, because one test has to prove that it was not made.
struct FakeAccess final : InputAccess {
  bool listen = false, posting = false;
  int listen_calls = 0;
  bool listen_event_access() override {
    ++listen_calls;
    return listen;
  }
  bool input_posting_available() override { return posting; }
};

// Keeps the iteration order of the object instead of sorting, so a comparison with the result
// checks the order of members as well as their names.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  return keys;
}

// Without a take: five members; "starting" while the lock is held and the slot is empty.
TEST(RecordingStatus, ShapeWithoutATake) {
  FakeAccess access;
  access.posting = true;
  SessionSlot slot;
  RecordingLock lock;
  // Comparing the written text pins names, values and order at once. The posting answer is true
  // here while listening is false, which shows that the two are reported independently.
  EXPECT_EQ(json::write(build_recording_status(access, slot, lock)),
            R"({"clickCaptureAvailable":false,"clickCaptureStatus":"input-monitoring-permission-required",)"
            R"("inputPostingAvailable":true,"phase":"idle","recording":false})");
  // Holding the token with the slot still empty is the state between acquiring the lock and
  // storing a take. The slot stays untouched, so the lock alone changes the answer from "idle" to
  // "starting".
  const auto token = lock.try_acquire();
  EXPECT_EQ(json::write(build_recording_status(access, slot, lock)),
            R"({"clickCaptureAvailable":false,"clickCaptureStatus":"input-monitoring-permission-required",)"
            R"("inputPostingAvailable":true,"phase":"starting","recording":true})");
  lock.release(*token);
}

// The click-capture state in its order of decision.
TEST(RecordingStatus, ClickCaptureState) {
  FakeAccess access;
  SessionSlot slot;
  RecordingLock lock;
  // Builds a new snapshot on each call, so every expectation below sees the flags as they stand at
  // that moment.
  const auto status = [&] { return build_recording_status(access, slot, lock)["clickCaptureStatus"].get<std::string>(); };
  access.listen = true;
  EXPECT_EQ(status(), "input-monitoring-granted");
  permissions::click_tap_unavailable = true;
  EXPECT_EQ(status(), "event-tap-unavailable");
  // The running flag is raised while the unavailable flag is still set and listening is denied, so
  // the expected "event-tap" proves that a running tap outranks both.
  permissions::click_tap_running = true;
  access.listen = false;
  access.listen_calls = 0;
  EXPECT_EQ(status(), "event-tap");
  EXPECT_EQ(access.listen_calls, 0);
  // The flags outlive the test, so a value left behind would change the click answers of tests
  // that run later in the same process.
  permissions::click_tap_running = false;
  permissions::click_tap_unavailable = false;
}

// In every state of the tap and of Input Monitoring, the recording status and the agents' permission
// status give the same click answer.
TEST(RecordingStatus, ClickAnswerAgreesWithThePermissionStatus) {
  FakeAccess access;
  SessionSlot slot;
  RecordingLock lock;
  // Counts through the 8 combinations of three booleans, one bit each. State 5 is binary 101: tap
  // running, not unavailable, listening granted.
  for (int state = 0; state < 8; ++state) {
    permissions::click_tap_running = (state & 1) != 0;
    permissions::click_tap_unavailable = (state & 2) != 0;
    access.listen = (state & 4) != 0;
    const json::Value recording = build_recording_status(access, slot, lock);
    const json::Value agents = permissions::agent_permission_status_value(
        false, access.listen, permissions::click_status_now([&] { return access.listen; }));
    EXPECT_EQ(recording["clickCaptureStatus"], agents["clickStatus"]) << state;
    EXPECT_EQ(recording["clickCaptureAvailable"], agents["clicksRecordable"]) << state;
  }
  permissions::click_tap_running = false;
  permissions::click_tap_unavailable = false;
}

// With a take: 22 members in byte order, counts and modes from the take.
TEST(RecordingStatus, ShapeWithATake) {
  FakeAccess access;
  SessionSlot slot;
  RecordingLock lock;
  ActiveRecording take;
  take.output_path = "/lib/Recording 1.framewell/recording/recording.mp4";
  take.started_at = MonotonicInstant::now();
  take.started_at_unix_ms = 1700000000000;
  // Four samples of which two are "mouseDown", so the sample count and the click count below must
  // differ: 4 and 2.
  for (const char* type : {"position", "mouseDown", "mouseDown", "mouseUp"}) take.cursor_positions.push_back({1, 2, 3, type, {}});
  take.telemetry_only = true;
  slot.store(std::move(take));
  const json::Value s = build_recording_status(access, slot, lock);
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{
                            "agentPointerActive", "area", "captureMode", "clickCaptureAvailable", "clickCaptureStatus",
                            "clickEvents", "cursorSamples", "elapsedMs", "filePath", "inputPostingAvailable",
                            "inputTelemetryIsolation", "keyCollectionMode", "keyEvents", "phase", "physicalKeyPolling",
                            "physicalPointerPolling", "pointerCollectionMode", "projectDir", "recording",
                            "replaceableVisualSlot", "sourceAreas", "startedAtUnixMs"}));
  EXPECT_EQ(s["cursorSamples"], 4);
  EXPECT_EQ(s["clickEvents"], 2);
  EXPECT_EQ(s["area"], nullptr);
  EXPECT_EQ(s["captureMode"], "telemetry");
  EXPECT_EQ(s["keyCollectionMode"], "disabled");
  EXPECT_EQ(s["physicalKeyPolling"], false);
  EXPECT_EQ(s["replaceableVisualSlot"], true);
  EXPECT_EQ(s["projectDir"], "/lib/Recording 1.framewell");
  EXPECT_EQ(s["startedAtUnixMs"], 1700000000000);

  // Edits the stored take in place, which needs a filled slot because the optional is dereferenced
  // unchecked. A bare file name has no parent folders, hence the null project folder below.
  slot.with([](auto& t) {
    t->telemetry_only = false;
    t->computer_use_cursor = true;
    t->output_path = "recording.mp4";
  });
  const json::Value c = build_recording_status(access, slot, lock);
  EXPECT_EQ(c["pointerCollectionMode"], "computer-use-software-cursor");
  EXPECT_EQ(c["keyCollectionMode"], "physical-global");
  EXPECT_EQ(c["projectDir"], nullptr);
}

}  // namespace
}  // namespace fw::recording
