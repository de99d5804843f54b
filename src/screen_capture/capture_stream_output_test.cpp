/*
 * Drives the handler with hand-built samples and checks what comes out of its channels, cells and
 * log lines. A Rig joins an output to real receivers and a clock anchored at 10 s, so a
 * presentation time of 10.5 s should read 500 ms. The helpers build screen and audio samples; the
 * tests then cover stamping, filtering, full and closed channels, preview pacing, audio layouts
 * and time conversion. Cells must be read before a drain, because draining replaces the output.
 */
#include "screen_capture/capture_stream_output.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fw::screen_capture {
namespace {

using recording::MonotonicInstant;
using recording::RecordingClock;

struct Rig {
  CaptureStreamOutput output;
  encoder::VideoSampleReceiver video;
  audio::AudioChunkReceiver audio;
  Rig() {
    auto [vs, vr] = audio::make_channel<encoder::CapturedVideoSample>(encoder::kVideoSampleSlots);
    auto [as, ar] = audio::make_channel<audio::AudioChunk>(kSystemAudioSlots);
    output.video_samples = std::move(vs);
    output.system_audio = std::move(as);
    video = std::move(vr);
    audio = std::move(ar);
    // Anchor 10 s on the host clock; the clock started just now.
    output.clock->set(RecordingClock{10'000'000'000, MonotonicInstant::now()});
  }
  // Closes the sending ends and collects what arrived.
  std::vector<encoder::CapturedVideoSample> drain_video() {
    // Replacing the output destroys the senders, which closes the channels and lets the loop end
    // once the queued items are out. The cells are replaced as well, so their values are gone
    // afterwards.
    output = CaptureStreamOutput{};
    std::vector<encoder::CapturedVideoSample> items;
    while (auto item = video.recv()) items.push_back(std::move(*item));
    return items;
  }
  std::vector<audio::AudioChunk> drain_audio() {
    output = CaptureStreamOutput{};
    std::vector<audio::AudioChunk> items;
    while (auto item = audio.recv()) items.push_back(std::move(*item));
    return items;
  }
};

// Builds a tightly packed frame of 4 bytes per pixel, which is why a width of 4 shows up as
// bytes_per_row=16 in the log.
StreamSample screen(int width, int height, MediaTime pts, std::optional<FrameStatus> status) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 1);
  StreamSample s;
  s.frame = encoder::SampleHandle::adopt(sck_sample_buffer_create_bgra(width, height, pixels.data(), width * 4));
  s.pts = pts;
  s.status = status;
  return s;
}

TEST(CaptureStreamOutputVideo, KeepsUsableFramesStampedOnTheClock) {
  Rig rig;
  ::testing::internal::CaptureStdout();
  rig.output.handle_stream_output(screen(4, 4, {10'500'000'000, 1'000'000'000}, std::nullopt), 0);  // 500 ms
  // 1,499,999 ns after the anchor rounds down to 1 ms; the next frame, one nanosecond later,
  // rounds up to 2.
  rig.output.handle_stream_output(screen(4, 4, {10'001'499'999, 1'000'000'000}, FrameStatus::complete), 0);
  rig.output.handle_stream_output(screen(4, 4, {10'001'500'000, 1'000'000'000}, FrameStatus::started), 0);
  // 0.4 ms before the anchor, so the stamp is 0 rather than a wrapped unsigned value.
  rig.output.handle_stream_output(screen(4, 4, {9'999'600'000, 1'000'000'000}, FrameStatus::complete), 0);
  // A timescale of 0 makes the presentation time unusable, and the stamp falls back to the elapsed
  // time.
  rig.output.handle_stream_output(screen(4, 4, {20, 0}, FrameStatus::complete), 0);  // arrival time
  // These four statuses, the 1x1 frame and the unknown output type 7 must leave no trace: the five
  // frames above are all that is counted and received.
  for (auto status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::stopped})
    rig.output.handle_stream_output(screen(4, 4, {10'600'000'000, 1'000'000'000}, status), 0);
  rig.output.handle_stream_output(screen(1, 1, {10'700'000'000, 1'000'000'000}, FrameStatus::complete), 0);
  rig.output.handle_stream_output(screen(4, 4, {10'700'000'000, 1'000'000'000}, FrameStatus::complete), 7);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(rig.output.captured_frames->get(), 5u);
  EXPECT_EQ(rig.output.first_video_pts_ns->get(), 10'500'000'000);
  EXPECT_NE(out.find("📐 SCK pixel buffer dimensions: 4x4 (bytes_per_row=16) — zero-copy path, pts=10500000000ns\n"),
            std::string::npos);
  auto items = rig.drain_video();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].timestamp_ms, 500u);
  EXPECT_EQ(items[1].timestamp_ms, 1u);
  EXPECT_EQ(items[2].timestamp_ms, 2u);
  EXPECT_EQ(items[3].timestamp_ms, 0u);
  EXPECT_LT(items[4].timestamp_ms, 1000u);  // elapsed since the clock started
}

TEST(CaptureStreamOutputVideo, DropsEverythingWithoutAClockAndTheOldestWhenTheEncoderLags) {
  Rig rig;
  // An emptied clock cell makes the handler drop the frame, and the counter stays at 0.
  rig.output.clock->set(std::nullopt);
  rig.output.handle_stream_output(screen(4, 4, {10'500'000'000, 1'000'000'000}, std::nullopt), 0);
  EXPECT_EQ(rig.output.captured_frames->get(), 0u);
  // With the anchor at 0, frame i has a presentation time of i million ns and is stamped i ms, so
  // each stamp tells which frame it is.
  rig.output.clock->set(RecordingClock{0, MonotonicInstant::now()});
  ::testing::internal::CaptureStdout();
  for (int i = 1; i <= 20; ++i) rig.output.handle_stream_output(screen(2, 2, {i * 1'000'000, 1'000'000'000}, {}), 0);
  ::testing::internal::GetCapturedStdout();
  // Every frame is taken; the channel keeps the newest 8 and counts the 12 it pushed out.
  EXPECT_EQ(rig.output.captured_frames->get(), 20u);
  EXPECT_EQ(rig.video.evicted(), 12u);
  auto items = rig.drain_video();
  ASSERT_EQ(items.size(), 8u);
  // Frames 1 to 12 were pushed out, so the survivors are 13 to 20 in order.
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].timestamp_ms, 13u + i);
}

TEST(CaptureStreamOutputVideo, OffersThePreviewAtMostEvery120Ms) {
  Rig rig;
  auto [ps, pr] = audio::make_channel<encoder::SampleHandle>(kPreviewFrameSlots);
  rig.output.preview_frames = std::move(ps);
  rig.output.preview_capturing = std::make_shared<std::atomic<bool>>(true);
  ::testing::internal::CaptureStdout();
  // The three calls normally fall within one 120 ms interval, so only the first is offered.
  // Nothing empties the single slot during the loop, so a slow run does not let a second frame in
  // either.
  for (int i = 1; i <= 3; ++i) rig.output.handle_stream_output(screen(2, 2, {10'000'000'000 + i, 1'000'000'000}, {}), 0);
  ::testing::internal::GetCapturedStdout();
  // Drops the sender so that the counting loop below comes to an end.
  rig.output.preview_frames = {};
  int previews = 0;
  while (pr.recv()) ++previews;
  EXPECT_EQ(previews, 1);
}

std::vector<std::uint8_t> bytes_of(const std::vector<float>& values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

StreamSample audio_sample(AudioFormat format, std::vector<AudioBuffer> buffers) {
  StreamSample s;
  // 48,000 ticks at 48,000 per second is exactly one second, the 1000000000ns expected in the log.
  s.pts = {48'000, 48'000};
  s.format = format;
  s.buffers = std::move(buffers);
  return s;
}

TEST(CaptureStreamOutputAudio, ConvertsEveryLayoutToInterleavedStereo) {
  Rig rig;
  const AudioFormat f32_planar{true, 48000, 2, 32, kAudioFormatFlagIsFloat, 4};
  std::vector<float> left(1024, 0.25f), right(1024, -0.5f);
  std::vector<std::int16_t> mono(480);
  // Every sample has its own value, so position can be checked: index 3 holds 3 * 10 - 2000 =
  // -1970. Mono is doubled, which puts it at output positions 6 and 7.
  for (int i = 0; i < 480; ++i) mono[i] = static_cast<std::int16_t>(i * 10 - 2000);
  std::vector<std::uint8_t> mono_bytes(960);
  std::memcpy(mono_bytes.data(), mono.data(), 960);
  // Ten frames of six channels numbered 0 to 59. The second frame starts at 6, so output positions
  // 2 and 3 must hold 6 and 7, and two channels of ten frames make 20 floats.
  std::vector<float> six(6 * 10);
  for (std::size_t i = 0; i < six.size(); ++i) six[i] = static_cast<float>(i);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  rig.output.handle_stream_output(audio_sample(f32_planar, {{1, bytes_of(left)}, {1, bytes_of(right)}}), 1);
  rig.output.handle_stream_output(audio_sample({true, 48000, 1, 16, 0, 2}, {{1, mono_bytes}}), 1);
  rig.output.handle_stream_output(audio_sample({true, 48000, 6, 32, kAudioFormatFlagIsFloat, 24}, {{6, bytes_of(six)}}), 1);
  // 24-bit samples are refused with a warning, and the next sample has a valid format but an empty
  // buffer and is dropped silently. That leaves three chunks from five samples.
  rig.output.handle_stream_output(audio_sample({true, 48000, 2, 24, 0, 6}, {{2, std::vector<std::uint8_t>(60)}}), 1);
  rig.output.handle_stream_output(audio_sample({true, 48000, 2, 32, 1, 8}, {{2, {}}}), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("⚠️ Unexpected audio format: 24 bits, is_float: false\n"), std::string::npos);
  // The first-sample lines depend on cells that are new in each Rig. The format and buffer list
  // lines appear once per process, so whether they show up here depends on the tests that ran
  // before.
  EXPECT_NE(out.find("🎤 First audio sample pts=1000000000ns\n"), std::string::npos);
  EXPECT_NE(out.find("🎤 First audio chunk at "), std::string::npos);
  EXPECT_TRUE(rig.output.first_audio_chunk_ms->get());

  auto chunks = rig.drain_audio();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].samples.size(), 2048u);
  EXPECT_EQ(chunks[0].frames_per_channel, 1024u);
  EXPECT_EQ(chunks[0].samples[0], 0.25f);
  EXPECT_EQ(chunks[0].samples[1], -0.5f);
  ASSERT_EQ(chunks[1].samples.size(), 960u);
  EXPECT_EQ(chunks[1].samples[6], -1970.0f / 32768.0f);
  EXPECT_EQ(chunks[1].samples[7], -1970.0f / 32768.0f);
  ASSERT_EQ(chunks[2].samples.size(), 20u);
  EXPECT_EQ(chunks[2].samples[2], 6.0f);
  EXPECT_EQ(chunks[2].samples[3], 7.0f);
}

// Offers `count` small stereo chunks and answers what went to standard error.
std::string offer_chunks(Rig& rig, int count) {
  // Each chunk carries four floats, that is two stereo frames, in a supported format, so a warning
  // can only come from the channel.
  const AudioFormat stereo{true, 48000, 2, 32, kAudioFormatFlagIsFloat, 8};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < count; ++i)
    rig.output.handle_stream_output(audio_sample(stereo, {{2, bytes_of(std::vector<float>(4, 0.1f))}}), 1);
  ::testing::internal::GetCapturedStdout();
  return ::testing::internal::GetCapturedStderr();
}

TEST(CaptureStreamOutputAudio, AStalledRecorderHoldsAtMost600Chunks) {
  Rig rig;
  // Nothing reads during the offers, so the 600 slots fill up and the last three chunks each cause
  // one warning.
  const std::string err = offer_chunks(rig, 603);
  const std::string line = "⚠️ Audio buffer full, dropping audio\n";
  std::size_t full = 0;
  for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + line.size())) ++full;
  EXPECT_EQ(full, 3u);
  EXPECT_EQ(rig.drain_audio().size(), 600u);
}

TEST(CaptureStreamOutputAudio, AGoneRecorderDropsChunksWithoutTheFullMessage) {
  Rig rig;
  // Without its receiver the channel answers closed rather than full, and that case prints
  // nothing.
  rig.audio.reset();
  EXPECT_EQ(offer_chunks(rig, 3), "");
  EXPECT_TRUE(rig.output.last_audio_chunk_ms->get());  // the chunk times are still kept
}

TEST(MediaTime, ConvertsIn128Bits) {
  EXPECT_EQ(media_time_ns({10'500, 1'000}), 10'500'000'000);
  EXPECT_EQ(media_time_ns({5, 0}), 0);
  // 2^62 times a billion does not fit in 64 bits, yet dividing by the same timescale must return
  // the value unchanged.
  EXPECT_EQ(media_time_ns({std::int64_t{1} << 62, 1'000'000'000}), std::int64_t{1} << 62);
}

}  // namespace
}  // namespace fw::screen_capture
