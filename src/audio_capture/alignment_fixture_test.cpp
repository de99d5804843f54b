// The stop's aligned files, byte for byte: a deterministic raw pair (system audio starting 120 ms
// before the video, microphone 40 ms after it) aligned to a 2.5 s span must give the files whose
// SHA-256 digests were recorded once from the whole-file alignment that came before the range copy.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/test_wav_support.h"
#include "audio/voice_digest.h"
#include "audio/wav_file.h"
#include "audio_capture/audio_alignment.h"

namespace fw::audio {
namespace {

using testing::ScratchDir;

// Frames of a chirp-like signal that differs per kind, so that any shift or slip shows.
void write_raw(const std::filesystem::path& path, std::uint64_t frames, float seed) {
  auto writer = WavWriter::create(path, kRecorderWavSpec);
  std::vector<float> block;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    block.push_back(0.5f * std::sin(seed * t * (1.0f + t)));
    block.push_back(0.25f * std::cos(seed * 0.5f * t) + static_cast<float>(i % 7) * 1e-4f);
  }
  ASSERT_TRUE(writer->write_samples(block));
  ASSERT_TRUE(writer->finalize());
}

std::string digest_of(const std::filesystem::path& path) {
  const auto bytes = testing::read_bytes(path);
  return sha256_hex(std::string(bytes.begin(), bytes.end()));
}

TEST(AlignmentFixture, TheStopsFilesAreTheBytesRecordedOnce) {
  ScratchDir dir;
  write_raw(dir / "audio-system-raw.wav", 48000 * 3 + 17, 2000.0f);
  write_raw(dir / "audio-mic-raw.wav", 48000 * 3 - 5, 700.0f);
  std::string progress;
  ASSERT_TRUE(align_audio_to_video(dir / "audio-system-raw.wav", dir / "audio.wav", 880, 1000, 3500, &progress));
  ASSERT_TRUE(align_audio_to_video(dir / "audio-mic-raw.wav", dir / "audio-mic.wav", 1040, 1000, 3500, &progress));
  EXPECT_EQ(digest_of(dir / "audio.wav"), "6d04c77350c4fa400c87fa9b4791908cf22c79180993600caa024d0d7e6b162a");
  EXPECT_EQ(digest_of(dir / "audio-mic.wav"), "feab545278100490b091ccb6f98acf03582fd51cedf721e5c409266fead22f61");
  EXPECT_EQ(progress,
            "🔗 Aligning audio to video: video=[1000..3500]ms audio_first=880ms (lag=-120ms) → skip 120ms / silence 0ms / "
            "keep 2500ms\n"
            "✅ Aligned audio: 0 silence + 120000 samples per channel = 2.50s\n"
            "🔗 Aligning audio to video: video=[1000..3500]ms audio_first=1040ms (lag=40ms) → skip 0ms / silence 40ms / "
            "keep 2460ms\n"
            "✅ Aligned audio: 1920 silence + 118080 samples per channel = 2.50s\n");
}

}  // namespace
}  // namespace fw::audio
