// Muxing the render audio and the source mix into a video, with the native mux and the renames
// replaced so that each step can fail: the states of the output, the side files and the texts.
#include "export/render_audio_mux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "export/audio_test_support.h"
#include "export/render_audio_output.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `values` counts samples over both channels, not frames: at 48000 Hz stereo, 960 values are 480
// frames, or 10 ms.
std::vector<std::uint8_t> one_block(std::int64_t ms, std::size_t values) {
  return testing::raw_audio_body(ms, std::vector<float>(values, 0.25f));
}

// The fake mux writes "muxed " followed by the text it read from the video, so the video's content
// shows how many mixes reached it: "video only" means none, "muxed video only" exactly one. The
// fakes capture `this` and are installed process-wide, so they must be taken out again before the
// fixture goes away.
class AudioMux : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory;
    // a leftover directory with the same id is removed first.
    dir_ = fs::temp_directory_path() / ("fw-audio-mux-states-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(video()) << "video only";
    // The audio output and the render session outlive a single test, so whatever output is still
    // held is dropped before this test takes a session of its own.
    discard_render_audio_output(false, 0, false);
    session_ = advance_render_session();
    MuxFileOps ops;
    // The sources are recorded before the failure is decided, so `muxed` counts failed attempts
    // too. A failing mux writes no output file.
    ops.mux = [this](const std::string& v, const std::vector<WebCodecsAudioSourceMuxInput>& sources,
                     const std::string& out) -> std::expected<void, std::string> {
      muxed.push_back(sources);
      if (mux_fails) return std::unexpected(std::string("boom"));
      std::ofstream(out) << "muxed " << text_of(v);
      return {};
    };
    // Renames are recorded by file name even when they are then refused. Those that are let
    // through really happen on disk, so the tests can check the resulting files.
    ops.rename = [this](const std::string& from, const std::string& to) -> std::expected<void, std::string> {
      renames.push_back(fs::path(from).filename().string() + " -> " + fs::path(to).filename().string());
      // Matching the end of the source path picks out a single step: "clip.mp4" matches the video
      // but neither "clip.audio-mux.mp4" nor "clip.video-only.mp4", so a move of the side files
      // still works while the backup step fails.
      if (fail_rename_from && from.ends_with(*fail_rename_from)) return std::unexpected(std::string("denied"));
      std::error_code error;
      fs::rename(from, to, error);
      if (error) return std::unexpected(error.message());
      return {};
    };
    set_mux_file_ops(ops);
  }
  void TearDown() override {
    // The installed functions point into this fixture, so the native ones go back before it is
    // destroyed.
    set_mux_file_ops(native_mux_file_ops());
    discard_render_audio_output(false, 0, false);
    fs::remove_all(dir_);
  }

  std::string video() const { return (dir_ / "clip.mp4").string(); }
  // Side files take the video's name with its extension replaced: "audio.wav" beside clip.mp4 is
  // clip.audio.wav.
  fs::path side(const char* name) const { return dir_ / (std::string("clip.") + name); }
  // With zero values the WAV is opened but gets no block, which leaves a file holding just its
  // header. A failed ASSERT here leaves this helper, not the test that called it.
  void audio_written(std::size_t values) {
    ASSERT_TRUE(open_render_audio_wav(session_, video(), 48000, 2));
    if (values) {
      ASSERT_TRUE(append_render_audio_block(one_block(0, values)));
    }
  }
  // Both halves of mux_render_audio, as the command runs them.
  std::string mux_render_audio(std::uint64_t session) {
    // Three answers are possible: an error, no WAV to mux, or the WAV's path. Both nothing to mux
    // and a finished mux end as "null", so tests look at `muxed` to tell them apart.
    auto wav = prepare_render_audio_mux(session, video());
    if (!wav) return "error: " + wav.error();
    if (!*wav) return "null";
    auto done = mux_render_audio_into_video(session, video(), **wav);
    return done ? "null" : "error: " + done.error();
  }

  fs::path dir_;
  std::uint64_t session_ = 0;
  std::vector<std::vector<WebCodecsAudioSourceMuxInput>> muxed;
  std::vector<std::string> renames;
  bool mux_fails = false;
  // End of the source path whose rename is refused; while it is unset, no rename is refused on
  // purpose.
  std::optional<std::string> fail_rename_from;
};

// The output is still finalised here, but with zero samples it yields no path, so the native mux
// is never reached.
TEST_F(AudioMux, NoSamplesDeletesTheWavAndLeavesTheVideo) {
  audio_written(0);
  EXPECT_EQ(mux_render_audio(session_), "null");
  EXPECT_FALSE(fs::exists(side("audio.wav")));
  EXPECT_EQ(text_of(video()), "video only");
  EXPECT_TRUE(muxed.empty());
  EXPECT_FALSE(render_audio_state());
}

TEST_F(AudioMux, MuxReplacesTheVideoAndClearsTheSideFiles) {
  audio_written(960);
  // Leftovers of an interrupted mux lie at both side paths; they must neither stop the new mux nor
  // survive it.
  std::ofstream(side("audio-mux.mp4")) << "stale";
  std::ofstream(side("video-only.mp4")) << "stale";
  EXPECT_EQ(mux_render_audio(session_), "null");
  EXPECT_EQ(text_of(video()), "muxed video only");
  for (const char* gone : {"audio.wav", "audio-mux.mp4", "video-only.mp4"}) EXPECT_FALSE(fs::exists(side(gone))) << gone;
  ASSERT_EQ(muxed.size(), 1u);
  ASSERT_EQ(muxed[0].size(), 1u);
  EXPECT_EQ(muxed[0][0].audio_path, side("audio.wav").string());
  EXPECT_EQ(muxed[0][0].duration_seconds, 1e9);
  EXPECT_EQ(muxed[0][0].volume, 1.0);
  // The order matters: the video first moves to its backup, and only then does the muxed file take
  // its path, so a failure of the second step still has a video to put back.
  EXPECT_EQ(renames, (std::vector<std::string>{"clip.mp4 -> clip.video-only.mp4", "clip.audio-mux.mp4 -> clip.mp4"}));
  EXPECT_FALSE(render_audio_state());
  // A second mux finds no output and leaves the video alone.
  EXPECT_EQ(mux_render_audio(session_), "null");
  EXPECT_EQ(muxed.size(), 1u);
}

TEST_F(AudioMux, FailuresKeepTheVideoAndSayWhatFailed) {
  const std::string v = video(), backup = side("video-only.mp4").string(), temp = side("audio-mux.mp4").string();
  audio_written(4);
  // The stale session is refused before the output is touched, which is why the attempts below can
  // still use the same WAV.
  EXPECT_EQ(mux_render_audio(session_ - 1), "error: WebCodecs render session is no longer active");

  mux_fails = true;
  // The mux runs before either rename, so its failure leaves the video where it was.
  EXPECT_EQ(mux_render_audio(session_), "error: AVFoundation audio mux failed: boom");
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::exists(side("audio.wav")));
  EXPECT_TRUE(render_audio_state()->finalized);  // finalised once; a retry muxes the same WAV
  mux_fails = false;

  // This refuses the first rename, the one from the video to its backup, so the video never leaves
  // its path.
  fail_rename_from = "clip.mp4";
  EXPECT_EQ(mux_render_audio(session_), "error: backup WebCodecs video before audio mux " + v + " -> " + backup + ": denied");
  EXPECT_TRUE(fs::exists(temp));  // left for the next mux to clear
  EXPECT_EQ(text_of(v), "video only");

  // Now the backup succeeds and the second rename is refused. At that moment nothing lies at the
  // video's path, and the old content can only come back from the backup.
  fail_rename_from = "clip.audio-mux.mp4";
  EXPECT_EQ(mux_render_audio(session_), "error: replace WebCodecs video with audio mux " + temp + " -> " + v + ": denied");
  EXPECT_EQ(text_of(v), "video only");  // put back from its backup
  EXPECT_FALSE(fs::exists(backup));
  fail_rename_from.reset();

  // With the video gone the mux is refused, but the WAV and the output stay. Once a video is back,
  // the same audio is muxed without being rendered again.
  fs::remove(v);
  EXPECT_EQ(mux_render_audio(session_), "error: WebCodecs video output does not exist: " + v);
  std::ofstream(v) << "video only";
  EXPECT_EQ(mux_render_audio(session_), "null");
  EXPECT_EQ(text_of(v), "muxed video only");
}

// The newer session is current, so the first check passes; it is the finalising step that compares
// the output's own session and refuses. Its text says "audio render session", unlike the one for a
// session that is not current.
TEST_F(AudioMux, AnOlderSessionsOutputIsNotMuxedForANewSession) {
  audio_written(4);
  const std::uint64_t newer = advance_render_session();
  EXPECT_EQ(mux_render_audio(newer), "error: WebCodecs audio render session is no longer active");
  EXPECT_TRUE(fs::exists(side("audio.wav")));
}

// The defaults form a valid source of one second from the start at full volume, so a case has to
// spell out just the value it breaks.
WebCodecsAudioSourceMuxInput source(const std::string& path, double at = 0, double from = 0, double length = 1,
                                    double volume = 1) {
  return {path, at, from, length, volume};
}

// Several rows break two rules at once to fix which is reported: an old session with duration -1
// reports the session, and a missing file that starts at 9 in a render of 5 reports the start.
TEST_F(AudioMux, SourceMixChecksInOrderWithExactNumbers) {
  const std::string a = (dir_ / "a.wav").string(), missing = (dir_ / "missing.wav").string();
  std::ofstream(a) << "audio";
  // NaN makes every ordered comparison false, so a mere "less than zero" test would let it
  // through; its rows hold the checks to refusing it.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    std::uint64_t session;
    std::string video;
    std::vector<WebCodecsAudioSourceMuxInput> sources;
    double duration;
    // The accepted rows sit on the limits: a start of -0.0 counts as zero, volume 0 is allowed,
    // 4.999 still lies inside a render of 5, and 16 sources are the most that pass.
    std::string error;  // empty: accepted
  } cases[] = {
      {session_ - 1, video(), {source(a)}, -1, "WebCodecs render session is no longer active"},
      {session_, video(), {source(a)}, 0, "Invalid WebCodecs audio mix duration: 0"},
      {session_, video(), {source(a)}, -1, "Invalid WebCodecs audio mix duration: -1"},
      {session_, video(), {source(a)}, nan, "Invalid WebCodecs audio mix duration: NaN"},
      {session_, video(), {source(a)}, inf, "Invalid WebCodecs audio mix duration: inf"},
      {session_, video(), {}, 5, "WebCodecs source audio mix requires at least one source"},
      {session_, video(), std::vector(17, source(a)), 5, "WebCodecs source audio mix supports at most 16 inputs, got 17"},
      {session_, missing, {source(a)}, 5, "WebCodecs video output does not exist: " + missing},
      {session_, video(), {source(a, -0.5)}, 5, "Invalid WebCodecs audio output start: -0.5"},
      {session_, video(), {source(a, -inf)}, 5, "Invalid WebCodecs audio output start: -inf"},
      {session_, video(), {source(a, 5)}, 5, "WebCodecs audio output start 5 is outside render duration 5"},
      {session_, video(), {source(a, 2.5)}, 2.5, "WebCodecs audio output start 2.5 is outside render duration 2.5"},
      {session_, video(), {source(a, 0, -0.001)}, 5, "Invalid WebCodecs audio source start: -0.001"},
      {session_, video(), {source(a, 0, 0, 0)}, 5, "Invalid WebCodecs audio source duration: 0"},
      {session_, video(), {source(a, 0, 0, nan)}, 5, "Invalid WebCodecs audio source duration: NaN"},
      {session_, video(), {source(a, 0, 0, 1, -1)}, 5, "Invalid WebCodecs audio source volume: -1"},
      {session_, video(), {source(a), source(missing, 9)}, 5, "WebCodecs audio output start 9 is outside render duration 5"},
      {session_, video(), {source(a), source(missing)}, 5, "WebCodecs audio source does not exist: " + missing},
      {session_, video(), {source(a, -0.0, 0, 1, 0), source(a, 4.999)}, 5, ""},
      {session_, video(), std::vector(16, source(a)), 5, ""},
  };
  for (const auto& c : cases) {
    auto checked = check_source_audio_mix(c.session, c.video, c.sources, c.duration);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.error;
  }
  // Default formatting would give these two values an exponent; the texts must spell out every
  // digit instead.
  EXPECT_EQ(mix_number_text(1e20), "100000000000000000000");
  EXPECT_EQ(mix_number_text(1e-7), "0.0000001");
  // The sum is not exactly 0.3, and shortest round trip means all 17 digits are needed to read the
  // same double back.
  EXPECT_EQ(mix_number_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(mix_number_text(-0.0), "-0");
}

TEST_F(AudioMux, SourceMixReplacesTheVideoAndPrints) {
  const std::string a = (dir_ / "a.wav").string();
  std::ofstream(a) << "audio";
  audio_written(4);  // this session's render audio output: discarded, its WAV kept
  ::testing::internal::CaptureStdout();
  // The source starts at 1 in the video, is read from 2 for 3 seconds, and plays at half volume.
  // The duration 12.3456 is printed with three decimals, as 12.346.
  auto mixed = mix_source_audio_into_video(session_, video(), {source(a, 1, 2, 3, 0.5)}, 12.3456);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(*mixed, video());
  EXPECT_EQ(printed, "🎵 WebCodecs source audio fast path: 1 input(s), 12.346s\n"
                     "🎵 WebCodecs source audio fast path complete: " + video() + "\n");
  EXPECT_EQ(text_of(video()), "muxed video only");
  EXPECT_FALSE(fs::exists(side("audio-mux.mp4")));
  EXPECT_FALSE(fs::exists(side("video-only.mp4")));
  EXPECT_FALSE(render_audio_state());
  // Unlike the render audio mux, a source mix did not use this WAV, so it drops the output but
  // leaves the file.
  EXPECT_TRUE(fs::exists(side("audio.wav")));
  ASSERT_EQ(muxed.size(), 1u);
  EXPECT_EQ(muxed[0][0].volume, 0.5);

  mux_fails = true;
  EXPECT_EQ(mix_source_audio_into_video(session_, video(), {source(a)}, 5).error(),
            "AVFoundation source audio mix failed: boom");
  mux_fails = false;
  fail_rename_from = "clip.mp4";
  EXPECT_EQ(mix_source_audio_into_video(session_, video(), {source(a)}, 5).error(),
            "backup WebCodecs video before source audio mix " + video() + " -> " + side("video-only.mp4").string() +
                ": denied");
  fail_rename_from = "clip.audio-mux.mp4";
  EXPECT_EQ(mix_source_audio_into_video(session_, video(), {source(a)}, 5).error(),
            "replace WebCodecs video with source audio mix " + side("audio-mux.mp4").string() + " -> " + video() +
                ": denied");
  // After one success and three failures the text still holds a single "muxed": no failed mix
  // changed the video.
  EXPECT_EQ(text_of(video()), "muxed video only");
}

// Two mixes of one video run one after the other, never interleaved.
TEST_F(AudioMux, MixesOfOneVideoAreSerialised) {
  const std::string a = (dir_ / "a.wav").string();
  std::ofstream(a) << "audio";
  std::atomic<int> inside{0}, most{0};
  // Renames are the real ones here; only the mux is replaced, to watch how many threads are in it.
  MuxFileOps ops = native_mux_file_ops();
  ops.mux = [&](const std::string& v, const std::vector<WebCodecsAudioSourceMuxInput>&,
                const std::string& out) -> std::expected<void, std::string> {
    // `inside` goes up on entry and down on leaving, so `most` ends at the highest number of muxes
    // seen running together.
    most = std::max(most.load(), ++inside);
    // The pause holds each mux open long enough for the other threads to arrive, so missing
    // serialisation would show as `most` above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(out) << "muxed " << text_of(v);
    --inside;
    return {};
  };
  set_mux_file_ops(ops);
  std::vector<std::thread> mixes;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    mixes.emplace_back([&] { ok += run_source_audio_mix(session_, video(), {source(a)}).has_value(); });
  for (auto& t : mixes) t.join();
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(most, 1);
  // Each mix has to read the video its predecessor left, giving four times "muxed". Mixes that
  // started from the same video would lose some of them.
  EXPECT_EQ(text_of(video()), "muxed muxed muxed muxed video only");
}

TEST(WebCodecsAudioSourceMuxInput, ReadsObjectsAndArrays) {
  // The parse result is used without a check, so every text passed here must be valid JSON; only
  // the reading of the fields is under test.
  const auto read = [](const char* text) {
    auto r = WebCodecsAudioSourceMuxInput::read_json(*json::parse(text));
    if (!r) return "error: " + r.error();
    return fmt::format("{} {} {} {} {}", r->audio_path, r->output_start_seconds, r->source_start_seconds,
                       r->duration_seconds, r->volume);
  };
  // The unknown key "label" is ignored rather than refused.
  EXPECT_EQ(read(R"({"audioPath": "/a.wav", "outputStartSeconds": 1, "sourceStartSeconds": 0.5, "durationSeconds": 2, "volume": 1, "label": "x"})"),
            "/a.wav 1 0.5 2 1");
  // The array form goes by position: path, output start, source start, duration, volume.
  EXPECT_EQ(read(R"(["/a.wav", 1, 0.5, 2, 1])"), "/a.wav 1 0.5 2 1");
  // Three fields are absent, and the one reported is the path.
  EXPECT_EQ(read(R"({"volume": 1, "sourceStartSeconds": 0})"), "error: missing field `audioPath`");
  EXPECT_EQ(read(R"({"audioPath": "/a", "outputStartSeconds": 1, "sourceStartSeconds": 0, "durationSeconds": 2})"),
            "error: missing field `volume`");
  // An explicit null is not treated as a missing field: it gets a type error instead.
  EXPECT_EQ(read(R"({"audioPath": "/a", "outputStartSeconds": 1, "sourceStartSeconds": 0, "durationSeconds": 2, "volume": null})"),
            "error: invalid type: null, expected f64");
  EXPECT_EQ(read(R"(["/a.wav", 1, 0.5])"),
            "error: invalid length 3, expected struct WebCodecsAudioSourceMuxInput with 5 elements");
  EXPECT_EQ(read(R"(["/a.wav", 1, 0.5, 2, 1, 7])"), "error: invalid length 6, expected fewer elements in array");
  EXPECT_EQ(read(R"("/a.wav")"), "error: invalid type: string \"/a.wav\", expected struct WebCodecsAudioSourceMuxInput");
  // The wrong type is reported although the other four fields are missing as well.
  EXPECT_EQ(read(R"({"audioPath": 3})"), "error: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace fw::exports
