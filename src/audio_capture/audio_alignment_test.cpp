// Alignment lags, the span refusal, raw-file removal and the trim ranges, on real files.
#include "audio_capture/audio_alignment.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/test_wav_support.h"
#include "audio/wav_file.h"

namespace fw::audio {
namespace {

using testing::ScratchDir;

// A 48 kHz stereo float file whose frame i holds (i, -i).
std::filesystem::path numbered(const ScratchDir& dir, const std::string& name, std::uint64_t frames) {
  auto writer = WavWriter::create(dir / name, kRecorderWavSpec);
  for (std::uint64_t i = 0; i < frames; ++i) {
    (void)writer->write_sample(static_cast<float>(i));
    (void)writer->write_sample(-static_cast<float>(i));
  }
  return dir / name;
}

TEST(AlignAudioToVideo, LagsDropOrPadExactly) {
  ScratchDir dir;
  auto raw = numbered(dir, "raw.wav", 48000);  // 1 s
  ::testing::internal::CaptureStdout();
  // Audio 120 ms before the video: 5760 frames dropped; span 500 ms keeps 24000.
  ASSERT_TRUE(align_audio_to_video(raw, dir / "early.wav", 880, 1000, 1500));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🔗 Aligning audio to video: video=[1000..1500]ms audio_first=880ms (lag=-120ms) → skip 120ms / "
                     "silence 0ms / keep 500ms\n"),
            std::string::npos);
  EXPECT_NE(out.find("✅ Aligned audio: 0 silence + 24000 samples per channel = 0.50s\n"), std::string::npos);
  auto early = read_wav_f32(dir / "early.wav");
  ASSERT_TRUE(early);
  ASSERT_EQ(early->samples.size(), 48000u);
  EXPECT_EQ(early->samples[0], 5760.0f);
  EXPECT_EQ(early->samples[1], -5760.0f);

  // Audio 40 ms after the video: 1920 silent frames, then span - 40 ms of audio.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(align_audio_to_video(raw, dir / "late.wav", 1040, 1000, 1500));
  ::testing::internal::GetCapturedStdout();
  auto late = read_wav_f32(dir / "late.wav");
  ASSERT_TRUE(late);
  ASSERT_EQ(late->samples.size(), 2u * (1920 + 22080));
  EXPECT_EQ(late->samples[2 * 1919], 0.0f);
  EXPECT_EQ(late->samples[2 * 1920], 0.0f);  // the raw file's frame 0 is (0, 0)
  EXPECT_EQ(late->samples[2 * 1921], 1.0f);

  // Audio that began after the last frame: only silence of the lag's length.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(align_audio_to_video(raw, dir / "after.wav", 2000, 1000, 1500));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_wav_f32(dir / "after.wav")->samples.size(), 2u * 48000u);

  // Raw shorter than the span: the output ends with the audio.
  auto short_raw = numbered(dir, "short.wav", 4800);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(align_audio_to_video(short_raw, dir / "short-out.wav", 1000, 1000, 2000));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_wav_f32(dir / "short-out.wav")->samples.size(), 2u * 4800u);
}

TEST(AlignAudioToVideo, RefusalsAndRemoval) {
  ScratchDir dir;
  ::testing::internal::CaptureStdout();
  for (std::int64_t last : {1000, 900}) {
    auto refused = align_audio_to_video(dir / "none.wav", dir / "out.wav", 0, 1000, last);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("invalid video span {}ms", last - 1000));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  auto missing = align_audio_to_video(dir / "none.wav", dir / "out.wav", 0, 0, 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Failed to open audio file: open ", 0), 0u) << missing.error();

  // Empty raw file, lag 0: a header-only output, and the raw file then goes.
  auto empty = numbered(dir, "audio-mic-raw.wav", 0);
  ASSERT_TRUE(align_audio_to_video(empty, dir / "audio-mic.wav", 0, 0, 100));
  EXPECT_EQ(std::filesystem::file_size(dir / "audio-mic.wav"), kWavHeaderBytes);
  remove_raw_audio(empty, dir / "audio-mic.wav");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_NE(out.find("🧹 Removed raw audio after trim: " + empty.string() + "\n"), std::string::npos);

  // A missing or empty aligned file keeps the raw file.
  auto raw = numbered(dir, "audio-system-raw.wav", 10);
  remove_raw_audio(raw, dir / "audio.wav");
  testing::write_bytes(dir / "audio.wav", {});
  remove_raw_audio(raw, dir / "audio.wav");
  EXPECT_TRUE(std::filesystem::exists(raw));
}

// Whether the folder's file system shifts file contents by whole blocks (collapse range).
bool shifts_blocks(const std::filesystem::path& folder) {
  const auto probe = folder / "probe";
  testing::write_bytes(probe, std::vector<unsigned char>(3 * 4096, 1));
  const int fd = ::open(probe.c_str(), O_RDWR);
  const bool ok = fd >= 0 && ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, 4096) == 0;
  if (fd >= 0) ::close(fd);
  std::filesystem::remove(probe);
  return ok;
}

// The raw file reused in place gives the bytes and lines of the copy; the raw file goes only then.
TEST(AlignAudioReusingRaw, SameBytesAsTheCopy) {
  ScratchDir dir;
  const bool blocks = shifts_blocks(dir.path());
  struct Case {
    const char* name;
    std::int64_t first_audio_ms;
    std::int64_t last_video_ms;
    bool reused_without_shift;  // reused on any file system
    bool reused_with_blocks;    // reused where whole blocks can be shifted
    bool foreign_header = false;
  };
  // 48 kHz stereo float: one ms is 384 bytes, so 32 ms are exactly three 4096-byte blocks.
  const Case cases[] = {
      {"no lag, tail cut", 1000, 1500, true, true},
      {"no lag, audio shorter than the span", 1000, 3000, true, true},
      {"skip of whole blocks", 968, 1500, false, true},
      {"silence of whole blocks", 1064, 1500, false, true},
      {"skip of part of a block", 880, 1500, false, false},
      {"silence of part of a block", 1040, 1500, false, false},
      {"a header other than the recorder's", 1000, 1500, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copied_raw = numbered(dir, "copied-raw.wav", 48000);
    if (c.foreign_header) {
      auto bytes = testing::read_bytes(copied_raw);
      bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;  // the RIFF size, which readers do not need
      testing::write_bytes(copied_raw, bytes);
    }
    const auto raw = dir / "audio-system-raw.wav";
    std::filesystem::copy_file(copied_raw, raw, std::filesystem::copy_options::overwrite_existing);
    std::string expected_lines, lines;
    ASSERT_TRUE(align_audio_to_video(copied_raw, dir / "expected.wav", c.first_audio_ms, 1000, c.last_video_ms,
                                     &expected_lines));
    auto reused = align_audio_reusing_raw(raw, dir / "audio.wav", c.first_audio_ms, 1000, c.last_video_ms, &lines);
    ASSERT_TRUE(reused) << reused.error();
    EXPECT_EQ(*reused, c.reused_without_shift || (blocks && c.reused_with_blocks));
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(testing::read_bytes(dir / "audio.wav"), testing::read_bytes(dir / "expected.wav"));
    EXPECT_EQ(std::filesystem::exists(raw), !*reused);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    std::filesystem::remove(raw);
  }
}

TEST(TrimAudioToVideo, Ranges) {
  ScratchDir dir;
  auto input = numbered(dir, "in.wav", 4800);  // 100 ms
  struct Case {
    std::int64_t start, end;
    std::size_t frames;  // 0: refused
  };
  const Case cases[] = {{0, 5000, 4800}, {10, 20, 480}, {50, 50, 0}, {200, 300, 0}, {-10, 10, 480}};
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    auto trimmed = trim_audio_to_video(input, dir / "out.wav", c.start, c.end);
    if (c.frames == 0) {
      ASSERT_FALSE(trimmed);
      EXPECT_EQ(trimmed.error(), "Invalid trim range: start >= end");
      continue;
    }
    ASSERT_TRUE(trimmed) << trimmed.error();
    auto out = read_wav_f32(dir / "out.wav");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->samples.size(), 2 * c.frames) << c.start;
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("   Audio format: 48000Hz, 2 channels, 32 bits, Float\n"), std::string::npos);
  EXPECT_NE(out.find("   Trimming from sample 480 to 960 (per channel)\n"), std::string::npos);
}

}  // namespace
}  // namespace fw::audio
