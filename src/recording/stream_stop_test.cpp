// The stream-stop handler: a display that went away stops the running take as a failed recording
// and tells the interface; other stops leave the take running.
#include "recording/stream_stop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/test_wav_support.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "recording/test_take_support.h"
#include "screen_capture/display_capture.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

// Inherits `reports_as`, which compares against the object's own address, so a plain pointer to
// this object can play the native stream.
class FakeStream : public VideoStream {
 public:
  std::optional<std::string> stop() override { return std::nullopt; }
};

// Filled on the stop's thread and read on the test's, hence the mutex. It is held by shared
// pointer because the registered handler keeps its copy of the lambda after the test has returned.
struct Emitted {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload text
};

using test_support::slot_holds_a_take;

TEST(StreamStop, AGoneDisplayStopsTheTakeAsAFailedRecording) {
  auto emitted = std::make_shared<Emitted>();
  register_stream_stop_handler([emitted](std::string_view event, const json::OrderedValue& payload)
                                   -> std::expected<void, std::string> {
    std::lock_guard lock(emitted->mutex);
    emitted->events.emplace_back(std::string(event), json::write(payload));
    return {};
  });
  audio::testing::ScratchDir bundle;
  const fs::path dir = bundle / "recording";
  fs::create_directories(dir);
  auto stream = std::make_unique<FakeStream>();
  // Taken before the move below; moving the unique pointer leaves the object at the same address,
  // so the pointer still identifies the stream.
  const void* native = stream.get();
  // The fields are, in order: video delivered, no system-audio writer thread, the stream, and a
  // start time of 7000 ms.
  test_support::store_synthetic_take(dir, {true, {}, std::move(stream), 7000});

  // Neither refused call may set the failure cause, or the genuine report further down would be
  // answered false as a repeat.
  EXPECT_FALSE(handle_capture_stream_stop(native, "the window closed", "window-capture")) << "not the display";
  EXPECT_FALSE(handle_capture_stream_stop(&bundle, "no display is left", screen_capture::kDisplayCaptureDomain))
      << "another stream";
  EXPECT_TRUE(slot_holds_a_take());

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(handle_capture_stream_stop(native, "no display is left", screen_capture::kDisplayCaptureDomain));
  // False whichever way the threads run: either the cause is already set, or the stop has already
  // taken the take out of the slot.
  EXPECT_FALSE(handle_capture_stream_stop(native, "again", screen_capture::kDisplayCaptureDomain))
      << "one stop per take";
  // The stop runs on a detached thread that cannot be joined, so the test looks every 10 ms and
  // gives up after 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto heard = [&] {
    std::lock_guard lock(emitted->mutex);
    return !emitted->events.empty();
  };
  while (!heard() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(heard());
  // The event is emitted after `finalize_recording` has returned, so the slot and the lock are
  // settled once it has been heard.
  EXPECT_FALSE(slot_holds_a_take());
  EXPECT_FALSE(recording_lock().held());
  std::lock_guard lock(emitted->mutex);
  ASSERT_EQ(emitted->events.size(), 1u);
  EXPECT_EQ(emitted->events[0].first, "recording-stopped");
  // The description given to the hook ends up in the brackets of the cause, and the error text
  // carries that cause to the interface.
  EXPECT_EQ(emitted->events[0].second,
            R"j({"error":"Recording failed: the display it recorded is gone (no display is left)","source":"capture"})j");
  // The failed take still leaves its pointer data on disk, but no metadata.
  EXPECT_TRUE(fs::exists(dir / "cursors.json"));
  EXPECT_FALSE(fs::exists(dir / "metadata.json"));
}

}  // namespace
}  // namespace fw::recording
