// The composition audio intake: its refusals in order, sending without waiting, the order of
// blocks, and the first encoder failure answered by the next push.
#include "export/composition_session.h"

#include <gtest/gtest.h>

#include "export/raw_audio_block.h"

namespace fw::exports {
namespace {

using encoder::Ack;
using encoder::AudioSamples;
using encoder::EncoderCommand;

class CompositionAudio : public ::testing::Test {
 protected:
  void TearDown() override {
    replace_composition_session(std::nullopt);
    replace_composition_encoder_sender(std::nullopt);
  }
  // An open session and a fresh channel whose receiving end the test plays.
  encoder::EncoderCommandReceiver open(bool has_audio) {
    replace_composition_session(CompositionSessionRecord{"/d/composition.mp4", has_audio});
    auto [sender, receiver] = encoder::new_encoder_command_channel();
    replace_composition_encoder_sender(std::move(sender));
    return std::move(receiver);
  }
  static std::string push(std::vector<float> samples, std::int64_t ms) {
    auto pushed = add_composition_audio_samples(std::move(samples), ms);
    return pushed ? "ok" : pushed.error();
  }
};

TEST_F(CompositionAudio, RefusesInOrder) {
  EXPECT_EQ(push({0.1f}, 0), "No active composition render session");
  auto receiver = open(false);
  EXPECT_EQ(push({0.1f}, 0), "Audio not enabled for this render session");
  replace_composition_session(CompositionSessionRecord{"/d/c.mp4", true});
  (void)take_composition_encoder_sender();
  EXPECT_EQ(push({0.1f}, 0), "Encoder not initialized");
  {
    auto ended = open(true);  // the encoder thread ends: its receiving end goes
  }
  EXPECT_EQ(push({0.1f}, 0), "Failed to send audio to encoder thread");
  // After a finish: the session is gone before the sender.
  auto live = open(true);
  replace_composition_session(std::nullopt);
  EXPECT_EQ(push({0.1f}, 0), "No active composition render session");
}

TEST_F(CompositionAudio, QueuesInOrderWithoutWaiting) {
  auto receiver = open(true);
  EXPECT_EQ(push({0.5f, -0.5f}, 40), "ok");  // nobody replies yet: the push did not wait
  EXPECT_EQ(push({}, -3), "ok");             // an empty block, a negative time passed on
  auto first = receiver.recv();
  auto second = receiver.recv();
  ASSERT_TRUE(first && second);
  const auto& a = std::get<AudioSamples>(*first);
  const auto& b = std::get<AudioSamples>(*second);
  EXPECT_EQ(a.samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(a.timestamp_ms, 40u);
  EXPECT_TRUE(b.samples.empty());
  EXPECT_EQ(static_cast<std::int64_t>(b.timestamp_ms), -3);
}

TEST_F(CompositionAudio, AnswersTheFirstEncoderFailureOnce) {
  auto receiver = open(true);
  ASSERT_EQ(push({0.1f}, 0), "ok");
  ASSERT_EQ(push({0.2f}, 10), "ok");
  auto one = receiver.recv();
  auto two = receiver.recv();
  std::get<AudioSamples>(*one).reply.send(Ack(std::unexpected(std::string("Failed to add audio samples"))));
  std::get<AudioSamples>(*two).reply.send(Ack(std::unexpected(std::string("a later failure"))));
  EXPECT_EQ(push({0.3f}, 20), "Failed to add audio samples");  // queues nothing
  EXPECT_EQ(push({0.4f}, 30), "ok");
  auto next = receiver.recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<AudioSamples>(*next).timestamp_ms, 30u);
  // A new channel starts without a failure.
  auto fresh = open(true);
  EXPECT_EQ(push({0.5f}, 0), "ok");
}

TEST(RawAudioBlock, ReadsTheTimestampAndFloats) {
  EXPECT_EQ(read_raw_audio_block(std::vector<std::uint8_t>(7)).error(), "Payload too small - missing timestamp header");
  EXPECT_EQ(read_raw_audio_block(std::vector<std::uint8_t>(10)).error(), "Audio payload size mismatch: got 2 sample bytes");
  const std::vector<std::uint8_t> empty{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(read_raw_audio_block(empty)->timestamp_ms, -2);
  EXPECT_TRUE(read_raw_audio_block(empty)->samples.empty());
  const std::vector<std::uint8_t> one{0, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(read_raw_audio_block(one)->timestamp_ms, 256);
  EXPECT_EQ(read_raw_audio_block(one)->samples, (std::vector<float>{1.0f}));
}

}  // namespace
}  // namespace fw::exports
