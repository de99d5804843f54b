// The recorder thread: lazy file creation, its progress lines, the finalised sizes and the size limit.
#include "audio/wav_recorder.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/test_wav_support.h"

namespace fw::audio {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using testing::le32_at;
using testing::read_bytes;
using testing::ScratchDir;

// The sample vector holds two values per frame, left and right alike, while the second field
// counts frames per channel.
AudioChunk chunk_of(std::size_t frames, float value, std::int64_t ms) {
  return AudioChunk{std::vector<float>(frames * 2, value), frames, ms};
}

// Both streams are kept apart because progress goes to one and problems to the other.
struct Output {
  std::string out;
  std::string err;
};

// Sends `chunks` through a 600-slot channel to a recorder thread and joins it.
Output record(const std::filesystem::path& path, std::vector<AudioChunk> chunks,
           std::uint64_t limit = kMaxWavDataBytes) {
  auto [sender, receiver] = make_channel<AudioChunk>(600);
  // Capturing starts before the thread does, so its first line is not lost.
  CaptureStdout();
  CaptureStderr();
  std::thread recorder(run_wav_audio_recorder, std::move(receiver), path, std::string("Mic"), limit);
  // A full channel makes try_send fail; the retry lets a test send more chunks than there are
  // slots.
  for (auto& c : chunks) {
    while (!sender.try_send(c)) std::this_thread::yield();
  }
  // Closing the channel ends the recorder's receive loop. It has to come before the join, which
  // would otherwise wait forever.
  sender.reset();
  recorder.join();
  // The text is collected after the join, when the recorder can no longer print.
  return {GetCapturedStdout(), GetCapturedStderr()};
}

TEST(WavRecorder, NoChunkLeavesNoFile) {
  ScratchDir dir;
  const auto path = dir / kMicRawAudioFile;
  Output run = record(path, {});
  EXPECT_FALSE(std::filesystem::exists(path));
  // The exact match also proves that neither a creation line nor a finalising line was printed.
  EXPECT_EQ(run.out,
            "🎵 Mic audio encoder task started\n"
            "🏁 Mic audio encoder task: channel closed, finalizing...\n"
            "✅ Mic audio encoder task completed\n");
}

TEST(WavRecorder, EmptyFirstChunkMakesAHeaderOnlyFile) {
  ScratchDir dir;
  const auto path = dir / kMicRawAudioFile;
  // A chunk without samples still creates the writer and counts as the first chunk.
  Output run = record(path, {chunk_of(0, 0, 7)});
  EXPECT_EQ(read_bytes(path).size(), kWavHeaderBytes);
  EXPECT_EQ(run.out,
            "🎵 Mic audio encoder task started\n"
            "🎵 Creating WAV audio recorder: " + path.string() + "\n"
            "✅ WAV audio recorder created (48kHz stereo Float32)\n"
            "✅ Audio recorder initialized\n"
            "🎵 First Mic audio chunk: 0 floats (stereo) = 0 samples/ch at timestamp 7ms\n"
            "🏁 Mic audio encoder task: channel closed, finalizing...\n"
            "🏁 Finalizing audio: 0.00s (0 samples/channel at 48000Hz)\n"
            "✅ Audio WAV file finalized successfully\n"
            "✅ Mic audio encoder task completed\n");
}

TEST(WavRecorder, ManyChunksGiveProgressLinesAndExactSizes) {
  ScratchDir dir;
  const auto path = dir / kMicRawAudioFile;
  std::vector<AudioChunk> chunks;
  // 960 frames last 20 ms at 48 kHz, so the timestamps advance by the chunk length.
  for (int i = 0; i < 250; ++i) chunks.push_back(chunk_of(960, 0.25f, 20 * i));
  // An existing file is replaced.
  testing::write_bytes(path, std::vector<unsigned char>(100000, 1));
  Output run = record(path, std::move(chunks));
  EXPECT_NE(run.out.find("🎵 First Mic audio chunk: 1920 floats (stereo) = 960 samples/ch at timestamp 0ms\n"),
            std::string::npos);
  // Chunk #100 has index 99 and so timestamp 99 * 20 = 1980 ms, while the recorded time includes
  // it: 100 * 960 / 48000 = 2.00 s.
  EXPECT_NE(run.out.find("🎵 Mic audio chunk #100: 2.00s recorded (timestamp=1980ms)\n"), std::string::npos);
  EXPECT_NE(run.out.find("🎵 Mic audio chunk #200: 4.00s recorded (timestamp=3980ms)\n"), std::string::npos);
  // With 250 chunks the last multiple of 100 is 200.
  EXPECT_EQ(run.out.find("chunk #300"), std::string::npos);
  EXPECT_NE(run.out.find("🏁 Finalizing audio: 5.00s (240000 samples/channel at 48000Hz)\n"), std::string::npos);
  auto bytes = read_bytes(path);
  // 68 header bytes, then 250 chunks of 960 frames at 8 bytes, two 4-byte floats per frame.
  ASSERT_EQ(bytes.size(), 68u + 250u * 960u * 8u);
  EXPECT_EQ(le32_at(bytes, 64), 250u * 960u * 8u);
  // The RIFF size leaves out its own first 8 bytes: 68 - 8 = 60 plus the data.
  EXPECT_EQ(le32_at(bytes, 4), 60u + 250u * 960u * 8u);
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(WavRecorder, SizeLimitWarnsOnceAndFinalisesAValidFile) {
  ScratchDir dir;
  const auto path = dir / kMicRawAudioFile;
  std::vector<AudioChunk> chunks;
  for (int i = 0; i < 5; ++i) chunks.push_back(chunk_of(100, 0.5f, i));
  // The limit is 2000 bytes and a chunk takes 100 * 8 = 800. Two chunks fit whole, the third is
  // cut after 50 frames, and the last two are dropped.
  Output run = record(path, std::move(chunks), 250 * 8);  // 2.5 chunks fit
  auto bytes = read_bytes(path);
  // The header must state the size actually kept, not the size sent.
  EXPECT_EQ(le32_at(bytes, 64), 250u * 8u);
  EXPECT_EQ(bytes.size(), 68u + 2000u);
  std::size_t warnings = 0;
  // Three of the five chunks lose audio, so a warning per chunk would count 3 here.
  for (std::size_t at = run.err.find("⚠️"); at != std::string::npos; at = run.err.find("⚠️", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << run.err;
  EXPECT_NE(run.out.find("✅ Audio WAV file finalized successfully\n"), std::string::npos);
}

TEST(WavRecorder, UncreatableFileEndsAtOnce) {
  ScratchDir dir;
  const auto path = dir / "no-such-folder" / kMicRawAudioFile;
  // The file is created on the first chunk, so one must be sent to provoke the failure.
  Output run = record(path, {chunk_of(10, 0, 0)});
  EXPECT_NE(run.err.find("❌ Failed to create audio recorder: Failed to create WAV writer: open "), std::string::npos);
  // A failed creation returns straight away and skips the closing lines.
  EXPECT_EQ(run.out.find("task completed"), std::string::npos);
}

}  // namespace
}  // namespace fw::audio
