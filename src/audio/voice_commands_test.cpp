// The clean-up commands through the router and their blocking bodies with a stand-in program:
// window and clip rules, keys, cache hits, the cleaned file beside the source, and pruning.
#include "audio/voice_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_commands.h"
#include "audio/voice_test_support.h"
#include "shell/test_runtime.h"

namespace fw::audio {
namespace {

namespace fs = std::filesystem;
using fw::shell::testing::AnswerLog;
using fw::shell::testing::describe;
using fw::shell::testing::FakeRuntime;
using testing::ScopedEnv;
using testing::ScratchDir;

// The length is clamped to 2 to 12 seconds first, then centred on the asked time: centre 10 with
// length 0.5 gives length 2 and start 10 - 1 = 9. A start below zero moves to 0 and the length
// stays whole, as with centre 3 and length 8, where 3 - 4 = -1.
TEST(VoiceCommands, PreviewWindowAndClipRules) {
  struct W {
    double center, duration, start, length;
  };
  // The last row holds non-finite input: an infinite length becomes 8, not the upper bound of 12,
  // and a NaN centre gives start 0.
  for (const W& w : {W{10, 0.5, 9, 2}, W{10, 30, 4, 12}, W{-5, 8, 0, 8}, W{3, 8, 0, 8}, W{100, 8, 96, 8},
                     W{NAN, INFINITY, 0, 8}}) {
    auto window = preview_window(w.center, w.duration);
    EXPECT_EQ(window.start, w.start) << w.center << " " << w.duration;
    EXPECT_EQ(window.duration, w.length) << w.center << " " << w.duration;
  }
  // A clip needs a positive length; without one the start of 2.0 counts for nothing.
  EXPECT_EQ(cleanup_clip(2.0, std::nullopt), std::nullopt);
  EXPECT_EQ(cleanup_clip(2.0, 0.0), std::nullopt);
  EXPECT_EQ(cleanup_clip(2.0, -1.0), std::nullopt);
  // A negative start is raised to 0 without shortening the clip, so -3 with length 5 covers 0 to
  // 5, not 0 to 2.
  auto clip = cleanup_clip(-3.0, 5.0);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->start, 0);
  EXPECT_EQ(clip->duration, 5);
  EXPECT_EQ(cleanup_clip(std::nullopt, 500.0)->start, 0);
}

TEST(VoiceCommands, KeysAndCleanedNames) {
  const auto balanced = resolve_deepfilter_settings("balanced", false, {});
  // The full digests are pinned because they identify cached results: a change to what is hashed,
  // or to its order, would make results already on disk unreachable. The clip window takes part,
  // so {96, 8} and no window give different keys.
  EXPECT_EQ(voice_cleanup_digest("/tmp/a.wav", {1234, 1700000000}, "balanced", balanced, std::pair{96.0, 8.0}),
            "bafaa8c1fe1eae8ff4b176d5347fde3f34434aefa99741eed9fa304f62ebafd3");
  EXPECT_EQ(voice_cleanup_digest("/tmp/a.wav", {1234, 1700000000}, "balanced", balanced, std::nullopt),
            "271764da40159100284f9711b4fdf15020a212fbb4fd90cfd46c4a8438e1a9b2");
  EXPECT_NE(voice_cleanup_digest("/tmp/a.wav", {1234, 1700000000}, "Balanced",
                                 resolve_deepfilter_settings("Balanced", true, {}), std::nullopt),
            voice_cleanup_digest("/tmp/a.wav", {1234, 1700000000}, "heavy",
                                 resolve_deepfilter_settings("heavy", true, {}), std::nullopt));
  // The first eight digits of the key go into the name; a stem that is not valid UTF-8, as in the
  // next check, is replaced by "audio".
  EXPECT_EQ(cleaned_output_path("/r/audio-mic.wav", "0123456789abcdef"), "/r/audio-mic-cleaned-01234567.wav");
  EXPECT_EQ(cleaned_output_path("/r/\xff\xfe.wav", "0123456789abcdef"), "/r/audio-cleaned-01234567.wav");
  EXPECT_EQ(cleaned_output_path("mic.wav", "0123456789abcdef"), "./mic-cleaned-01234567.wav");
}

// The callback in host holds this object's address, so a rig must stay where it was built. dir
// comes first because log and source are built from it, and program comes last so that its
// override ends before the folder goes.
struct CleanupRig {
  ScratchDir dir;
  VoiceCleanupHost host;
  fs::path log = dir / "args.log";
  fs::path source = dir / "project" / "rec" / "audio-mic.wav";
  std::vector<fs::path> allowed;
  std::optional<ScopedEnv> program;

  CleanupRig() {
    host.app_cache_dir = dir / "cache";
    fs::create_directories(source.parent_path());
    testing::write_s16_wav(source, 1, 48000, 48000 * 20);
    set_program("copy");
    host.allow_folder = [this](const fs::path& folder) -> std::expected<void, std::string> {
      allowed.push_back(folder);
      return {};
    };
  }
  void set_program(const std::string& mode) {
    program.reset();
    program.emplace("FRAMEWELL_DEEPFILTER_BIN", testing::write_fake_deepfilter(dir.path(), log, mode).string());
  }
  int runs() const {
    int n = 0;
    for (const auto& line : testing::read_lines(log)) n += line == "--";
    return n;
  }
};

VoiceCleanupRequest request(const fs::path& input, std::string preset = "balanced") {
  return VoiceCleanupRequest{input.string(), std::move(preset), false, std::nullopt};
}

TEST(VoiceCommands, PreviewRunsOnceThenAnswersFromTheCache) {
  CleanupRig rig;
  // The window is 96 to 104 seconds, wholly past the end of the source, yet the answer must still
  // report 96.0 and 8.0.
  auto first = preview_voice_cleanup_core(rig.host, request(rig.source), 100, 8);
  ASSERT_TRUE(first) << first.error();
  // Only the folder's name is taken from the answer; the rest is built by hand, so the comparison
  // below also checks where the cache lies.
  const fs::path run = rig.dir / "cache/audio/deepfilternet/v1/preview" / fs::path((*first)["outputPath"].get<std::string>()).parent_path().filename();
  EXPECT_EQ(json::write(*first),
            fmt::format(R"({{"outputPath":"{}","sourcePath":"{}","cacheHit":false,"binaryPath":"{}","sourceStartSeconds":96.0,"durationSeconds":8.0}})",
                        (run / "enhanced-preview.wav").string(), rig.source.string(), (rig.dir / "deep-filter").string()));
  EXPECT_EQ(run.filename().string().size(), 16u);
  EXPECT_TRUE(fs::exists(run / ".last-used"));
  EXPECT_EQ(rig.allowed, std::vector<fs::path>{run});
  auto args = testing::read_lines(rig.log);
  EXPECT_EQ(args[0], "-o");
  EXPECT_EQ(args[1], (run / "raw").string());
  EXPECT_EQ(args[args.size() - 2], (run / "source.wav").string());
  // The window past the end of the 20 s source holds the last frame only.
  EXPECT_EQ(read_pcm_wav_layout(run / "enhanced-preview.wav")->frames(), 1u);

  // Ageing the marker by 60 seconds gives the hit something to renew: its age must be under 30
  // seconds afterwards. Without the renewal an entry in steady use would still reach the eviction
  // age.
  fs::last_write_time(run / ".last-used", fs::file_time_type::clock::now() - std::chrono::seconds(60));
  auto second = preview_voice_cleanup_core(rig.host, request(rig.source), 100, 8);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE((*second)["cacheHit"].get<bool>());
  EXPECT_EQ((*second)["outputPath"], (*first)["outputPath"]);
  EXPECT_EQ(rig.runs(), 1);
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(run / ".last-used"), std::chrono::seconds(30));

  // After the eviction age the program runs again.
  fs::last_write_time(run / ".last-used", fs::file_time_type::clock::now() - std::chrono::seconds(200));
  // Age is read from the marker: 60 seconds was still a hit and 200 is a miss, so the limit lies
  // between them.
  auto third = preview_voice_cleanup_core(rig.host, request(rig.source), 100, 8);
  ASSERT_TRUE(third);
  EXPECT_FALSE((*third)["cacheHit"].get<bool>());
  EXPECT_EQ(rig.runs(), 2);

  // Another preset and window give a new key, so the failing program is really started.
  rig.set_program("fail");
  auto failed = preview_voice_cleanup_core(rig.host, request(rig.source, "gentle"), 3, 8);
  EXPECT_EQ(failed.error(), "DeepFilterNet failed (exit status: 1): \ndenoise failed: model missing");
}

// One caller runs the program while the other waits, then answers from the finished result.
// Exactly one answer says cacheHit, whichever thread came first.
TEST(VoiceCommands, IdenticalPreviewsAtOnceRunTheProgramOnce) {
  CleanupRig rig;
  // A slow run makes the overlap certain.
  rig.program.reset();
  rig.program.emplace("FRAMEWELL_DEEPFILTER_BIN", testing::write_fake_deepfilter(rig.dir.path(), rig.log, "sleep", 0.5).string());
  std::expected<json::OrderedValue, std::string> a, b;
  std::thread first([&] { a = preview_voice_cleanup_core(rig.host, request(rig.source), 5, 4); });
  std::thread second([&] { b = preview_voice_cleanup_core(rig.host, request(rig.source), 5, 4); });
  first.join();
  second.join();
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)["cacheHit"].get<bool>(), (*b)["cacheHit"].get<bool>());
  EXPECT_EQ(rig.runs(), 1);
}

// Through the router the runs go to the clean-up workers, never to the shared pools: nothing is
// queued on the runtime, and the answers come from the workers.
TEST(VoiceCommands, RunsGoToTheCleanupWorkersNotTheSharedPools) {
  CleanupRig rig;
  // The router's commands are not given rig.host, so the environment steers their cache into the
  // scratch folder.
  ScopedEnv cache("XDG_CACHE_HOME", (rig.dir / "xdg-cache").string());
  rig.program.reset();
  rig.program.emplace("FRAMEWELL_DEEPFILTER_BIN", testing::write_fake_deepfilter(rig.dir.path(), rig.log, "sleep", 0.3).string());
  FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_commands(router);
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    fw::shell::Responder responder([&](fw::shell::Answer answer) {
      std::lock_guard lock(mutex);
      answers.push_back(describe(answer));
      answered.notify_all();
    });
    // Centres 5, 6 and 7 with length 4 give starts 3, 4 and 5, so the three requests have
    // different keys and none can answer from another's run.
    const json::Value args{{"inputPath", rig.source.string()}, {"preset", "balanced"}, {"postFilter", false},
                           {"centerTimeSeconds", 5 + i}, {"durationSeconds", 4}};
    fw::shell::Invocation invocation{"preview_voice_cleanup_with_deepfilter", "editor-1", fw::shell::Body(args),
                                     std::move(responder)};
    ASSERT_TRUE(router.dispatch_app_command(invocation));
  }
  EXPECT_EQ(runtime.run_tasks(), 3) << "only the async commands' own tasks";
  EXPECT_EQ(runtime.queued(), 0u);
  std::unique_lock lock(mutex);
  // The predicate also covers answers that came before the wait began.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 3; }));
  for (const std::string& answer : answers) EXPECT_TRUE(answer.starts_with("value: {\"outputPath\"")) << answer;
}

TEST(VoiceCommands, FullRunPutsTheCleanedFileBesideTheSourceAndRestoresItOnAHit) {
  CleanupRig rig;
  auto first = enhance_voice_core(rig.host, request(rig.source), std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  const fs::path target = (*first)["outputPath"].get<std::string>();
  EXPECT_EQ(target.parent_path(), rig.source.parent_path());
  EXPECT_TRUE(target.filename().string().starts_with("audio-mic-cleaned-"));
  EXPECT_EQ(testing::read_bytes(target), testing::read_bytes(rig.source));
  EXPECT_EQ(testing::read_lines(rig.log).at(10), rig.source.string()) << "the whole source is the input";
  EXPECT_EQ(json::write(*first), fmt::format(R"({{"outputPath":"{}","sourcePath":"{}","cacheHit":false,"binaryPath":"{}"}})",
                                             target.string(), rig.source.string(), (rig.dir / "deep-filter").string()));

  // Only the file beside the source is removed; the cached result stays, so the next call restores
  // the file without a second run.
  fs::remove(target);
  auto again = enhance_voice_core(rig.host, request(rig.source), 4.0, 0.0);  // no clip: the same key
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE((*again)["cacheHit"].get<bool>());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(rig.runs(), 1);

  // The clip covers 0 to 5 seconds, has its own key and so its own file, and holds 5 * 48000 =
  // 240000 frames.
  auto clip = enhance_voice_core(rig.host, request(rig.source), -3.0, 5.0);
  ASSERT_TRUE(clip);
  EXPECT_NE((*clip)["outputPath"], (*first)["outputPath"]);
  EXPECT_EQ(read_pcm_wav_layout((*clip)["outputPath"].get<std::string>())->frames(), 5u * 48000);

  rig.program.reset();
  ScopedEnv no_path("PATH", (rig.dir / "nowhere").string());
  VoiceCleanupHost bare = rig.host;
  const std::string not_found =
      "DeepFilterNet sidecar not found. Rebuild the app with the bundled deep-filter binary, or set "
      "FRAMEWELL_DEEPFILTER_BIN for development.";
  // This same request was a cache hit above, yet it fails now: the program must be found before
  // the cache can answer.
  EXPECT_EQ(enhance_voice_core(bare, request(rig.source), std::nullopt, std::nullopt).error(), not_found);
  EXPECT_EQ(preview_voice_cleanup_core(bare, request(rig.source), 1, 8).error(), not_found);
}

TEST(VoiceCommands, RouterRefusesBadSettingsBeforeWorkAndAnswersDecodedBytes) {
  ScratchDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  testing::write_s16_wav(dir / "in.wav", 2, 44100, 4410);
  FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_commands(router);
  auto call = [&](const char* command, const json::Value& args) {
    AnswerLog log;
    fw::shell::Invocation invocation{command, "editor-1", fw::shell::Body(args), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    runtime.run_tasks();
    return log.answers.empty() ? std::string("none") : describe(log.answers[0]);
  };
  const std::string refused =
      call("preview_voice_cleanup_with_deepfilter",
           {{"inputPath", (dir / "in.wav").string()}, {"preset", "custom"}, {"postFilter", false},
            {"settings", {{"reduceMask", 2.0}}}, {"centerTimeSeconds", 1}, {"durationSeconds", 8}});
  EXPECT_TRUE(refused.starts_with("error: invalid args `settings` for command `preview_voice_cleanup_with_deepfilter`: "))
      << refused;
  // The missing cache folder shows that the settings were refused before any work began.
  EXPECT_FALSE(fs::exists(dir / "cache" / "app.framewell"));
  // 4410 frames at 44.1 kHz last 0.1 seconds, which is 4800 frames at 48 kHz; at 4 bytes per
  // stereo frame plus the 44-byte header that makes 19244 bytes.
  EXPECT_EQ(call("decode_audio_for_render", {{"sourcePath", (dir / "in.wav").string()}}),
            "bytes: " + std::to_string(44 + 4800 * 4));
  EXPECT_EQ(call("decode_audio_for_render", {{"sourcePath", "in.wav"}}),
            "error: Audio source must be an existing absolute file path");
  EXPECT_EQ(call("prune_voice_cleanup_outputs", {{"sourcePath", (dir / "gone.wav").string()}, {"keepPaths", json::Value::array()}}),
            "error: Audio source does not exist: " + (dir / "gone.wav").string());
}

TEST(VoiceCommands, PruneRemovesUnkeptUnmentionedCleanedFilesOnly) {
  ScratchDir dir;
  const fs::path rec = dir / "bundle" / "rec";
  fs::create_directories(rec / "audio-mic-cleaned-dir.wav");
  std::ofstream(rec / "audio-mic.wav") << "src";
  auto make = [&](const char* name, std::size_t size) { std::ofstream(rec / name) << std::string(size, 'x'); };
  make("audio-mic-cleaned.wav", 1000);
  make("audio-mic-cleaned-3f2a9c1b.WAV", 24);
  make("audio-mic-cleaned-kept.wav", 5);
  make("audio-mic-cleaned-saved.wav", 5);
  make("audio-mic-cleaned-oldsave.wav", 5);
  // These are near misses: the bare name counts only with a lower-case .wav, while a name with a
  // suffix also matches .WAV. The next two have another extension and another stem.
  make("audio-mic-cleaned.WAV", 5);
  make("audio-mic-cleaned-1.mp3", 5);
  make("audio-cleaned-1.wav", 5);
  // Following the link, link/../rec is bundle/rec; cutting ".." from the text alone would give a
  // folder that does not exist, and the kept file would be deleted.
  fs::create_symlink(rec, dir / "link");
  fs::create_directories(dir / "bundle" / "saves");
  std::ofstream(dir / "bundle/saves/new.json") << R"({"timestamp": 20, "clip": "audio-mic-cleaned-saved.wav"})";
  std::ofstream(dir / "bundle/saves/old.json") << R"({"timestamp": 10, "clip": "audio-mic-cleaned-oldsave.wav"})";
  // This timestamp is the highest but not an integer, so the save is passed over. If it counted as
  // the newest, the file named in new.json would lose its protection.
  std::ofstream(dir / "bundle/saves/float.json") << R"({"timestamp": 30.0, "clip": "x"})";

  auto pruned = prune_voice_cleanup_outputs((rec / "audio-mic.wav").string(),
                                            {(dir / "link" / ".." / "rec" / "audio-mic-cleaned-kept.wav").string(), "  "});
  ASSERT_TRUE(pruned) << pruned.error();
  // Deleted are the bare name, the .WAV with a suffix and the file named only in the older save:
  // 1000 + 24 + 5 = 1029 bytes.
  EXPECT_EQ(json::write(*pruned), R"({"deleted_files":3,"deleted_bytes":1029})");
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(rec)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"audio-mic.wav", "audio-mic-cleaned-dir.wav", "audio-mic-cleaned-kept.wav",
                                         "audio-mic-cleaned-saved.wav", "audio-mic-cleaned.WAV",
                                         "audio-mic-cleaned-1.mp3", "audio-cleaned-1.wav"}));

  // An unreadable save keeps every candidate.
  make("audio-mic-cleaned-a.wav", 7);
  fs::create_directories(dir / "bundle/saves/broken.json");  // a folder named like a save cannot be read
  EXPECT_EQ(json::write(*prune_voice_cleanup_outputs((rec / "audio-mic.wav").string(), {})),
            R"({"deleted_files":0,"deleted_bytes":0})");
  EXPECT_TRUE(fs::exists(rec / "audio-mic-cleaned-a.wav"));
  fs::remove(dir / "bundle/saves/broken.json");
  // With an empty keep list the new 7-byte file and the 5-byte one kept earlier both go, while
  // new.json still protects its own.
  EXPECT_EQ(json::write(*prune_voice_cleanup_outputs((rec / "audio-mic.wav").string(), {})),
            R"({"deleted_files":2,"deleted_bytes":12})");
}

}  // namespace
}  // namespace fw::audio
