// The stop's audio step over both kinds at once: each kind's lines come back in its own order, the
// raw files go only after their aligned files exist, and the skips keep what they must.
#include "recording/stop_audio_alignment.h"

#include <gtest/gtest.h>

#include "audio/test_wav_support.h"
#include "audio/wav_file.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;
using audio::testing::ScratchDir;

// Writes `frames` stereo frames of a constant 0.25, hence two floats for each frame. The function
// is void because the ASSERT macros need that; a failed one returns from this helper alone, and
// the calling test goes on.
void write_raw(const fs::path& path, std::uint64_t frames) {
  auto writer = audio::WavWriter::create(path, audio::kRecorderWavSpec);
  std::vector<float> samples(frames * 2, 0.25f);
  ASSERT_TRUE(writer->write_samples(samples));
  ASSERT_TRUE(writer->finalize());
}

// Both flags start out true, so a kind built here is due for alignment; the skip test turns one
// flag off per kind.
StopAudioKind kind(const ScratchDir& dir, const char* raw, const char* aligned, std::int64_t first_audio_ms,
                   const char* failure) {
  return {dir / raw, dir / aligned, true, true, first_audio_ms, failure};
}

TEST(StopAudioAlignment, BothKindsAtOnceWithTheirLinesInOrder) {
  ScratchDir dir;
  // At 48 frames per millisecond, 48000 frames last one second, long enough to reach past the end
  // of the 1000 to 1500 ms span from either start time below.
  write_raw(dir / "audio-system-raw.wav", 48000);
  write_raw(dir / "audio-mic-raw.wav", 48000);
  // The system audio starts 100 ms before the first video frame and the mic 10 ms after it, so one
  // call covers both an early and a late start.
  const auto lines = align_stop_audio({kind(dir, "audio-system-raw.wav", "audio.wav", 900, "⚠️ Failed to align system audio: "),
                                       kind(dir, "audio-mic-raw.wav", "audio-mic.wav", 1010, "⚠️ Failed to align mic audio: ")},
                                      1000, 1500);
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(lines[i].size(), 2u) << i;
    EXPECT_TRUE(lines[i][0].text.starts_with("🔗 Aligning audio to video: video=[1000..1500]ms")) << lines[i][0].text;
    // The opening line and the result share one text, which is why two entries are expected for a
    // kind and not three.
    EXPECT_NE(lines[i][0].text.find("\n✅ Aligned audio: "), std::string::npos) << lines[i][0].text;
    EXPECT_FALSE(lines[i][0].warning);
  }
  EXPECT_EQ(lines[0][1].text, "🧹 Removed raw audio after trim: " + (dir / "audio-system-raw.wav").string() + "\n");
  EXPECT_EQ(lines[1][1].text, "🧹 Removed raw audio after trim: " + (dir / "audio-mic-raw.wav").string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "audio-system-raw.wav"));
  EXPECT_FALSE(fs::exists(dir / "audio-mic-raw.wav"));
  // The 500 ms span times 48 frames times 8 bytes (two 4-byte floats) is 192000 bytes, plus 68
  // besides the samples: 192068. The late mic must reach the same length as the early system
  // audio.
  EXPECT_EQ(fs::file_size(dir / "audio.wav"), 68u + 500 * 48 * 8);
  EXPECT_EQ(fs::file_size(dir / "audio-mic.wav"), 68u + 500 * 48 * 8);
}

TEST(StopAudioAlignment, SkipsKeepTheirRawFiles) {
  ScratchDir dir;
  write_raw(dir / "audio-system-raw.wav", 4800);
  write_raw(dir / "audio-mic-raw.wav", 4800);
  auto system = kind(dir, "audio-system-raw.wav", "audio.wav", 1000, "⚠️ Failed to align system audio: ");
  system.wanted = false;  // no first system-audio time
  auto mic = kind(dir, "audio-mic-raw.wav", "audio-mic.wav", 1000, "⚠️ Failed to align mic audio: ");
  mic.writer_ended = false;
  auto lines = align_stop_audio({system, mic}, 1000, 1500);
  // An unwanted kind is skipped without a word, while a writer that is still running earns a
  // warning, since its audio stays unaligned.
  EXPECT_TRUE(lines[0].empty());
  ASSERT_EQ(lines[1].size(), 1u);
  EXPECT_TRUE(lines[1][0].warning);
  EXPECT_EQ(lines[1][0].text,
            "⚠️ Audio writer still running; keeping its raw file unaligned: " + (dir / "audio-mic-raw.wav").string() + "\n");
  // An empty span skips both silently.
  lines = align_stop_audio({kind(dir, "audio-system-raw.wav", "audio.wav", 1000, "x"),
                            kind(dir, "audio-mic-raw.wav", "audio-mic.wav", 1000, "y")},
                           1500, 1500);
  // The flags are back to true here, so it is the span from 1500 to 1500 alone that stops the
  // work.
  EXPECT_TRUE(lines[0].empty() && lines[1].empty());
  // Checked after both calls, so the raw files must have outlived the two flag skips as well as
  // the empty span.
  EXPECT_TRUE(fs::exists(dir / "audio-system-raw.wav") && fs::exists(dir / "audio-mic-raw.wav"));
  EXPECT_FALSE(fs::exists(dir / "audio.wav") || fs::exists(dir / "audio-mic.wav"));
}

}  // namespace
}  // namespace fw::recording
