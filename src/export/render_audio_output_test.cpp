// The render audio output on real files: the order of the opening checks, the append table (gaps,
// overlaps, sample conversion, body sizes, the 4 GB bound) and finalising.
#include "export/render_audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "export/audio_test_support.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> block(std::int64_t ms, const std::vector<float>& samples) {
  return testing::raw_audio_body(ms, samples);
}

// A file that cannot be opened yields an empty vector rather than an error, so callers compare the
// size before indexing.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples after the header.
std::vector<std::int16_t> samples_of(const fs::path& wav) {
  const auto bytes = file_bytes(wav);
  std::vector<std::int16_t> out;
  // Samples start at byte 44, after the header, low byte first; 0x01 0x80 gives 0x8001, which the
  // cast turns into -32767. The bound `i + 1` leaves out a lone last byte.
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
  return out;
}

// Gives each test its own empty folder, an empty slot and a fresh current session. The slot and
// the opener are process-wide, so whatever one test leaves in them would reach the next.
class RenderAudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("fw-render-audio-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    set_render_audio_file_opener(posix_audio_file_opener());
    // With `match_session` off the session argument does not count: whatever output is in the slot
    // goes.
    discard_render_audio_output(false, 0, false);
    session_ = advance_render_session();
  }
  // The opener is put back first because a test may have installed a lambda that refers to its own
  // locals, which are gone by now. The slot is emptied before the folder is removed, so the WAV is
  // closed by then.
  void TearDown() override {
    set_render_audio_file_opener(posix_audio_file_opener());
    discard_render_audio_output(false, 0, false);
    fs::remove_all(dir_);
  }
  std::string video() const { return (dir_ / "clip.mp4").string(); }
  fs::path wav() const { return dir_ / "clip.audio.wav"; }

  fs::path dir_;
  std::uint64_t session_ = 0;
};

// Only a dot in the last path component starts an extension: "/v.d/a.b.mp4" loses ".mp4" but keeps
// both "v.d" and "a.b".
TEST(ExportSidePath, ReplacesTheLastExtension) {
  EXPECT_EQ(export_side_path("/v/composition_20250101_120000.mp4", "audio.wav"), "/v/composition_20250101_120000.audio.wav");
  EXPECT_EQ(export_side_path("/v/clip", "audio-mux.mp4"), "/v/clip.audio-mux.mp4");
  EXPECT_EQ(export_side_path("/v.d/a.b.mp4", "video-only.mp4"), "/v.d/a.b.video-only.mp4");
}

TEST_F(RenderAudioOutput, OpeningChecksInOrderAndWritesAnEmptyHeader) {
  // Each row but the third has a stale session, and the earlier rows add further faults, so the
  // message shows which check ran first: rate 0 beats 9 channels, 9 channels beat the stale
  // session, and the session is reported only when the rest is valid.
  const struct {
    std::uint64_t session;
    std::uint32_t rate, channels;
    std::string error;
  } refusals[] = {
      {session_ - 1, 0, 9, "WebCodecs audio sample rate must be greater than zero"},
      {session_ - 1, 48000, 9, "WebCodecs audio channel count must be between 1 and 8, got 9"},
      {session_, 48000, 0, "WebCodecs audio channel count must be between 1 and 8, got 0"},
      {session_ - 1, 48000, 8, "WebCodecs audio render session is no longer active"},
  };
  for (const auto& r : refusals) EXPECT_EQ(open_render_audio_wav(r.session, video(), r.rate, r.channels).error(), r.error);
  // A refusal must come before any side effect: no output in the slot and no file on disk.
  EXPECT_FALSE(render_audio_state());
  EXPECT_FALSE(fs::exists(wav()));

  // A missing folder is made; a name without extension gets ".audio.wav".
  const std::string nested = (dir_ / "deep" / "er" / "clip").string();
  ASSERT_TRUE(open_render_audio_wav(session_, nested, 44100, 1));
  EXPECT_EQ(fs::file_size(nested + ".audio.wav"), 44u);
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  const auto header = file_bytes(wav());
  ASSERT_EQ(header.size(), 44u);
  // The RIFF size counts what follows its own field: 36 header bytes plus 0 bytes of data.
  EXPECT_EQ(header[4], 36);
  EXPECT_EQ(header[40] | header[41] | header[42] | header[43], 0);
  EXPECT_TRUE(fs::exists(nested + ".audio.wav"));  // replaced, not deleted
  const auto state = render_audio_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->wav_path, wav().string());
  EXPECT_EQ(state->session, session_);
  EXPECT_EQ(state->channels, 2);
  EXPECT_TRUE(state->writable);

  // Opening again deletes and recreates the WAV.
  ASSERT_TRUE(append_render_audio_block(block(0, {0.5f, 0.5f})));
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  // The two samples appended before would make it 48 bytes; 44 shows that the file was started
  // anew.
  EXPECT_EQ(fs::file_size(wav()), 44u);
  EXPECT_EQ(render_audio_state()->samples_written, 0u);

  // A folder in the way and a header that cannot be written.
  fs::create_directories(dir_ / "blocked.audio.wav" / "x");
  // The folder in the way holds "x" because a plain remove would succeed on an empty folder.
  EXPECT_TRUE(open_render_audio_wav(session_, (dir_ / "blocked.mp4").string(), 48000, 2)
                  .error()
                  .starts_with("remove existing WebCodecs audio " + (dir_ / "blocked.audio.wav").string() + ": "));
  // Leaves a real file on disk but returns one in memory, so the failing header and the deletion
  // of the new file can both be checked.
  set_render_audio_file_opener([](const std::string& path, bool) -> std::expected<std::unique_ptr<AudioFile>, std::string> {
    std::ofstream(path) << "partial";
    auto file = std::make_unique<testing::MemoryFile>();
    // Write numbers count from 0: 0 is "RIFF", 1 the size, 2 "WAVE" and 3 the "fmt " text named in
    // the expected error.
    file->fail_write = 3;
    return file;
  });
  EXPECT_EQ(open_render_audio_wav(session_, (dir_ / "other.mp4").string(), 48000, 2).error(),
            "write WAV fmt chunk: disk gone");
  EXPECT_FALSE(fs::exists(dir_ / "other.audio.wav"));
  EXPECT_EQ(render_audio_state()->wav_path, wav().string());  // the earlier output stays
}

TEST_F(RenderAudioOutput, AppendFillsGapsDropsOverlapsAndConverts) {
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  // The steps share one output, so their order matters and `written` is a running total. It counts
  // single values, not stereo pairs: 48000 Hz with 2 channels is 96 values per millisecond. A
  // block at 510 ms thus starts at value 48960, and its two values bring the total to 48962; time
  // 520 alone pads up to 49920.
  const struct {
    const char* name;
    std::vector<std::uint8_t> body;
    std::string error;       // empty: accepted
    std::uint64_t written;   // samples written after it
  } steps[] = {
      {"conversion", block(0, {1.5f, -1.5f, std::nanf(""), 0.5f, 1.0f, -1.0f, 0.0f, -0.5f}), "", 8},
      {"7 bytes", std::vector<std::uint8_t>(7), "Payload too small - missing timestamp header", 8},
      {"10 bytes", std::vector<std::uint8_t>(10), "Audio payload size mismatch: got 2 sample bytes", 8},
      {"8 bytes at 0", block(0, {}), "", 8},
      {"wholly inside", block(0, {0.9f, 0.9f}), "", 8},
      {"negative time counts as 0", block(-40, {0.9f, 0.9f, 0.9f, 0.9f}), "", 8},
      // Overlap: the block starts at 0, its first 8 values are dropped, the rest appended.
      {"overlapping front dropped", block(0, std::vector<float>(960, 0.25f)), "", 960},
      // 10 ms of stereo written; a block 0.5 s after its end leaves 48000 zero values between.
      {"0.5 s gap", block(510, {0.75f, -0.75f}), "", 48962},
      {"8 bytes ahead writes the silence up to it", block(520, {}), "", 49920},
      {"past 4 GB", block(50'000'000, {0.1f}), "WebCodecs audio WAV exceeds 4GB", 49920},
      {"far past 4 GB", block(std::numeric_limits<std::int64_t>::max(), {0.1f}), "WebCodecs audio WAV exceeds 4GB", 49920},
  };
  for (const auto& s : steps) {
    auto appended = append_render_audio_block(s.body);
    // An accepted step is mapped to the empty text, so one comparison covers both outcomes and
    // prints the unexpected error.
    EXPECT_EQ(appended ? std::string() : appended.error(), s.error) << s.name;
    // Refused steps are checked too: they must leave the count where it was.
    EXPECT_EQ(render_audio_state()->samples_written, s.written) << s.name;
  }
  const auto pcm = samples_of(wav());
  ASSERT_EQ(pcm.size(), 49920u);
  // Values are limited to -1..1, scaled by 32767 and rounded, with NaN stored as 0. So 1.5 becomes
  // 32767, and 0.5 gives 16383.5, stored as 16384; the negative side mirrors this, with -1.0 at
  // -32767.
  EXPECT_EQ(std::vector<std::int16_t>(pcm.begin(), pcm.begin() + 8),
            (std::vector<std::int16_t>{32767, -32767, 0, 16384, 32767, -32767, 0, -16384}));
  EXPECT_EQ(pcm[8], 8192);  // 0.25 → 8191.75 → 8192
  EXPECT_EQ(pcm[959], 8192);
  // The silence runs from the end of the 10 ms of audio, 960, to the start of the 510 ms block,
  // 48960.
  EXPECT_TRUE(std::all_of(pcm.begin() + 960, pcm.begin() + 48960, [](std::int16_t v) { return v == 0; }));
  EXPECT_EQ(pcm[48960], 24575);
  EXPECT_EQ(pcm[48961], -24575);
  // The file length shows that the refused steps wrote no bytes either, not just that the count
  // stayed.
  EXPECT_EQ(fs::file_size(wav()), 44u + 49920u * 2);
}

TEST_F(RenderAudioOutput, AppendRefusesWithoutALiveOutput) {
  EXPECT_EQ(append_render_audio_block(block(0, {0.1f})).error(), "No active WebCodecs audio output");
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 1));
  // The output is still in the slot, but its session is no longer the current one, and append
  // checks for that.
  advance_render_session();
  EXPECT_EQ(append_render_audio_block(block(0, {0.1f})).error(), "WebCodecs audio render session is no longer active");
  // Here the number passed in differs from the session the output was opened for.
  EXPECT_EQ(finalize_render_audio_output(session_ + 1).error(), "WebCodecs audio render session is no longer active");
}

TEST_F(RenderAudioOutput, FinalisingRewritesTheHeaderOnce) {
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  // One second of stereo: 96000 values of 2 bytes make the 192000 data bytes expected below.
  ASSERT_TRUE(append_render_audio_block(block(0, std::vector<float>(96000, 0.1f))));
  auto done = finalize_render_audio_output(session_);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->wav_path.value_or(""), wav().string());
  const auto bytes = file_bytes(wav());
  // 192000 is 0x02EE00, so three of the four size bytes are enough to rebuild it.
  EXPECT_EQ(bytes[40] | bytes[41] << 8 | bytes[42] << 16, 192000);
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16, 192036);
  EXPECT_EQ(append_render_audio_block(block(0, {0.1f})).error(), "WebCodecs audio output is already finalized");
  EXPECT_TRUE(finalize_render_audio_output(session_)->wav_path);  // finalised already: the same answer

  // No samples: nothing to mux.
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  // The WAV exists with its bare header, yet no path is returned, so the caller has no audio to
  // mux.
  EXPECT_FALSE(finalize_render_audio_output(session_)->wav_path);
  discard_render_audio_output(true, session_ + 7, true);  // another session's: kept
  EXPECT_TRUE(fs::exists(wav()));
  discard_render_audio_output(true, session_, true);
  EXPECT_FALSE(fs::exists(wav()));
  EXPECT_FALSE(render_audio_state());
  EXPECT_FALSE(finalize_render_audio_output(session_)->wav_path);  // no output at all
}

TEST_F(RenderAudioOutput, FailedRewriteKeepsTheOutputUnfinalised) {
  // The opener hands this object to the output, which owns it from then on; the raw pointer is
  // kept only to arm the failure while the output still holds the file.
  auto* failing = new testing::MemoryFile();
  set_render_audio_file_opener([&](const std::string& path, bool create) -> std::expected<std::unique_ptr<AudioFile>, std::string> {
    // Refusing to open an existing file makes the second finalise fail at its reopening.
    if (!create) return std::unexpected(std::string("Permission denied"));
    return std::unique_ptr<AudioFile>(failing);
  });
  ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
  ASSERT_TRUE(append_render_audio_block(block(0, {0.2f, 0.2f})));
  // `writes` is the number of the next write, the "RIFF" text, so one more is the size field.
  failing->fail_write = failing->writes + 1;  // the RIFF size of the rewrite
  EXPECT_EQ(finalize_render_audio_output(session_).error(), "write WAV RIFF size: disk gone");
  EXPECT_FALSE(render_audio_state()->finalized);
  // The failed rewrite leaves an output that is neither finalised nor open, which is why the
  // append below reports "not writable" instead of "already finalized".
  EXPECT_FALSE(render_audio_state()->writable);
  EXPECT_EQ(append_render_audio_block(block(0, {0.1f, 0.1f, 0.1f, 0.1f})).error(),
            "WebCodecs audio output is not writable");
  // With no open file left, finalising again has to open the WAV by its path, and the opener's
  // cause is passed on behind that path.
  EXPECT_EQ(finalize_render_audio_output(session_).error(),
            "open WebCodecs audio WAV " + wav().string() + ": Permission denied");
}

}  // namespace
}  // namespace fw::exports
