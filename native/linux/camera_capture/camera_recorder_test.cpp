// The encode backlog of a camera recording and its counters, with writers that block or fail.
#include "camera_capture/camera_recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace fw::native::camera {
namespace {

// Appends succeed unless their number is listed in `fail`; `hold` keeps the first append waiting
// until released. Records the times it was given.
class ScriptedWriter final : public FrameWriter {
 public:
  // Lives outside the writer because the recorder takes ownership of that. Each test declares its
  // Script before the recorder, so the worker's reference stays valid until the recorder is gone.
  struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    int entered = 0;
    std::vector<int> fail;
    std::vector<std::int64_t> pts;
    bool finished = false;
  };
  explicit ScriptedWriter(Script& script) : s_(script) {}

  std::expected<void, std::string> start() override { return {}; }
  bool writing() const override { return !broken_; }
  std::expected<void, std::string> append(const FwSampleBuffer&, std::int64_t pts_ms) override {
    std::unique_lock lock(s_.mutex);
    // Numbers start at 0 and count only appends that were really entered. The notify comes before
    // the hold, so a waiting test sees the entry even while the append is blocked.
    const int n = s_.entered++;
    s_.changed.notify_all();
    s_.changed.wait(lock, [&] { return !s_.hold; });
    s_.pts.push_back(pts_ms);
    if (std::find(s_.fail.begin(), s_.fail.end(), n) != s_.fail.end()) {
      // Once broken_ is set, writing() is false and the worker counts later frames as writer drops
      // without calling append again.
      broken_ = broken_after_failure;
      return std::unexpected(std::string("disk full"));
    }
    return {};
  }
  std::expected<void, std::string> finish(std::chrono::steady_clock::time_point) override {
    std::lock_guard lock(s_.mutex);
    s_.finished = true;
    return {};
  }
  bool broken_after_failure = false;

 private:
  Script& s_;
  bool broken_ = false;
};

SampleRef frame() { return SampleRef::allocate(4, 4); }

TEST(CameraRecorder, TwelvePendingFramesThenBacklogDrops) {
  ScriptedWriter::Script script;
  // The first append blocks, so the worker can complete nothing while the 20 frames are offered.
  script.hold = true;
  FrameCounters counters;
  CameraRecorder recorder(std::make_unique<ScriptedWriter>(script), counters);
  for (int i = 0; i < 20; ++i) recorder.offer(frame(), 1'000'000'000 + i * 33'333'333LL);
  EXPECT_EQ(counters.captured, 20u);
  EXPECT_EQ(counters.dropped_backlog, 8u) << "12 frames wait, the rest is dropped and counted";
  // The frame stuck in append still counts as pending: that one and 11 queued make 12, and 20 - 12
  // gives the 8 drops.
  EXPECT_EQ(recorder.pending(), 12);
  {
    std::lock_guard lock(script.mutex);
    // The hold must end before finish(), which joins the worker without a time limit of its own
    // and would wait forever on the blocked append.
    script.hold = false;
  }
  script.changed.notify_all();
  ASSERT_TRUE(recorder.finish(std::chrono::seconds(1)));
  EXPECT_EQ(counters.encoded, 12u);
  EXPECT_EQ(counters.dropped(), 8u);
  EXPECT_TRUE(script.finished);
  EXPECT_EQ(counters.first_pts_ns, 1'000'000'000);
  // Read without the lock: finish() has joined the worker, so nothing else touches the script now.
  ASSERT_EQ(script.pts.size(), 12u);
  EXPECT_EQ(script.pts.front(), 0) << "the file starts with the first frame";
  // 33,333,333 ns after the first frame, cut to whole milliseconds.
  EXPECT_EQ(script.pts[1], 33);
}

TEST(CameraRecorder, CountsOnlySuccessfulAppends) {
  struct Case {
    const char* what;
    std::vector<int> fail;
    bool broken_after_failure;
    std::uint64_t encoded, writer_drops;
  };
  // In the first case appends 1 and 4 fail and the other 8 succeed. In the second, appends 0 to 2
  // succeed, 3 fails, and frames 4 to 9 never reach append, which makes 7 writer drops.
  for (const auto& c : {Case{"two failed appends", {1, 4}, false, 8, 2},
                        Case{"a writer that breaks for good", {3}, true, 3, 7}}) {
    ScriptedWriter::Script script;
    script.fail = c.fail;
    FrameCounters counters;
    auto writer = std::make_unique<ScriptedWriter>(script);
    writer->broken_after_failure = c.broken_after_failure;
    CameraRecorder recorder(std::move(writer), counters);
    for (int i = 0; i < 10; ++i) {
      recorder.offer(frame(), 5'000'000 + i * 1'000'000LL);
      // One frame at a time, so the backlog never fills.
      std::unique_lock lock(script.mutex);
      // A broken writer stops entering appends, so entered stays at 4 and waiting for more would
      // hang; that case skips the wait. Its 10 frames stay below the limit of 12 even if none is
      // taken.
      script.changed.wait(lock, [&] { return script.entered > i || c.broken_after_failure; });
    }
    ASSERT_TRUE(recorder.finish(std::chrono::seconds(1))) << c.what;
    EXPECT_EQ(counters.captured, 10u) << c.what;
    EXPECT_EQ(counters.encoded, c.encoded) << c.what;
    EXPECT_EQ(counters.dropped_writer, c.writer_drops) << c.what;
    EXPECT_LE(counters.encoded, counters.captured) << c.what;
    // After finish() the queue is empty, so each captured frame has ended as either encoded or
    // dropped.
    EXPECT_EQ(counters.encoded + counters.dropped(), counters.captured) << c.what;
  }
}

TEST(CameraRecorder, FileTimesNeverRepeat) {
  ScriptedWriter::Script script;
  FrameCounters counters;
  CameraRecorder recorder(std::make_unique<ScriptedWriter>(script), counters);
  // The second and third frames are 100 and 200 ns after the first, so both come to 0 ms and are
  // raised to 1 and 2. The last is 40 ms on, already past 2, and keeps its own time.
  for (std::int64_t pts : {7'000'000'000LL, 7'000'000'100LL, 7'000'000'200LL, 7'040'000'000LL})
    recorder.offer(frame(), pts);
  ASSERT_TRUE(recorder.finish(std::chrono::seconds(1)));
  EXPECT_EQ(script.pts, (std::vector<std::int64_t>{0, 1, 2, 40}));
}

}  // namespace
}  // namespace fw::native::camera
