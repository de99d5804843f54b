// The stream snapshot wrappers over fake native copies (their sizes, time-outs and the two failure
// texts of each), and the readiness band as the window stream delivers it: painted at the logical
// size and scaled by libswscale (as the single-window stream scales device pixels) to the encoded
// size, it still decodes to its frame.
#include "export/stream_snapshot.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "export/readiness_probe.h"
#include "export/readiness_probe_test_support.h"

namespace fw::exports {
namespace {

struct Seen {
  std::int32_t width = 0, height = 0, length = 0, timeout = 0;
  std::uint64_t counter = 0;
};
Seen seen;
std::int32_t answer = 1;

std::int32_t fake_copy(FwWindowRef, std::int32_t w, std::int32_t h, std::uint8_t* dst, std::int32_t len, std::int32_t t) {
  seen = {w, h, len, t, 0};
  std::memset(dst, 0x5A, static_cast<std::size_t>(len));
  return answer;
}
std::int32_t fake_copy_after(FwWindowRef, std::uint64_t c, std::int32_t w, std::int32_t h, std::uint8_t* dst,
                             std::int32_t len, std::int32_t t) {
  seen = {w, h, len, t, c};
  std::memset(dst, 0x5A, static_cast<std::size_t>(len));
  return answer;
}

TEST(StreamSnapshot, CopiesExactlyTheSizeAskedForOrSaysWhyNot) {
  answer = 1;
  auto shot = snapshot_stream_bgra(7, 10, 6, 250, &fake_copy);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->size(), 240u);
  EXPECT_EQ((std::vector<std::int32_t>{seen.width, seen.height, seen.length, seen.timeout}),
            (std::vector<std::int32_t>{10, 6, 240, 250}));
  auto after = snapshot_stream_after_counter(7, 41, 10, 6, &fake_copy_after);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 240u);
  EXPECT_EQ(seen.counter, 41u);
  EXPECT_EQ(seen.timeout, 32);

  answer = 0;
  EXPECT_EQ(snapshot_stream_bgra(7, 10, 6, 250, &fake_copy).error(), "SCStream snapshot failed");
  EXPECT_EQ(snapshot_stream_after_counter(7, 41, 10, 6, &fake_copy_after).error(),
            "SCStream snapshot (after counter) failed");
  seen = {};
  EXPECT_EQ(snapshot_stream_bgra(7, 70000, 70000, 250, &fake_copy).error(), "Snapshot buffer size overflow");
  EXPECT_EQ(snapshot_stream_after_counter(7, 1, 0xFFFFFFFF, 2, &fake_copy_after).error(),
            "Snapshot buffer size overflow");
  EXPECT_EQ(seen.length, 0);  // nothing was asked of the native layer
}

// Bilinear scaling as the window stream does it, BGRA to BGRA.
std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& from, int fw, int fh, int tw, int th) {
  std::vector<std::uint8_t> to(static_cast<std::size_t>(tw) * th * 4);
  SwsContext* scaler = sws_getContext(fw, fh, AV_PIX_FMT_BGRA, tw, th, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
  const std::uint8_t* src[] = {from.data()};
  const int src_stride[] = {fw * 4};
  std::uint8_t* dst[] = {to.data()};
  const int dst_stride[] = {tw * 4};
  sws_scale(scaler, src, src_stride, 0, fh, dst, dst_stride);
  sws_freeContext(scaler);
  return to;
}

// Guards the band against the stream's scaling: wide cells sampled at their centres survive a
// change of size both ways, and a wrong frame still reads as a mismatch.
TEST(StreamSnapshot, TheReadinessBandSurvivesTheStreamsScaling) {
  struct Case {
    int vw, vh, w, h;  // logical viewport and encoded size; the band is 18 points, ceil(18 h / vh) rows
  };
  const Case cases[] = {{320, 240, 640, 480}, {960, 540, 1920, 1080}, {1920, 1080, 1280, 720}, {320, 180, 333, 187}};
  for (const Case& c : cases) {
    const int probe = (18 * c.h + c.vh - 1) / c.vh;
    for (const std::uint32_t frame : {0u, 1u, 4242u, 1048575u}) {
      const auto painted = testing::probe_capture(c.vw, c.vh, 18, frame);
      auto delivered = scaled(painted, c.vw, c.vh + 18, c.w, c.h + probe);
      auto picture = decode_readiness_probe(std::move(delivered), c.w, c.h, probe, frame);
      ASSERT_TRUE(picture) << c.w << "x" << c.h << " frame " << frame << ": " << picture.error();
      EXPECT_EQ(picture->size(), static_cast<std::size_t>(c.w) * c.h * 4);
    }
    auto wrong = decode_readiness_probe(scaled(testing::probe_capture(c.vw, c.vh, 18, 7), c.vw, c.vh + 18, c.w,
                                               c.h + probe),
                                        c.w, c.h, probe, 8);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("readiness probe mismatch: expected source frame 8, decoded Some(7)"))
        << wrong.error();
  }
}

}  // namespace
}  // namespace fw::exports
