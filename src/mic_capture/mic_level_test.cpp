// The level formula, the ring's bound, and the core callback's chunks.
#include "mic_capture/mic_level.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mic_capture/mic_callback.h"

namespace fw::mic {
namespace {

TEST(MicLevel, Formula) {
  struct Case {
    std::vector<float> samples;
    float level;
  };
  // An rms of 0.1 is -20 dB, and (-20 + 60) / 60 = 0.6667. An rms of 0.001 is -60 dB, the bottom
  // of the scale, and 2 is about +6 dB, clamped to 1.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0.0f},
      {{1, -1, 1, -1}, 1.0f},
      {{2, -2}, 1.0f},
      {{0.1f, -0.1f, 0.1f, -0.1f}, 0.6666667f},
      {{0.001f, -0.001f}, 0.0f},
      {{std::nanf("")}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(mic_level_of(c.samples), c.level, 1e-6) << c.samples[0];
}

TEST(MicLevel, RingKeepsTheNewest256) {
  MicLevelRing ring;
  // 300 pushes into 256 places drop the oldest 44, values 0 to 43, so 44 is left in front.
  for (int i = 0; i < 300; ++i) ring.push(static_cast<float>(i));
  const auto levels = ring.drain();
  ASSERT_EQ(levels.size(), 256u);
  EXPECT_EQ(levels.front(), 44.0f);
  EXPECT_EQ(levels.back(), 299.0f);
  EXPECT_TRUE(ring.drain().empty());
}

TEST(MicCallback, CopiesStampsAndDropsWhenFull) {
  // With room for one chunk, the first accepted buffer fills the channel and the next is dropped.
  auto [sender, receiver] = audio::make_channel<audio::AudioChunk>(1);
  MicCallbackContext context{std::move(sender), std::chrono::steady_clock::now(), std::make_shared<FirstSampleCell>()};
  const float samples[] = {0.5f, -0.5f, 0.25f, -0.25f};
  on_mic_samples(samples, 0, 5, &context);      // no frames: ignored, first pts untouched
  on_mic_samples(samples, 2, 0, &context);      // no host time: pts untouched
  on_mic_samples(samples, 2, 777, &context);    // channel full: dropped, but pts recorded
  // Null samples return early, before the cell or the channel is touched.
  on_mic_samples(nullptr, 2, 888, &context);
  EXPECT_EQ(context.first_mic_pts_ns->pts_ns, std::optional<std::uint64_t>(777));
  // Closes the sending end, so the last recv below finds the channel closed and empty instead of
  // waiting.
  context.audio_chunks.reset();
  auto chunk = receiver.recv();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->samples, std::vector<float>(samples, samples + 4));
  EXPECT_EQ(chunk->frames_per_channel, 2u);
  EXPECT_GE(chunk->timestamp_ms, 0);
  EXPECT_FALSE(receiver.recv());
}

}  // namespace
}  // namespace fw::mic
