// The WAV writer's bytes (the recorder's 68-byte header, the size patching, the size limit) and the
// reader's round trip.
#include "audio/wav_file.h"

#include <gtest/gtest.h>

#include "audio/test_wav_support.h"

namespace fw::audio {
namespace {

using testing::le32_at;
using testing::read_bytes;
using testing::ScratchDir;

TEST(WavWriter, HeaderIsTheRecorderFormUntilFinalisedThenSizesArePatched) {
  ScratchDir dir;
  const auto path = dir / "a.wav";
  auto writer = WavWriter::create(path, kRecorderWavSpec);
  ASSERT_TRUE(writer) << writer.error();
  // 3000 samples are 12000 bytes, so one full buffer of 8192 goes to disk and 3808 bytes stay in
  // memory.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(writer->write_sample(i * 0.25f));  // 1500 frames, past the buffer

  // Unfinalised: the header is on disk with both sizes 0.
  const std::vector<unsigned char> expected_header{
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0,
      0x80, 0xBB, 0, 0, 0x00, 0xDC, 0x05, 0, 8, 0, 32, 0, 22, 0, 32, 0, 3, 0, 0, 0,
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd', 'a', 't', 'a', 0, 0, 0, 0};
  ASSERT_EQ(expected_header.size(), kWavHeaderBytes);
  auto before = read_bytes(path);
  // Only a lower bound, because the tail of the samples is still in the writer's buffer.
  ASSERT_GE(before.size(), kWavHeaderBytes);
  EXPECT_EQ(std::vector<unsigned char>(before.begin(), before.begin() + 68), expected_header);

  ASSERT_TRUE(writer->finalize());
  auto after = read_bytes(path);
  ASSERT_EQ(after.size(), 68u + 12000u);
  EXPECT_EQ(le32_at(after, 4), 60u + 12000u);
  EXPECT_EQ(le32_at(after, 64), 12000u);
  // Bytes 8 to 63 lie between the two size fields, so patching must leave them as they were.
  EXPECT_EQ(std::vector<unsigned char>(after.begin() + 8, after.begin() + 64),
            std::vector<unsigned char>(expected_header.begin() + 8, expected_header.begin() + 64));

  auto read = read_wav_f32(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->spec, kRecorderWavSpec);
  ASSERT_EQ(read->samples.size(), 3000u);
  // 2999 × 0.25 is 749.75, which a float holds exactly. This last sample was written by
  // finalize(), not by a full buffer.
  EXPECT_FLOAT_EQ(read->samples[2999], 2999 * 0.25f);
}

TEST(WavWriter, DroppedWriterFinalisesAndAnExistingFileIsReplaced) {
  ScratchDir dir;
  const auto path = dir / "b.wav";
  // The old file is longer than the new one, so without truncation its leftover bytes would show
  // in the size check.
  testing::write_bytes(path, std::vector<unsigned char>(5000, 0xAB));
  {
    // The writer lives only in this inner block; its destructor has to write the buffered sample
    // and patch the sizes before the file is read below.
    auto writer = WavWriter::create(path, WavSpec{1, 44100, 32, SampleFormat::Float});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_sample(0.5f));
  }
  auto bytes = read_bytes(path);
  // 68 bytes of header plus one 4-byte mono sample.
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(le32_at(bytes, 64), 4u);
  auto spec = read_wav_spec(path);
  ASSERT_TRUE(spec);
  EXPECT_EQ(*spec, (WavSpec{1, 44100, 32, SampleFormat::Float}));
}

TEST(WavWriter, SizeLimitKeepsWholeFramesAndAValidFile) {
  ScratchDir dir;
  const auto path = dir / "c.wav";
  // 85 bytes are rounded down to 80, which is 10 stereo frames of 8 bytes.
  auto writer = WavWriter::create(path, kRecorderWavSpec, 8 * 10 + 5);  // room for 10 whole frames
  ASSERT_TRUE(writer);
  std::vector<float> samples(30, 0.1f);
  auto written = writer->write_samples(samples);
  ASSERT_TRUE(written);
  // Of the 30 samples offered, 20 fit: 10 frames of 2 channels. The short count is a success,
  // while the single write below is refused.
  EXPECT_EQ(*written, 20u);
  EXPECT_EQ(writer->frames_left(), 0u);
  EXPECT_FALSE(writer->write_sample(0.2f));
  ASSERT_TRUE(writer->finalize());
  auto bytes = read_bytes(path);
  EXPECT_EQ(le32_at(bytes, 64), 80u);
  // 60 + 80 bytes of data.
  EXPECT_EQ(le32_at(bytes, 4), 140u);
  // At the largest data size the RIFF field is exactly full, so one more byte would wrap it.
  EXPECT_EQ(kMaxWavDataBytes + 60, 0xFFFFFFFFull);
}

TEST(WavReader, RefusesWhatItCannotRead) {
  ScratchDir dir;
  testing::RiffBuilder pcm;
  // A well-formed 16-bit PCM file: it opens without error, and the refusal comes from
  // require_f32().
  pcm.fmt(1, 2, 48000, 16).pcm16({1, 2, 3, 4});
  testing::write_bytes(dir / "pcm.wav", pcm.bytes);
  auto pcm_read = read_wav_f32(dir / "pcm.wav");
  ASSERT_FALSE(pcm_read);
  EXPECT_EQ(pcm_read.error(), "samples are not 32-bit float: Int 16 bits");

  auto missing = read_wav_f32(dir / "missing.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "open " + (dir / "missing.wav").string() + ": No such file or directory");

  // Refused for its format before the file is opened.
  EXPECT_FALSE(WavWriter::create(dir / "x.wav", WavSpec{2, 48000, 16, SampleFormat::Int}));
}

}  // namespace
}  // namespace fw::audio
