// The WAV header writer and the silence writer on a file whose every step can be made to fail.
#include "export/render_audio_wav.h"

#include "export/audio_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace fw::exports {
namespace {

using testing::MemoryFile;

// The top byte is widened first because, as a plain `int`, a value of 128 or more shifted by 24
// would not fit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | std::uint32_t{b[i + 3]} << 24;
}

TEST(RenderAudioWav, HeaderHoldsTheFormatAndSizes) {
  MemoryFile file;
  ASSERT_TRUE(render_audio_wav_writer(file, 48000, 2, 0));
  // Multi-byte fields are little-endian: 0x80 0xBB is 48000 Hz, and 0x00 0xEE 2 0 is the byte
  // rate, 48000 × 2 × 2 = 192000. The 4 after it is the bytes per stereo frame.
  const std::vector<std::uint8_t> expected{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                           16,  0,   0,   0,   1,  0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 2, 0,
                                           4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  EXPECT_EQ(file.bytes, expected);
  // Finalised over 96000 values already written: sizes 192000 and 192036, position back at the end.
  file.bytes.resize(44 + 192000, 7);
  ASSERT_TRUE(render_audio_wav_writer(file, 48000, 2, 192000));
  EXPECT_EQ(u32_at(file.bytes, 40), 192000u);
  EXPECT_EQ(u32_at(file.bytes, 4), 192036u);
  EXPECT_EQ(file.at, 44u + 192000u);
  // The filler value survives at byte 44, so the rewrite touched the header and none of the
  // samples.
  EXPECT_EQ(file.bytes[44], 7);
}

TEST(RenderAudioWav, RefusesBeforeWritingAndNamesTheFailedStep) {
  // One row for each limit. The second gives 4294967295 × 2 × 2, far above 32 bits; the third is
  // one byte over the largest data size.
  const struct {
    std::uint32_t rate, channels;
    std::uint64_t data;
    const char* error;
  } refusals[] = {
      {48000, 32768, 0, "WAV channel count is too large"},
      {0xFFFFFFFF, 2, 0, "WAV byte rate is too large"},
      {48000, 2, 4294967260ull, "WAV data is too large"},
  };
  for (const auto& r : refusals) {
    MemoryFile file;
    EXPECT_EQ(render_audio_wav_writer(file, r.rate, r.channels, r.data).error(), r.error);
    // No write at all, so an existing header survives a refusal.
    EXPECT_EQ(file.writes, 0);
  }
  // The largest allowed size plus 36 is exactly 0xFFFFFFFF. Only the header is written, so no 4 GB
  // of data is needed.
  MemoryFile edge;
  EXPECT_TRUE(render_audio_wav_writer(edge, 48000, 2, 4294967259ull));
  EXPECT_EQ(u32_at(edge.bytes, 4), 0xFFFFFFFFu);

  const char* steps[] = {"write WAV RIFF header", "write WAV RIFF size", "write WAV format", "write WAV fmt chunk",
                         "write WAV fmt length",  "write WAV format tag", "write WAV channels", "write WAV sample rate",
                         "write WAV byte rate",   "write WAV block align", "write WAV bits per sample",
                         "write WAV data chunk",  "write WAV data size"};
  // `steps` lists the names in write order, so failing write `i` must report name `i`; a field
  // added to the header changes both the list and the 13.
  for (int i = 0; i < 13; ++i) {
    MemoryFile file;
    file.fail_write = i;
    EXPECT_EQ(render_audio_wav_writer(file, 48000, 2, 0).error(), std::string(steps[i]) + ": disk gone");
  }
  MemoryFile start;
  start.fail_seek_start = true;
  EXPECT_EQ(render_audio_wav_writer(start, 48000, 2, 0).error(), "seek WAV header: disk gone");
  MemoryFile end;
  // All 13 fields are written by then, yet the call still fails, because a wrong position would
  // spoil the next append.
  end.fail_seek_end = true;
  EXPECT_EQ(render_audio_wav_writer(end, 48000, 2, 0).error(), "seek WAV end: disk gone");
}

TEST(RenderAudioWav, SilenceGoesInPiecesOfAtMost8192Bytes) {
  MemoryFile file;
  ASSERT_TRUE(write_render_audio_silence(file, 10000));
  // 10000 samples are 20000 bytes: two full pieces of 8192 and a rest of 3616.
  EXPECT_EQ(file.sizes, (std::vector<std::size_t>{8192, 8192, 3616}));
  EXPECT_EQ(file.bytes, std::vector<std::uint8_t>(20000, 0));
  MemoryFile none;
  ASSERT_TRUE(write_render_audio_silence(none, 0));
  EXPECT_EQ(none.writes, 0);
  EXPECT_EQ(write_render_audio_silence(none, -1).error(), "Audio silence run is too large");
  MemoryFile failing;
  // The first piece succeeds and the second fails, so errors after the first piece are reported
  // too.
  failing.fail_write = 1;
  EXPECT_EQ(write_render_audio_silence(failing, 10000).error(), "write WebCodecs audio silence: disk gone");
}

}  // namespace
}  // namespace fw::exports
