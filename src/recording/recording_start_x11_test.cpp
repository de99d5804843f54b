// The start's guard over every exit, on the rig's real X server: a start that fails at any step
// (an error answer, or an exception thrown part-way) frees the lock, leaves no take and no running
// stream, and the next start records; a stop ends that take as usual.
#include "recording/recording_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

#include "common/fault_injection.h"
#include "recording/neighbour_state.h"
#include "recording/recording_stop.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "recording/test_take_support.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

RecordingOptions options(const char* json_text) {
  auto value = json::parse(json_text);
  EXPECT_TRUE(value);
  auto read = RecordingOptions::read_json(*value);
  EXPECT_TRUE(read) << read.error();
  return *read;
}

using test_support::slot_holds_a_take;

// Waits until the running take's encoder has its first frame (the take then has a video to stop).
bool first_frame_encoded() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool has = session_slot()->with([](std::optional<ActiveRecording>& t) {
      if (!t || !t->media || !t->media->encoder_progress) return false;
      std::lock_guard lock(t->media->encoder_progress->mutex);
      return t->media->encoder_progress->first_frame_ms.has_value();
    });
    if (has) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class StartGuard : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-start-guard-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("FRAMEWELL_LIBRARY_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    fault::arm("");
    unsetenv("FRAMEWELL_LIBRARY_ROOT");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(StartGuard, EveryFailedStartFreesTheLockAndTheNextOneRecords) {
  const struct {
    const char* fault;    // armed for the failing start; "" for none
    const char* options;  // of the failing start
    const char* answer;
  } cases[] = {
      {"start:bundle", R"({"fps":30,"show_cursor":false,"audio_source":"None"})",
       "Failed to start recording: injected fault at start:bundle"},
      {"start:threads", R"({"fps":30,"show_cursor":false,"audio_source":"SystemAudio"})",
       "Failed to start recording: injected fault at start:threads"},
      {"start:stream", R"({"fps":30,"show_cursor":true,"audio_source":"SystemAudio"})",
       "Failed to start recording: injected fault at start:stream"},
      {"start:take", R"({"fps":30,"show_cursor":false,"audio_source":"None","extra_areas":[{"x":0,"y":0,"width":64,"height":64}]})",
       "Failed to start recording: injected fault at start:take"},
      {"", R"({"fps":30,"show_cursor":false,"audio_source":"None","target_id":4000000001})",
       "Window target 4000000001 disappeared before capture could start; call recording_list_sources again"},
  };
  for (const auto& c : cases) {
    fault::arm(c.fault);
    auto failed = start_recording(options(c.options));
    ASSERT_FALSE(failed) << c.fault;
    EXPECT_EQ(failed.error(), c.answer);
    EXPECT_FALSE(recording_lock().held()) << c.fault;
    EXPECT_EQ(recording_lock().phase(), LockPhase::Free) << c.fault;
    EXPECT_FALSE(slot_holds_a_take()) << c.fault;

    // The fault fires once: the next start records, and its stop finishes the take.
    auto started = start_recording(options(R"({"fps":30,"show_cursor":false,"audio_source":"None"})"));
    ASSERT_TRUE(started) << c.fault << ": " << started.error();
    EXPECT_EQ(recording_lock().phase(), LockPhase::Recording);
    ASSERT_TRUE(first_frame_encoded()) << c.fault;
    auto stopped = finalize_recording(std::nullopt, {});
    ASSERT_TRUE(stopped) << c.fault << ": " << stopped.error();
    EXPECT_TRUE(fs::exists(fs::path(*stopped).parent_path() / "metadata.json"));
    EXPECT_FALSE(recording_lock().held());
  }
}

// The take's wall-clock start is its time zero, the zero of its cursor samples and frames, even
// when the capture stream is slow to start.
TEST_F(StartGuard, TheWallClockStartIsTheTimeZeroOfTheSamples) {
  fault::arm("start:stall");
  const std::uint64_t before = now_unix_ms();
  auto started = start_recording(options(R"({"fps":30,"show_cursor":false,"audio_source":"None"})"));
  ASSERT_TRUE(started) << started.error();
  const auto [unix_start, since_zero, now] = session_slot()->with([](std::optional<ActiveRecording>& t) {
    const auto at = MonotonicInstant::now();
    return std::tuple{t->started_at_unix_ms, elapsed_ms(t->started_at, at), now_unix_ms()};
  });
  EXPECT_GE(since_zero, 300u);  // the stall lies inside the take
  EXPECT_GE(static_cast<std::uint64_t>(unix_start), before);
  EXPECT_NEAR(static_cast<double>(unix_start + static_cast<std::int64_t>(since_zero)), static_cast<double>(now), 3.0);
  ASSERT_TRUE(first_frame_encoded());
  ASSERT_TRUE(finalize_recording(std::nullopt, {}));
}

}  // namespace
}  // namespace fw::recording
