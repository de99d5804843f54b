// Crafted WAV headers through every reader (peaks, alignment, trim, the voice clean-up's slicer):
// each answers its own error text, allocates nothing near the sizes the header claims, and leaves no
// output behind. Beside it, the block-wise alignment and trim give the same bytes as the whole-file
// algorithm they replace.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>

#include "audio/test_wav_support.h"
#include "audio/voice_engine.h"
#include "audio/wav_file.h"
#include "audio/wav_peaks.h"
#include "audio_capture/audio_alignment.h"

namespace fw::audio {
namespace {

namespace fs = std::filesystem;
using testing::RiffBuilder;
using testing::ScratchDir;

// The process's peak resident size in KiB (VmHWM).
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is six characters long; stol skips the blanks after it and stops before the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Little-endian, as RIFF stores its numbers: 1000 becomes E8 03 00 00.
std::vector<unsigned char> u32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// A chunk header claiming `size` bytes, followed by `body` (what the file really holds).
void raw_chunk(RiffBuilder& b, const char id[4], std::uint32_t size, const std::vector<unsigned char>& body) {
  b.bytes.insert(b.bytes.end(), id, id + 4);
  const auto s = u32(size);
  b.bytes.insert(b.bytes.end(), s.begin(), s.end());
  b.bytes.insert(b.bytes.end(), body.begin(), body.end());
}

// The 16-byte "fmt " body of a float stereo 48 kHz file with the given fields.
std::vector<unsigned char> fmt_body(std::uint16_t channels, std::uint32_t rate, std::uint16_t align) {
  RiffBuilder b;
  std::vector<unsigned char> body;
  // Format tag 3 is IEEE float, which goes with the 32 bits per sample at the end.
  b.u16(body, 3);
  b.u16(body, channels);
  b.u32(body, rate);
  // Bytes per second: 48000 * 8 = 384000 for the regular stereo case.
  b.u32(body, rate * align);
  b.u16(body, align);
  b.u16(body, 32);
  return body;
}

// Builds each broken file in memory, then runs all four readers on it and compares their error
// texts. Memory growth and leftover files are checked once, after the last case.
TEST(CraftedWav, EveryReaderAnswersItsErrorWithinItsMemoryBound) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    std::string error;  // the walk's text; each reader words its own frame around it
  };
  std::vector<Case> cases;
  {
    RiffBuilder b;  // 36 bytes: a "fmt " chunk that claims almost 4 GiB
    // The file has 12 bytes of RIFF header, 8 of chunk header and 16 of body, so 16 bytes are left
    // where the chunk claims 4294967280.
    raw_chunk(b, "fmt ", 0xFFFFFFF0u, fmt_body(2, 48000, 8));
    cases.push_back({"huge-fmt.wav", b.bytes, "fmt: chunk of 4294967280 bytes runs past the end of the file (16 bytes left)"});
  }
  {
    RiffBuilder b;
    // A chunk the readers would only skip must be checked against the file's end too; the expected
    // text shows its id as the ASCII codes of "LIST".
    raw_chunk(b, "LIST", 0xFFFFFFF0u, std::vector<unsigned char>(20, 0));
    cases.push_back({"huge-list.wav", b.bytes,
                     "skip [76, 73, 83, 84]: chunk of 4294967280 bytes runs past the end of the file (20 bytes left)"});
  }
  {
    RiffBuilder b;
    auto body = fmt_body(2, 48000, 8);
    // The claim of 16 is the regular size; only the body is cut short, to 10 bytes.
    body.resize(10);
    raw_chunk(b, "fmt ", 16, body);
    cases.push_back({"cut-fmt.wav", b.bytes, "fmt: chunk of 16 bytes runs past the end of the file (10 bytes left)"});
  }
  {
    RiffBuilder b;
    // The block align is 0 as well, matching 0 channels.
    b.chunk("fmt ", fmt_body(0, 48000, 0)).f32({0.5f, 0.5f});
    cases.push_back({"no-channels.wav", b.bytes, "invalid WAV format: 0 channels"});
  }
  {
    RiffBuilder b;
    b.chunk("fmt ", fmt_body(2, 0, 8)).f32({0.5f, 0.5f});
    cases.push_back({"no-rate.wav", b.bytes, "invalid WAV format: sample rate 0"});
  }
  {
    RiffBuilder b;
    // Two channels of 4 bytes need a block align of 8, so 3 contradicts the other fields.
    b.chunk("fmt ", fmt_body(2, 48000, 3)).f32({0.5f, 0.5f});
    cases.push_back({"bad-align.wav", b.bytes, "invalid WAV format: block align 3 for 2 channels of 32 bits"});
  }
  {
    RiffBuilder b;
    b.chunk("fmt ", fmt_body(2, 48000, 8));
    raw_chunk(b, "data", 1000, std::vector<unsigned char>(16, 0));
    cases.push_back({"long-data.wav", b.bytes, "data: chunk of 1000 bytes runs past the end of the file (16 bytes left)"});
  }
  {
    RiffBuilder b;  // 1 KiB file whose data chunk claims 4 GiB
    b.chunk("fmt ", fmt_body(2, 48000, 8));
    // The headers take 12 + 24 + 8 = 44 bytes, which leaves 980 in a file of 1024.
    raw_chunk(b, "data", 0xFFFFFFFFu, std::vector<unsigned char>(1024 - 44, 0));
    cases.push_back({"4gib-data.wav", b.bytes,
                     "data: chunk of 4294967295 bytes runs past the end of the file (980 bytes left)"});
  }
  {
    RiffBuilder b;
    b.chunk("fmt ", fmt_body(2, 48000, 8));
    cases.push_back({"no-data.wav", b.bytes, "no data chunk"});
  }

  // Taken before the first reader runs, so that the difference at the end covers the whole loop.
  const long before = peak_rss_kib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    testing::write_bytes(file, c.bytes);
    auto peaks = read_wav_peaks({file, 0, 1, 100});
    ASSERT_FALSE(peaks);
    EXPECT_EQ(peaks.error(), c.error);

    ::testing::internal::CaptureStdout();
    // Both calls get an output path, so a reader that created its output before checking the input
    // would leave a file for the count below.
    auto aligned = align_audio_to_video(file, dir / "aligned.wav", 0, 0, 1000);
    auto trimmed = trim_audio_to_video(file, dir / "trimmed.wav", 0, 1000);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(aligned);
    EXPECT_EQ(aligned.error(), "Failed to open audio file: " + c.error);
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error(), "Failed to open audio file for trimming: " + c.error);

    auto slice = cut_preview_slice(file, dir / "slice" / "source.wav", 0, 8);
    ASSERT_FALSE(slice);
    // The voice reader words the zero-channel case itself and names the file; the other errors
    // pass through unchanged.
    const std::string voice_error =
        c.error == "invalid WAV format: 0 channels" ? "WAV source declares zero channels: " + file.string() : c.error;
    EXPECT_EQ(slice.error(), "open WAV " + file.string() + ": " + voice_error);
  }
  // The values are in KiB, so the limit is 32 MiB, far below the almost 4 GiB that some headers
  // claim.
  EXPECT_LT(peak_rss_kib() - before, 32 * 1024) << "no reader allocated what a header claims";
  std::vector<std::string> left;
  // Folders are listed as well, so a "slice" folder left behind would also break the count.
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), cases.size()) << "nothing but the inputs: no output, no temporary";
}

// The whole-file alignment the block-wise one replaces: every sample read, then written one by one.
void align_whole_file(const fs::path& raw, const fs::path& out, std::int64_t first_audio, std::int64_t first_video,
                      std::int64_t last_video) {
  const auto contents = read_wav_f32(raw);
  // With audio at 880 and video from 1000 to 3500, span is 2500 and lag is -120: audio began
  // early, so 120 ms are skipped. With audio at 1040, lag is 40: 40 ms of silence come first and
  // 2460 ms are kept.
  const std::int64_t span = last_video - first_video, lag = first_audio - first_video;
  const std::int64_t skip_ms = lag < 0 ? -lag : 0, silence_ms = lag > 0 ? lag : 0, keep_ms = span - silence_ms;
  const std::int64_t rate = contents->spec.sample_rate;
  const std::uint64_t channels = contents->spec.channels;
  const std::uint64_t available = contents->samples.size() / channels;
  // 120 ms at 48 frames per ms are 5760 frames. The bound by what the file holds keeps the
  // subtraction on the next line from wrapping.
  const std::uint64_t skip = std::min<std::uint64_t>(skip_ms * rate / 1000, available);
  // The time to keep is negative when the audio starts after the video's end; it counts as 0, so
  // nothing is copied.
  const std::uint64_t copy = std::min<std::uint64_t>(available - skip, std::max<std::int64_t>(keep_ms, 0) * rate / 1000);
  auto writer = WavWriter::create(out, contents->spec);
  // Whole frames are worked out first and multiplied by the channels afterwards, so rounding never
  // splits a frame.
  for (std::uint64_t i = 0; i < silence_ms * rate / 1000 * channels; ++i) (void)writer->write_sample(0.0f);
  for (std::uint64_t i = 0; i < copy * channels; ++i) (void)writer->write_sample(contents->samples[skip * channels + i]);
  (void)writer->finalize();
}

TEST(BlockWiseAlignment, GivesTheSameBytesAsTheWholeFileAlgorithm) {
  ScratchDir dir;
  // 2.5 blocks of frames and an odd tail, so that blocks and their ends are crossed.
  auto writer = WavWriter::create(dir / "raw.wav", kRecorderWavSpec);
  // Each frame holds two samples, so this is 2.5 blocks of samples plus 14.
  const std::uint64_t frames = kWavBlockSamples + kWavBlockSamples / 4 + 7;
  for (std::uint64_t i = 0; i < frames; ++i) {
    (void)writer->write_sample(static_cast<float>(i) * 0.25f);
    (void)writer->write_sample(-static_cast<float>(i));
  }
  ASSERT_TRUE(writer->finalize());
  struct Lag {
    std::int64_t first_audio, first_video, last_video;
  };
  // In turn: audio early, audio late, both together with a span of 1 ms, audio a full second early
  // with a long span, and audio that starts after the video has ended.
  for (const Lag& lag : {Lag{880, 1000, 3500}, Lag{1040, 1000, 3500}, Lag{1000, 1000, 1001}, Lag{0, 1000, 9000},
                         Lag{5000, 1000, 3000}}) {
    SCOPED_TRACE(fmt::format("{} {} {}", lag.first_audio, lag.first_video, lag.last_video));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(align_audio_to_video(dir / "raw.wav", dir / "blocks.wav", lag.first_audio, lag.first_video, lag.last_video));
    ::testing::internal::GetCapturedStdout();
    align_whole_file(dir / "raw.wav", dir / "whole.wav", lag.first_audio, lag.first_video, lag.last_video);
    // Comparing the raw bytes covers the header as well as the samples.
    EXPECT_EQ(testing::read_bytes(dir / "blocks.wav"), testing::read_bytes(dir / "whole.wav"));
  }
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(trim_audio_to_video(dir / "raw.wav", dir / "trimmed.wav", 300, 2100));
  ::testing::internal::GetCapturedStdout();
  const auto trimmed = testing::read_bytes(dir / "trimmed.wav");
  const auto raw = testing::read_bytes(dir / "raw.wav");
  // The header takes 68 bytes, and one millisecond is 48 frames of 8 bytes: 1800 ms give 691200
  // bytes of samples.
  ASSERT_EQ(trimmed.size(), 68u + (2100 - 300) * 48 * 8);
  // The cut starts at 300 ms, that is 115200 bytes into the raw samples, and must be an exact copy
  // from there.
  EXPECT_TRUE(std::equal(trimmed.begin() + 68, trimmed.end(), raw.begin() + 68 + 300 * 48 * 8));
}

}  // namespace
}  // namespace fw::audio
