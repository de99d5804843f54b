// The grabber's state machine and waits, driven by a fake delivery source (a thread calling deliver).
#include "sck/frame_grabber.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sck/snapshots.h"

namespace fw::native {
namespace {

// Every byte of the frame gets the same value, so the tests can tell frames apart by looking at a
// single byte.
SampleRef solid(int width, int height, uint8_t value) {
  auto frame = SampleRef::allocate(width, height);
  std::fill_n(frame->pixels.get(), static_cast<std::size_t>(width) * height * 4, value);
  return frame;
}

// Delivers `status` (with a frame of `value` for complete) after `delay_ms` on its own thread.
class FakeSource {
 public:
  // The thread holds the grabber by reference, so the grabber must outlive the source. `value`
  // matters only for complete; other statuses are delivered without a frame.
  FakeSource(FrameGrabber& grabber, FrameStatus status, int delay_ms, uint8_t value = 7)
      : thread_([&grabber, status, delay_ms, value] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          grabber.deliver(status, status == FrameStatus::complete ? solid(4, 2, value) : SampleRef());
        }) {}
  // Joining here means the delivery has been made once the enclosing block ends, so later steps of
  // a test start from a known state.
  ~FakeSource() { thread_.join(); }

 private:
  std::thread thread_;
};

// The steps run on one grabber and their expected counters add up: slots grow with each step,
// frames only with started and complete. Blank, suspended and stopped expect no frame from the
// strict wait although one is still held.
TEST(FrameGrabber, DeliveryStatusesMoveCountersAndStatus) {
  FrameGrabber grabber;
  grabber.deliver(FrameStatus::idle, {});
  EXPECT_EQ(grabber.slot_counter(), 0u) << "idle without a frame changes nothing";
  grabber.deliver(FrameStatus::complete, {});
  EXPECT_EQ(grabber.slot_counter(), 0u) << "complete without an image is ignored";

  struct Step {
    FrameStatus status;
    uint64_t frames, slots;
    int32_t code;
    bool has_frame;
  };
  const std::vector<Step> steps = {
      {FrameStatus::started, 1, 1, 0, true},   {FrameStatus::idle, 1, 2, 1, true},
      {FrameStatus::blank, 1, 3, 2, false},    {FrameStatus::suspended, 1, 4, 3, false},
      {FrameStatus::complete, 2, 5, 0, true},  {FrameStatus::stopped, 2, 6, 4, false},
  };
  for (const auto& step : steps) {
    // Each step passes a frame, also idle and blank, which shows that deliver stores it only for
    // complete and started.
    grabber.deliver(step.status, solid(4, 2, 1));
    EXPECT_EQ(grabber.frame_counter(), step.frames);
    uint64_t counter = 0;
    int32_t status = -1;
    // The slot is already counted, so a limit of 0 is enough: the first step waits beyond 0 and
    // finds 1.
    auto frame = grabber.wait_strict_after_counter(step.slots - 1, 0, &counter, &status);
    EXPECT_EQ(counter, step.slots);
    EXPECT_EQ(status, step.code);
    EXPECT_EQ(bool(frame), step.has_frame) << static_cast<int>(step.status);
  }
  EXPECT_TRUE(grabber.latest()) << "blank, suspended and stopped keep the held frame";
}

TEST(FrameGrabber, FreshWaitsTakeNewFramesAndFallBackAfterTheLimit) {
  FrameGrabber grabber;
  grabber.deliver(FrameStatus::complete, solid(4, 2, 1));
  {
    // The delivery comes about 20 ms into a wait of up to 2000 ms, and the value 9 tells the new
    // frame from the held one, filled with 1.
    FakeSource source(grabber, FrameStatus::complete, 20, 9);
    auto frame = grabber.wait_fresh(2000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels[0], 9) << "the frame delivered during the wait";
  }
  auto held = grabber.wait_fresh(30);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pixels[0], 9) << "no new frame: the held one";
  EXPECT_FALSE(grabber.wait_strict_fresh(30)) << "strict: nothing";
  EXPECT_TRUE(grabber.wait_fresh(0)) << "no limit: the held frame at once";
  {
    // Idle raises the slot counter but not the frame counter, so the strict wait runs to its limit
    // although it is woken early.
    FakeSource source(grabber, FrameStatus::idle, 5);
    EXPECT_FALSE(grabber.wait_strict_fresh(60)) << "idle is not a new frame";
  }
}

TEST(FrameGrabber, CounterWaits) {
  FrameGrabber grabber;
  EXPECT_FALSE(grabber.wait_after_counter(0, 10)) << "nothing held";
  grabber.deliver(FrameStatus::complete, solid(4, 2, 3));
  const auto before = std::chrono::steady_clock::now();
  // The one delivery made the frame counter 1, which is beyond 0, so the answer comes before any
  // sleep; the bound of one second tells that from running out the 5000 ms.
  EXPECT_TRUE(grabber.wait_after_counter(0, 5000)) << "already newer: no wait";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  {
    FakeSource source(grabber, FrameStatus::complete, 20, 5);
    // The frame already held is number 1, so only the second delivery satisfies this wait.
    auto frame = grabber.wait_after_counter(1, 2000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels[0], 5);
  }
  // Nothing newer in time: outs stay 0 / -1.
  uint64_t counter = 99;
  // Starting both outs at 99 proves that the call itself writes 0 and -1 when it times out.
  int32_t status = 99;
  EXPECT_FALSE(grabber.wait_strict_after_counter(grabber.slot_counter(), 0, &counter, &status));
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(status, -1);
  {
    FakeSource source(grabber, FrameStatus::idle, 10);
    // Two complete deliveries have brought the slot counter to 2, so the idle one becomes slot 3
    // with status 1.
    auto frame = grabber.wait_strict_after_counter(2, 2000, &counter, &status);
    EXPECT_TRUE(frame) << "idle answers the previous frame";
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(status, 1);
  }
}

// No new frame arrives during this test, so each snapshot has only the held 4x2 frame to work
// with.
TEST(FrameGrabber, SnapshotLimitsAndSizeChecks) {
  FrameGrabber grabber;
  grabber.deliver(FrameStatus::complete, solid(4, 2, 6));
  std::vector<uint8_t> dst(4 * 2 * 4, 0);
  struct Case {
    int32_t timeout_ms;
    bool strict_line;
  };
  // Both calls succeed with the held frame. The limits sit on either side of the point where the
  // strict timeout line is logged: absent at 99 ms, present at 100 ms.
  for (const auto& c : {Case{99, false}, Case{100, true}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot_exact(grabber, 42, 4, 2, dst.data(), static_cast<int32_t>(dst.size()), c.timeout_ms), 1);
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Timed out waiting for strict fresh frame") != std::string::npos, c.strict_line) << c.timeout_ms;
    EXPECT_EQ(dst[0], 6);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(snapshot_exact(grabber, 42, 3, 2, dst.data(), static_cast<int32_t>(dst.size()), 0), 0);
  // A 4x2 frame needs 4 * 2 * 4 = 32 bytes, so 31 is one short.
  EXPECT_EQ(snapshot_exact(grabber, 42, 4, 2, dst.data(), 31, 0), 0);
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[SCK-snap] Exact buffer dimensions required: got 4x2, expected 3x2"), std::string::npos);
  EXPECT_NE(log.find("[SCK-snap] Output buffer too small: 31 < 32"), std::string::npos);
  EXPECT_EQ(packed_frame_bytes(-4, 2), -1);
  // The result is 19.6 billion bytes, which only 64-bit arithmetic can hold.
  EXPECT_EQ(packed_frame_bytes(70000, 70000), int64_t{70000} * 70000 * 4);
}

// The 3x2 source meets a smaller and a larger destination. The 2x1 one is filled completely; in
// the 4x3 one the fourth column and the third row must keep 0x11.
TEST(FrameGrabber, OverlapCopyKeepsUncoveredBytes) {
  auto src = solid(3, 2, 0xAA);
  struct Case {
    int w, h;
    std::vector<uint8_t> first_row_marks;  // per destination pixel: 1 copied, 0 kept
    int rows_copied;
  };
  for (const auto& c : {Case{2, 1, {1, 1}, 1}, Case{4, 3, {1, 1, 1, 0}, 2}}) {
    std::vector<uint8_t> dst(static_cast<std::size_t>(c.w) * c.h * 4, 0x11);
    copy_overlap(*src, dst.data(), c.w, c.h, int64_t{c.w} * 4);
    // Checks the first byte of each pixel in the top row, then the first pixel of each row, which
    // covers both directions of the overlap.
    for (int x = 0; x < c.w; ++x) EXPECT_EQ(dst[x * 4], c.first_row_marks[x] ? 0xAA : 0x11) << c.w << " x=" << x;
    for (int y = 0; y < c.h; ++y) EXPECT_EQ(dst[y * c.w * 4], y < c.rows_copied ? 0xAA : 0x11) << c.w << " y=" << y;
  }
}

// A pool hands a frame out again only once nobody else holds it, keeps no more than its share, and
// forgets frames of another size.
TEST(SamplePool, RefillsOnlyFramesNobodyHolds) {
  SamplePool pool(2);
  SampleRef first = pool.acquire(4, 2);
  FwSampleBuffer* a = first.get();
  SampleRef second = pool.acquire(4, 2);
  EXPECT_NE(second.get(), a) << "the first is still held";
  FwSampleBuffer* b = second.get();
  // Both kept frames are in use and the pool is at its capacity of 2, so the third frame is
  // allocated without being kept.
  SampleRef third = pool.acquire(4, 2);
  EXPECT_NE(third.get(), a);
  EXPECT_NE(third.get(), b);
  third.reset();  // not kept: freed
  first.reset();
  SampleRef again = pool.acquire(4, 2);
  // After first.reset() the pool's reference is the only one left, which makes this frame free for
  // reuse.
  EXPECT_EQ(again.get(), a);
  EXPECT_EQ(again->references.load(), 2);  // the pool's and the caller's
  SampleRef kept_by_another = again;       // a reader still holds it after the producer let go
  again.reset();
  second.reset();
  // Frame a still has a reader, so its count is 2 and the pool passes over it to b, whose count
  // fell to 1.
  EXPECT_EQ(pool.acquire(4, 2).get(), b);
  // The new size makes the pool drop both 4x2 frames; a lives on through kept_by_another.
  SampleRef resized = pool.acquire(6, 2);
  EXPECT_EQ(resized->width, 6);
  EXPECT_EQ(resized->stride, 24);
}

}  // namespace
}  // namespace fw::native
