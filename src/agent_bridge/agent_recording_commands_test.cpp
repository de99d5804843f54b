// The recording commands over a fake recording session: the order of the steps, what a refusal
// leaves behind, the stop record and the telemetry start's bundle on a real temporary folder.
#include "agent_bridge/agent_recording_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/telemetry_project.h"
#include "agent_bridge/temp_data_home.h"
#include "capture/base64.h"

namespace fw::agent_bridge {
namespace {

namespace fs = std::filesystem;
using testing::FakeBridgeHost;

// Puts success and refusal into one string, so a test can compare either with a single expected
// text. The prefix keeps an error from passing for a JSON answer.
std::string outcome_text(const RouteOutcome& outcome) {
  return outcome ? json::write(*outcome) : "error: " + outcome.error();
}

// Drives one start that succeeds and checks each trace it leaves: the options handed to the
// session, the tray label, the preview and a single event.
TEST(RecordingStartCommand, StartsThenMarksTheTrayEmitsAndAnswersTheStatus) {
  FakeBridgeHost host;
  auto& n = host.neighbours;
  n.display_list = {{0, 0, 1280, 720, 1.0, 7, 1280, 720}};
  n.status = json::Value{{"recording", true}};
  EXPECT_EQ(outcome_text(recording_start_command(host, *json::parse(R"({"displayIndex":0,"fps":30,"audioSource":"None"})"))),
            R"({"recording":true})");
  ASSERT_EQ(n.started.size(), 1u);
  EXPECT_EQ(n.started[0].fps, 30u);
  // The two names come from different steps: index 0 becomes "Full Display 1" in the resolved
  // target, counted from one, while the tray label "Screen 7" carries the 7 of the display entry.
  EXPECT_EQ(n.started[0].source_areas.at(0).name, "Full Display 1");
  EXPECT_EQ(n.tray, "Screen 7");
  EXPECT_FALSE(n.tray_agent_holds_mouse);
  EXPECT_EQ(n.tray_refreshes, 1);
  EXPECT_EQ(n.previews_opened, 1);
  const auto events = host.take_emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "recording-started");
  EXPECT_EQ(events[0].payload["source"], "agent");
  EXPECT_EQ(events[0].payload["instanceId"], agent_instance_id());
}

// The rows fail at different depths. The first isn't an object and fails while the arguments are
// read, the third names a target that can't be found, and the last resolves its target and is
// refused by the session itself.
TEST(RecordingStartCommand, RefusalsLeaveNoTrayNoPreviewNoEvent) {
  const struct {
    const char* args;
    const char* start_error;
    const char* expected;
  } cases[] = {
      {"5", "", "error: invalid recording_start arguments: invalid type: integer `5`, expected struct AgentRecordingStartArgs"},
      {R"({"fps": 0})", "", "error: fps must be between 1 and 120"},
      {R"({"targetId": 1})", "", "error: targetId 1 is no longer available; call recording_list_sources again"},
      {"{}", "Recording already in progress", "error: Recording already in progress"},
  };
  for (const auto& c : cases) {
    // A new host for each row keeps the traces of one from hiding or faking those of the next.
    FakeBridgeHost host;
    host.neighbours.display_list = {{0, 0, 1280, 720, 1.0, 7, 1280, 720}};
    host.neighbours.start_error = c.start_error;
    EXPECT_EQ(outcome_text(recording_start_command(host, *json::parse(c.args))), c.expected) << c.args;
    EXPECT_FALSE(host.neighbours.tray) << c.args;
    EXPECT_EQ(host.neighbours.previews_opened, 0) << c.args;
    EXPECT_TRUE(host.take_emitted().empty()) << c.args;
  }
}

// Lays out a bundle folder the way a finished take leaves it. The video file itself is never
// created, as the stop command checks only the two folders above it.
class BundleFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = home.root() / "Recording 2026-01-02 03-04-05.framewell";
    fs::create_directories(bundle / "recording");
    video = (bundle / "recording" / "recording.mp4").string();
  }
  // The stream is a temporary, so the text is flushed and the file closed at the end of the
  // statement, before a command reads it. A second call replaces the earlier text.
  void write_metadata(const std::string& text) { std::ofstream(bundle / "recording" / "metadata.json") << text; }
  testing::TempDataHome home;
  fs::path bundle;
  std::string video;
};

// Covers three fallbacks at once: unconvertible arguments, no metadata file and an editor that
// fails to open. The stop still succeeds and carries the editor's error in its record.
TEST_F(BundleFolder, StopAnswersTheRecordWithDefaultsWithoutMetadata) {
  FakeBridgeHost host;
  host.neighbours.finalize_answer = video;
  host.neighbours.tray = "Display";
  host.labels = {"main", "overlay"};
  const auto answer = recording_stop_command(host, *json::parse(R"({"openEditor": "yes"})"));
  // The ASSERT stops the test before the answer is dereferenced below. The streamed error() is
  // evaluated only when the assertion fails, so it is never read from a success.
  ASSERT_TRUE(answer) << answer.error();
  // Comparing the whole text also pins the key order and the nulls. The doubled braces are fmt
  // escapes, and the paths go through json::write so that they are quoted as in the answer.
  EXPECT_EQ(json::write(*answer),
            fmt::format(R"({{"captureMode":"screen","editorError":"no editor","editorWindow":null,"filePath":{},)"
                        R"("inputTelemetryIsolation":false,"keyCollectionMode":"physical-global","phase":"saved",)"
                        R"("physicalKeyPolling":true,"physicalPointerPolling":true,"pointerCollectionMode":"physical-global",)"
                        R"("projectDir":{},"recording":false,"replaceableVisualSlot":false,"startedAtUnixMs":null}})",
                        json::write(json::Value(video)), json::write(json::Value(bundle.string()))));
  EXPECT_EQ(host.neighbours.editors, std::vector<fs::path>{bundle});  // unconvertible arguments open an editor
  EXPECT_FALSE(host.neighbours.tray);
  // One close is expected because the labels include "overlay".
  EXPECT_EQ(host.neighbours.overlay_closes, 1);
  EXPECT_EQ(host.neighbours.tray_refreshes, 1);
  const auto events = host.take_emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "recording-stopped");
  EXPECT_EQ(events[0].payload["result"], *answer);
  EXPECT_EQ(events[0].payload["source"], "agent");
}

// Stops the same bundle twice, first with metadata that meets all five attestation conditions,
// then with one of them broken.
TEST_F(BundleFolder, StopReadsATelemetryTakesAttestation) {
  FakeBridgeHost host;
  host.neighbours.finalize_answer = video;
  host.neighbours.editor_answer = "editor-1";
  write_metadata(R"({"capture_mode":"telemetry","physical_key_polling":false,"physical_pointer_polling":false,
      "authored_input_isolation":true,"key_collection_mode":"disabled","pointer_collection_mode":"authored-only",
      "visual_plate_slot":{"replaceable":true},"started_at_unix_ms":1700000000123})");
  auto answer = recording_stop_command(host, *json::parse(R"({"openEditor": true, "expectedStartedAtUnixMs": 1700000000123})"));
  ASSERT_TRUE(answer) << answer.error();
  // The expected start time must reach the session unchanged, as the session and not the command
  // compares it.
  EXPECT_EQ(host.neighbours.expected_starts.back(), 1700000000123u);
  EXPECT_EQ((*answer)["captureMode"], "telemetry");
  EXPECT_EQ((*answer)["inputTelemetryIsolation"], true);
  EXPECT_EQ((*answer)["physicalKeyPolling"], false);
  EXPECT_EQ((*answer)["physicalPointerPolling"], false);
  EXPECT_EQ((*answer)["replaceableVisualSlot"], true);
  EXPECT_EQ((*answer)["startedAtUnixMs"], 1700000000123u);
  EXPECT_EQ((*answer)["editorWindow"], "editor-1");
  EXPECT_TRUE((*answer)["editorError"].is_null());

  // Only pointer_collection_mode differs from the accepted attestation, so that one value must
  // cause the refusal.
  write_metadata(R"({"capture_mode":"telemetry","physical_key_polling":false,"physical_pointer_polling":false,
      "authored_input_isolation":true,"key_collection_mode":"disabled","pointer_collection_mode":"physical-global"})");
  // Drops the event of the first stop; otherwise the emptiness check below would find it.
  host.take_emitted();
  // The attestation is checked even though no editor is asked for.
  EXPECT_EQ(outcome_text(recording_stop_command(host, *json::parse(R"({"openEditor": false})"))),
            "error: telemetry recording metadata did not preserve its authored-only input isolation attestation");
  EXPECT_TRUE(host.take_emitted().empty());
}

// Covers the two early refusals: the session has nothing to stop, and then the video's folders
// don't exist.
TEST_F(BundleFolder, StopFailuresPassThroughWithoutEvent) {
  FakeBridgeHost host;
  host.neighbours.tray = "Display";
  // The empty object converts, so the editor would open by default. The empty editor list at the
  // end therefore shows that both refusals came before that step.
  EXPECT_EQ(outcome_text(recording_stop_command(host, json::Value::object())), "error: No recording in progress");
  EXPECT_EQ(host.neighbours.tray, "Display");  // untouched
  // Finalizing succeeds this time, but "gone" was never created, so the command fails at its
  // folder check.
  host.neighbours.finalize_answer = (home.root() / "gone" / "recording" / "recording.mp4").string();
  EXPECT_EQ(outcome_text(recording_stop_command(host, json::Value::object())),
            "error: could not resolve project directory from " + *host.neighbours.finalize_answer);
  EXPECT_TRUE(host.take_emitted().empty());
  EXPECT_TRUE(host.neighbours.editors.empty());
}

// Each field has a wrong type or range: a number as mode, a string as flag, true where an object
// belongs and a negative time. None may leak into the record.
TEST(StopRecordJson, TakesOnlyValuesOfTheRightType) {
  const auto record = stop_record_json("/p/recording/recording.mp4", "/p",
                                       json::Value{{"capture_mode", 5}, {"authored_input_isolation", "yes"},
                                                   {"visual_plate_slot", true}, {"started_at_unix_ms", -4}},
                                       nullptr, nullptr);
  EXPECT_EQ(record["captureMode"], "screen");
  EXPECT_EQ(record["inputTelemetryIsolation"], false);
  EXPECT_EQ(record["replaceableVisualSlot"], false);
  EXPECT_TRUE(record["startedAtUnixMs"].is_null());
  // The count holds whatever the metadata lacks, since fallbacks fill keys instead of leaving them
  // out.
  EXPECT_EQ(record.size(), 14u);
}

// Runs the telemetry start with the temporary root as projects folder, so reserved bundles are
// real folders that the tests can count.
class TelemetryStart : public ::testing::Test {
 protected:
  void SetUp() override { host.neighbours.projects = home.root(); }
  // Lists whatever lies in the root, not just bundles, so any leftover of a refused start shows up
  // too. The copied list also lets a test delete the entries while looping over it.
  std::vector<fs::path> bundles() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(home.root())) out.push_back(entry.path());
    return out;
  }
  testing::TempDataHome home;
  FakeBridgeHost host;
};

// The rows step one past each limit: 639 and 7681 wide, 359 and 7681 high, 0 and 121 fps. The row
// with width 100 and fps 0 breaks both rules and must report the size. The accepted rows sit on
// the limits, 640x360 at 1 fps and 7680x7680 at 120.
TEST_F(TelemetryStart, ChecksSizeBeforeFpsAndLeavesNothingOnRefusal) {
  const struct {
    const char* args;
    const char* expected;  // empty: accepted
  } cases[] = {
      {R"({"width": 639, "height": 360, "fps": 30})", "width must be 640..7680 and height must be 360..7680"},
      {R"({"width": 7681, "height": 360, "fps": 30})", "width must be 640..7680 and height must be 360..7680"},
      {R"({"width": 640, "height": 359, "fps": 30})", "width must be 640..7680 and height must be 360..7680"},
      {R"({"width": 640, "height": 7681, "fps": 30})", "width must be 640..7680 and height must be 360..7680"},
      {R"({"width": 100, "height": 360, "fps": 0})", "width must be 640..7680 and height must be 360..7680"},
      {R"({"width": 640, "height": 360, "fps": 0})", "fps must be between 1 and 120"},
      {R"({"width": 640, "height": 360, "fps": 121})", "fps must be between 1 and 120"},
      {R"({"width": 640, "height": 360})", "invalid recording_start_telemetry arguments: missing field `fps`"},
      {R"({"width": 640, "height": 360, "fps": 1})", ""},
      {R"({"width": 7680, "height": 7680, "fps": 120})", ""},
  };
  for (const auto& c : cases) {
    // An accepted row keeps the lock and no stop follows, so without this reset the next accepted
    // row would be refused.
    host.neighbours.lock_held = false;
    const auto answer = recording_start_telemetry_command(host, *json::parse(c.args));
    if (*c.expected == '\0') {
      EXPECT_TRUE(answer) << c.args << " " << answer.error();
      EXPECT_TRUE(host.neighbours.lock_held) << c.args;  // kept for the stop
      EXPECT_EQ(bundles().size(), 1u) << c.args;
    } else {
      EXPECT_EQ(outcome_text(answer), std::string("error: ") + c.expected) << c.args;
      EXPECT_FALSE(host.neighbours.lock_held) << c.args;
      EXPECT_TRUE(bundles().empty()) << c.args;
    }
    // Clears the root so that the next row counts only its own bundle.
    for (const auto& bundle : bundles()) fs::remove_all(bundle);
  }
  // The host is shared by the rows, so its list grows to one take for each of the two accepted
  // ones.
  EXPECT_EQ(host.neighbours.installed.size(), 2u);
}

TEST_F(TelemetryStart, ReservesABundleWithThePlaceholderAndEmits) {
  // A positional array is accepted as well and fills width, height and fps in that order.
  const auto answer = recording_start_telemetry_command(host, *json::parse(R"([1280, 720, 30])"));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(host.neighbours.installed.size(), 1u);
  const TelemetryTake& take = host.neighbours.installed[0];
  EXPECT_EQ(take.width, 1280u);
  EXPECT_EQ(take.height, 720u);
  EXPECT_EQ(take.fps, 30u);
  // Two steps up from the video: past the "recording" folder to the bundle, whose name is checked.
  const std::string name = take.video_path.parent_path().parent_path().filename().string();
  // Clock and process id differ from run to run, so only the shape is checked: three digits of
  // milliseconds and a process id of any length.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Recording \d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3} Telemetry \d+\.framewell)")))
      << name;
  // The file must hold exactly the decoded bytes of the placeholder constant.
  EXPECT_EQ(testing::read_text(take.video_path),
            [] {
              auto bytes = *fw::capture::decode_base64(kTelemetryPlaceholderBase64);
              return std::string(bytes.begin(), bytes.end());
            }());
  const auto events = host.take_emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::write(events[0].payload),
            R"({"captureMode":"telemetry","instanceId":")" + agent_instance_id() + R"(","source":"agent-telemetry"})");

  // The lock is held: a second start is refused and reserves nothing.
  EXPECT_EQ(outcome_text(recording_start_telemetry_command(host, *json::parse(R"([1280, 720, 30])"))),
            "error: Recording already in progress");
  EXPECT_EQ(bundles().size(), 1u);
}

// The two refusals fall on either side of the lock: the editor check comes before it is taken, the
// projects folder is asked for after it.
TEST_F(TelemetryStart, RefusesWhileAnEditorRecordsOrTheLibraryIsMissing) {
  host.neighbours.editor_recording = true;
  EXPECT_EQ(outcome_text(recording_start_telemetry_command(host, *json::parse(R"([640, 360, 60])"))),
            "error: a dedicated editor-window recording is active; stop it before starting telemetry recording");
  host.neighbours.editor_recording = false;
  host.neighbours.projects = std::unexpected(std::string("Could not determine video directory"));
  EXPECT_EQ(outcome_text(recording_start_telemetry_command(host, *json::parse(R"([640, 360, 60])"))),
            "error: Could not determine video directory");
  // The second refusal happened with the lock already taken, so this shows that it was released
  // again.
  EXPECT_FALSE(host.neighbours.lock_held);
  EXPECT_TRUE(host.take_emitted().empty());
}

TEST(TelemetryProject, ReservesExclusivelyAndNamesWithMilliseconds) {
  testing::TempDataHome home;
  // 1700000000123 ms splits into 1700000000 s, which is 22:13:20 UTC on 14 November 2023, and a
  // rest of 123 ms.
  EXPECT_EQ(telemetry_bundle_name(1700000000123, 42), "Recording 2023-11-14 22-13-20-123 Telemetry 42.framewell");
  // The milliseconds are padded to three digits: 5 becomes "005".
  EXPECT_EQ(telemetry_bundle_name(1700000000005, 42), "Recording 2023-11-14 22-13-20-005 Telemetry 42.framewell");
  auto first = reserve_telemetry_project(home.root(), "a.framewell");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(fs::is_directory(first->recording));
  // The same name a second time must fail, although the folder is there and usable, so no take can
  // land in another's bundle.
  EXPECT_EQ(reserve_telemetry_project(home.root(), "a.framewell").error(),
            "telemetry project already exists; refusing to reuse or overwrite " + (home.root() / "a.framewell").string());
  // A missing projects folder is not created on the way. Only the start of the message is
  // compared, because the system's own reason follows it.
  EXPECT_TRUE(reserve_telemetry_project(home.root() / "missing", "b.framewell")
                  .error()
                  .starts_with("Failed to reserve telemetry project directory " +
                               (home.root() / "missing" / "b.framewell").string() + ": "));
  ASSERT_TRUE(write_telemetry_placeholder(first->recording / "recording.mp4"));
  // The second write finds the file in place and must fail instead of overwriting it.
  EXPECT_TRUE(write_telemetry_placeholder(first->recording / "recording.mp4")
                  .error()
                  .starts_with("could not write telemetry placeholder: "));
}

}  // namespace
}  // namespace fw::agent_bridge
