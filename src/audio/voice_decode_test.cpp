// Decoding real files made by ffmpeg and sox into the cached 16-bit 48 kHz WAV.
#include "audio/voice_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "audio/voice_test_support.h"

namespace fw::audio {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;

// Needs the real ffmpeg and sox tools. A failed ASSERT leaves only this helper, so the calling
// test carries on after it.
void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

std::size_t files_in(const fs::path& folder) {
  std::size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

TEST(VoiceDecode, CacheKeyIsTheDigestOfPathSizeAndNanoseconds) {
  // The digest is pinned because it names cache folders; a change in how the key is built would
  // orphan the results already stored.
  EXPECT_EQ(voice_source_cache_key("/tmp/a.wav", 1234, static_cast<unsigned __int128>(1700000000123456789ULL)),
            "2ede442e190398f035c976870d67f3a2de91a546d0506dfab0b54bb35447edb4");
}

TEST(VoiceDecode, FormatsDecodeToPlain16Bit48kWavWithTheirChannels) {
  ScratchDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  struct Case {
    const char* name;
    std::string make;
    std::uint16_t channels;
  };
  const std::string tone = "ffmpeg -y -f lavfi -i sine=frequency=440:duration=1:sample_rate=";
  // The rates run from 16 to 48 kHz and e.wav is 24-bit, so the check covers resampling and depth
  // conversion, and shows that a WAV source is converted as well.
  const Case cases[] = {
      {"a.flac", tone + "44100 -ac 2 ", 2},
      {"b.ogg", tone + "22050 -ac 1 -c:a libvorbis ", 1},
      {"c.mp3", tone + "44100 -ac 2 -c:a libmp3lame ", 2},
      {"d.m4a", tone + "48000 -ac 1 -c:a aac ", 1},
      {"e.wav", "sox -n -r 16000 -b 24 -c 1 ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / c.name;
    // sox takes its effects after the output name, so this command cannot simply end with the path
    // as the ffmpeg ones do.
    if (std::string(c.name) == "e.wav") {
      run(c.make + source.string() + " synth 1 sine 300");
    } else {
      run(c.make + source.string());
    }
    auto bytes = decode_audio_for_render_bytes(source.string());
    ASSERT_TRUE(bytes) << bytes.error();
    ASSERT_GT(bytes->size(), 44u);
    auto le16 = [&](std::size_t at) { return (*bytes)[at] | (*bytes)[at + 1] << 8; };
    // The upper half is widened to unsigned before the shift, since a large value would not fit in
    // a signed int.
    auto le32 = [&](std::size_t at) { return std::uint32_t(le16(at)) | std::uint32_t(le16(at + 2)) << 16; };
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes->begin() + 12, bytes->begin() + 16), "fmt ");
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le16(20), 1);
    EXPECT_EQ(le16(22), c.channels);
    EXPECT_EQ(le32(24), 48000u);
    EXPECT_EQ(le16(34), 16);
    EXPECT_EQ(std::string(bytes->begin() + 36, bytes->begin() + 40), "data");
    // Both size fields must match the real file, which proves that the placeholder header was
    // patched: data is the file less 44 bytes, RIFF the file less 8.
    EXPECT_EQ(le32(40), bytes->size() - 44);
    EXPECT_EQ(le32(4), bytes->size() - 8);
    // One second of stereo is 48000 * 2 * 2 = 192000 bytes. The tolerance leaves room for the
    // padding that lossy codecs add.
    const double seconds = double(bytes->size() - 44) / (48000.0 * 2 * c.channels);
    EXPECT_NEAR(seconds, 1.0, 0.06);
  }
}

TEST(VoiceDecode, HitsReuseTouchedSourcesConvertAgainAndFailuresLeaveNoTemporary) {
  ScratchDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  const fs::path source = dir / "voice.flac";
  run("ffmpeg -y -f lavfi -i sine=duration=0.5 " + source.string());
  auto first = decode_voice_source(source);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->parent_path().parent_path(), dir / "cache" / "Framewell" / "voice-sources");
  EXPECT_EQ(first->parent_path().filename().string().size(), 64u);
  // A hit does not convert: a marker appended to the cached file survives.
  std::ofstream(*first, std::ios::app) << "MARK";
  // The size is taken with the marker included, so a fresh conversion would show as a different
  // size.
  const auto size = fs::file_size(*first);
  EXPECT_EQ(*decode_voice_source(source), *first);
  EXPECT_EQ(fs::file_size(*first), size);
  // An empty cached result is replaced.
  std::ofstream(*first, std::ios::trunc).close();
  // The path is the same as before: the key depends on the source, which has not changed, so the
  // result is rebuilt in its old folder.
  EXPECT_EQ(*decode_voice_source(source), *first);
  EXPECT_GT(fs::file_size(*first), 44u);
  // A touched source gets a new folder.
  fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
  // Only the modification time moved, by 5 seconds; path, size and content are the same, so the
  // new folder comes from the time in the key.
  auto touched = decode_voice_source(source);
  ASSERT_TRUE(touched);
  EXPECT_NE(touched->parent_path(), first->parent_path());

  const fs::path silent = dir / "silent.mp4";
  run("ffmpeg -y -f lavfi -i color=c=black:s=64x64:d=1 -c:v libx264 " + silent.string());
  auto failed = decode_voice_source(silent);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not read an audio track from " + silent.string() + ": no audio stream");
  std::ofstream(dir / "junk.mp3") << "not audio at all";
  failed = decode_voice_source(dir / "junk.mp3");
  ASSERT_FALSE(failed);
  // Only the start is compared, because the rest is FFmpeg's own wording.
  EXPECT_TRUE(failed.error().starts_with("Could not read an audio track from " + (dir / "junk.mp3").string() + ": "));
  // The count covers the first source and its touched version. The two failed sources may leave
  // folders, but no files in them.
  EXPECT_EQ(files_in(dir / "cache"), 2u) << "only the two source.wav files remain";

  // An empty text, a relative path, a folder and a missing file all get the same refusal.
  for (const std::string& bad : std::vector<std::string>{"", "relative.wav", dir.path().string(), (dir / "none.wav").string()}) {
    EXPECT_EQ(decode_audio_for_render_bytes(bad).error(), "Audio source must be an existing absolute file path") << bad;
  }
  ScopedEnv no_home("HOME", "");
  ScopedEnv no_cache("XDG_CACHE_HOME", "relative");
  // With neither an absolute XDG_CACHE_HOME nor HOME the user database may still name a home; only
  // check the wording when it does not.
  if (auto failed_root = voice_sources_cache_root(); !failed_root) {
    EXPECT_EQ(failed_root.error(), "No cache directory available");
  }
}

}  // namespace
}  // namespace fw::audio
