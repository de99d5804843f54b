// System audio from the rig's PulseAudio (null sink "framewell_null" as default sink): chunks of the
// monitor arrive on the audio channel as interleaved stereo, stamped on the recording clock.
#include "screen_capture/system_audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fw::screen_capture {
namespace {

// Runs a real capture until the first chunk is noted, then checks the printed format lines and the
// chunk that went through the channel.
TEST(SystemAudioX11, MonitorChunksReachTheAudioChannel) {
  auto [sender, receiver] = audio::make_channel<audio::AudioChunk>(kSystemAudioSlots);
  CaptureStreamOutput output;
  output.system_audio = std::move(sender);
  output.clock->set(recording::new_recording_clock(recording::MonotonicInstant::now()));
  // Kept separately because `output` is reset below, while the wait loop still has to watch this
  // value.
  auto first_chunk = output.first_audio_chunk_ms;
  ::testing::internal::CaptureStdout();
  auto capture = SystemAudioCapture::start(output);
  // Drops the test's own output, leaving the capture with the copy it was given.
  output = CaptureStreamOutput{};
  ASSERT_TRUE(capture) << capture.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!first_chunk->get() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (*capture)->stop();
  // Collected after stop() has joined the capture thread, so that thread can no longer print.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🎤 First audio sample pts="), std::string::npos) << out;
  EXPECT_NE(out.find("   Sample Rate: 48000 Hz\n"), std::string::npos) << out;
  auto chunk = receiver.recv();
  ASSERT_TRUE(chunk);
  // 480 frames * 2 interleaved channels = 960 samples.
  EXPECT_EQ(chunk->samples.size(), 960u);
  EXPECT_EQ(chunk->frames_per_channel, 480u);
  EXPECT_LT(chunk->timestamp_ms, 10'000);
}

// Opening the stream fails before a capture object or thread is made, so the caller gets just the
// error text with the source name in it.
TEST(SystemAudioX11, AnUnknownSourceIsRefused) {
  auto capture = SystemAudioCapture::start(CaptureStreamOutput{}, "no_such_source.monitor");
  ASSERT_FALSE(capture);
  EXPECT_NE(capture.error().find("system audio: cannot record no_such_source.monitor"), std::string::npos);
}

}  // namespace
}  // namespace fw::screen_capture
