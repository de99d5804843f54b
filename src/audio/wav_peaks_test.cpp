// Peaks over generated files: formats, odd chunks, ranges, normalisation and the refusals.
#include "audio/wav_peaks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/test_wav_support.h"
#include "audio/wav_file.h"

namespace fw::audio {
namespace {

using testing::RiffBuilder;
using testing::ScratchDir;

// Writes interleaved stereo frames, left first, and finalises the file so that its header carries
// the data size before a test reads it.
std::filesystem::path recorder_file(const ScratchDir& dir, const std::string& name, std::size_t frames,
                                    float left, float right) {
  const auto path = dir / name;
  auto writer = WavWriter::create(path, kRecorderWavSpec);
  for (std::size_t i = 0; i < frames; ++i) {
    (void)writer->write_sample(left);
    (void)writer->write_sample(right);
  }
  (void)writer->finalize();
  return path;
}

TEST(WavPeaks, RecorderFileFollowsTheLeftChannelOnly) {
  ScratchDir dir;
  // One second of left 0.5 / right 0.9: every bucket equals the loudest, so all are exactly 1.0.
  auto path = recorder_file(dir, "const.wav", 48000, 0.5f, 0.9f);
  // 100 values per second over 1 s ask for 100 buckets, so the 48000 frames split into 480 each.
  // Dividing equal values by themselves gives exactly 1.0, which is why no tolerance is needed.
  auto peaks = read_wav_peaks({path, 0, 1, 100});
  ASSERT_TRUE(peaks) << peaks.error();
  ASSERT_EQ(peaks->size(), 100u);
  for (float v : *peaks) EXPECT_EQ(v, 1.0f);

  // Silence: all zeros (divided by 0.001).
  auto silent = read_wav_peaks({recorder_file(dir, "silent.wav", 4800, 0, 0), 0, 0.1, 100});
  ASSERT_TRUE(silent);
  // The 0.1 s hold 4800 frames in 10 buckets. The quotients are exact zeros because the divisor is
  // the 0.001 floor, not the loudest bucket.
  EXPECT_EQ(*silent, std::vector<float>(10, 0.0f));
}

TEST(WavPeaks, PcmWithOddListChunkAndLateFmt) {
  ScratchDir dir;
  // A list chunk of odd size, a first fmt chunk that a later one replaces, then 16-bit PCM: first
  // channel 16384 for 50 frames, then 8192 for 50 frames.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 100; ++i) {
    samples.push_back(i < 50 ? 16384 : 8192);
    // The second channel stays at full scale, so mixing it in would pull the two halves together
    // and the last value would miss 0.5.
    samples.push_back(-32768);
  }
  RiffBuilder file;
  // The two fmt chunks disagree in code, channels, rate and depth. Keeping the first would read
  // the samples as mono floats and turn 0.1 s into 800 frames instead of 100.
  file.fmt(3, 1, 8000, 32).chunk("LIST", {'a', 'b', 'c'}).fmt(1, 2, 1000, 16).pcm16(samples);
  testing::write_bytes(dir / "pcm.wav", file.bytes);
  // The request works out at 20 * 0.1 = 2 values, which the minimum raises to 10.
  auto peaks = read_wav_peaks({dir / "pcm.wav", 0, 0.1, 20});  // 100 frames, 10 asked: 10 per bucket
  ASSERT_TRUE(peaks) << peaks.error();
  ASSERT_EQ(peaks->size(), 10u);
  EXPECT_EQ((*peaks)[0], 1.0f);
  // The halves have RMS values of about 0.5 and 0.25, and normalising by the first leaves 0.5 for
  // the last bucket.
  EXPECT_NEAR((*peaks)[9], 0.5f, 1e-4);

  // Extensible PCM 32-bit reads as code 1.
  RiffBuilder ext;
  std::vector<unsigned char> fmt_body{0xFE, 0xFF, 1, 0, 0xE8, 3, 0, 0, 0xA0, 0x0F, 0, 0, 4, 0, 32, 0, 22, 0,
                                      32, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38,
                                      0x9B, 0x71};
  ext.chunk("fmt ", fmt_body);
  std::vector<unsigned char> data;
  for (int i = 0; i < 20; ++i) {
    // The signs alternate at equal magnitude, so a plain mean over a bucket of two would cancel to
    // 0, while the RMS is the same in all buckets.
    const std::int32_t v = (i % 2) ? -1073741824 : 1073741824;
    // Writes the low byte first, the order in which the reader assembles its 32-bit samples.
    for (int b = 0; b < 4; ++b) data.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * b)));
  }
  ext.chunk("data", data);
  testing::write_bytes(dir / "ext32.wav", ext.bytes);
  // 500 * 0.02 = 10 values from 20 frames, thus two frames per bucket.
  auto ext_peaks = read_wav_peaks({dir / "ext32.wav", 0, 0.02, 500});
  ASSERT_TRUE(ext_peaks) << ext_peaks.error();
  EXPECT_EQ(*ext_peaks, std::vector<float>(10, 1.0f));
}

TEST(WavPeaks, RangesAndCounts) {
  ScratchDir dir;
  // 1000 frames at 1000 Hz with rising amplitude.
  const auto path = dir / "ramp.wav";
  {
    // There is no finalize call; the writer ends with this scope, and the cases below rely on a
    // readable file being left by then.
    auto writer = WavWriter::create(path, WavSpec{1, 1000, 32, SampleFormat::Float});
    for (int i = 0; i < 1000; ++i) (void)writer->write_sample(static_cast<float>(i + 1) / 1000.0f);
  }
  // `values` is the expected number of results, which can differ from per_second * duration;
  // `zeros` marks ranges without frames.
  struct Case {
    double start, duration;
    std::uint32_t per_second;
    std::size_t values;
    bool zeros;
  };
  const Case cases[] = {
      {0, 1, 300, 334, false},    // 3 frames per bucket, 334 values
      {0, 5, 10, 50, false},      // 1000 frames, 50 asked: 20 per bucket
      {2, 1, 100, 100, true},     // past the end: zeros
      {0, 0, 100, 10, true},      // empty range: 10 zeros
      {0, -1, 100, 10, true},     // negative duration: 10 zeros
      {-0.5, 1, 20, 20, false},   // negative start: frames 0..500, 20 asked: 25 per bucket
      {0.75, 1, 1000, 250, false}, // 250 frames left, 1000 asked: one per frame
  };
  for (const Case& c : cases) {
    auto peaks = read_wav_peaks({path, c.start, c.duration, c.per_second});
    ASSERT_TRUE(peaks) << peaks.error();
    EXPECT_EQ(peaks->size(), c.values) << c.start << " " << c.duration;
    bool all_zero = true;
    for (float v : *peaks) all_zero = all_zero && v == 0.0f;
    EXPECT_EQ(all_zero, c.zeros) << c.start << " " << c.duration;
    // The amplitude rises with time, so the last bucket is the loudest and is divided by itself.
    // This also shows that the values come in time order.
    if (!c.zeros) EXPECT_EQ(peaks->back(), 1.0f);
  }
}

TEST(WavPeaks, RefusalsName) {
  ScratchDir dir;
  // Returns the path it wrote, so the table below can create its files in place.
  auto write = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
    testing::write_bytes(dir / name, bytes);
    return dir / name;
  };
  RiffBuilder eight;
  // Mono 8-bit data passes the layout checks and is refused by the peak reader itself, once it has
  // frames to decode.
  eight.fmt(1, 1, 8000, 8).chunk("data", std::vector<unsigned char>(100, 128));
  RiffBuilder data_first;
  // The walk stops at the data chunk and never reaches the format behind it.
  data_first.pcm16({1, 2}).fmt(1, 1, 8000, 16);
  RiffBuilder no_data;
  no_data.fmt(1, 1, 8000, 16);
  RiffBuilder tiny_fmt;
  tiny_fmt.chunk("fmt ", std::vector<unsigned char>(14, 0));
  RiffBuilder four_bit;
  // Depths below 8 bits skip the block align check, so this file gets as far as 4 / 8 = 0 bytes
  // per sample.
  four_bit.fmt(1, 1, 8000, 4).pcm16({1, 2});
  RiffBuilder float64;
  // 64 bytes hold 8 mono frames of 64 bits; the range is clipped to them and still reaches the
  // format refusal.
  float64.fmt(3, 1, 8000, 64).chunk("data", std::vector<unsigned char>(64, 0));
  struct Case {
    std::filesystem::path path;
    std::uint32_t per_second;
    std::string error;
  };
  // "huge.wav" is a readable file with an excessive request: 4000000000 * 0.01 = 40000000 values,
  // above the limit of 10000000. That check precedes decoding, so its 8-bit format is not what
  // gets reported.
  const Case cases[] = {
      {write("8bit.wav", eight.bytes), 100, "unsupported WAV format: code=1, bits=8"},
      {write("f64.wav", float64.bytes), 100, "unsupported WAV format: code=3, bits=64"},
      {write("datafirst.wav", data_first.bytes), 100, "no fmt chunk"},
      {write("nodata.wav", no_data.bytes), 100, "no data chunk"},
      {write("tinyfmt.wav", tiny_fmt.bytes), 100, "fmt chunk too small: 14"},
      {write("4bit.wav", four_bit.bytes), 100, "invalid bytes_per_frame"},
      {write("short.wav", {'R', 'I', 'F', 'F'}), 100, "riff: unexpected end of file"},
      {write("avi.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), 100, "Not a RIFF/WAVE file"},
      {write("huge.wav", eight.bytes), 4000000000u, "requested peak count too large: 40000000"},
      {dir / "none.wav", 100, "open " + (dir / "none.wav").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    // The range must not be empty: without frames the reader would return zeros for the 8-bit and
    // 64-bit files instead of an error.
    auto peaks = read_wav_peaks({c.path, 0, 0.01, c.per_second});
    ASSERT_FALSE(peaks) << c.path;
    EXPECT_EQ(peaks.error(), c.error);
  }
}

TEST(WavPeaks, UnfinalisedFileGivesZeros) {
  ScratchDir dir;
  const auto path = dir / "live.wav";
  // The writer stays alive and unfinalised during the read. The header's data size then covers no
  // frame yet, so the reader takes its empty-range return and gives the 1 * 50 requested zeros
  // although samples were written.
  auto writer = WavWriter::create(path, kRecorderWavSpec);
  for (int i = 0; i < 48000; ++i) (void)writer->write_sample(0.5f);
  auto peaks = read_wav_peaks({path, 0, 1, 50});
  ASSERT_TRUE(peaks);
  EXPECT_EQ(*peaks, std::vector<float>(50, 0.0f));
}

}  // namespace
}  // namespace fw::audio
