// The engine against real files and real child processes: source choice, program lookup, eviction,
// slices, the command line, the program's failures and the output pick.
#include "audio/voice_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "audio/voice_test_support.h"

namespace fw::audio {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;
using namespace std::chrono_literals;

// Truncates an existing file, so a second call replaces the contents. One byte will do where only
// names and existence matter.
void touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Walks through the choice of source in order: a WAV taken as it is, the fixed names beside a
// video, then metadata that overrides them or is refused.
TEST(VoiceSource, WavRecordingFoldersAndTheirMetadataPickTheMicFirst) {
  ScratchDir dir;
  const fs::path rec = dir / "rec";
  fs::create_directories(rec);
  touch(rec / "recording.mp4");
  touch(rec / "audio-mic.wav");
  touch(rec / "audio.wav");
  touch(rec / "upper.WAV");
  touch(rec / ".wav");
  // The capital extension counts as WAV, so the path comes back unchanged instead of going to the
  // decoder.
  EXPECT_EQ(*resolve_recording_audio_source((rec / "upper.WAV").string()), rec / "upper.WAV");
  EXPECT_EQ(*resolve_recording_audio_source((rec / "recording.mp4").string()), rec / "audio-mic.wav");
  // The microphone entry leads to an existing file but contains "..", so it is refused and the
  // next key supplies "audio.wav".
  touch(rec / "metadata.json", R"({"mic_audio_file": "../rec/audio-mic.wav", "audio_file": "audio.wav"})");
  EXPECT_EQ(*resolve_recording_audio_source((rec / "recording.mp4").string()), rec / "audio.wav");
  // An absolute path is refused too. With no other key left, the fixed names decide, and
  // "audio-mic.wav" is first among them.
  touch(rec / "metadata.json", R"({"mic_audio_file": "/abs/audio-mic.wav"})");
  EXPECT_EQ(*resolve_recording_audio_source((rec / "recording.mp4").string()), rec / "audio-mic.wav");
  EXPECT_EQ(resolve_recording_audio_source((dir / "missing.wav").string()).error(),
            "Audio source does not exist: " + (dir / "missing.wav").string());
  // ".wav" has no extension: it goes to the decoder, which cannot read it.
  ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  auto decoded = resolve_recording_audio_source((rec / ".wav").string());
  ASSERT_FALSE(decoded);
  // Only the beginning is compared, because the rest is the decoder's own cause.
  EXPECT_TRUE(decoded.error().starts_with("Could not read an audio track from " + (rec / ".wav").string() + ": "))
      << decoded.error();
}

// Works upwards from the weakest place. Each new file outranks the ones already there, so each
// answer proves one step of the order without removing anything.
TEST(VoiceProgram, LookupOrderIsVariableExecutableFolderResourcesThenPath) {
  ScratchDir dir;
  for (const char* folder : {"exe", "res/bin", "res", "p1", "p2"}) fs::create_directories(dir / folder);
  VoiceCleanupHost host;
  host.executable_dir = dir / "exe";
  host.resource_dir = dir / "res";
  // PATH is replaced, so a program installed on the test machine cannot answer the lookup.
  ScopedEnv path("PATH", (dir / "p1").string() + ":" + (dir / "p2").string());
  // Names a file that does not exist. The nullopt below shows that such a value is neither
  // returned nor allowed to stop the search.
  ScopedEnv missing("FRAMEWELL_DEEPFILTER_BIN", (dir / "nothing").string());
  EXPECT_EQ(find_deepfilter_binary(host), std::nullopt);
  touch(dir / "p2" / "deepFilter");
  EXPECT_EQ(find_deepfilter_binary(host), dir / "p2" / "deepFilter");
  // Both spellings now lie in the same PATH folder, and the one with the hyphen wins.
  touch(dir / "p2" / "deep-filter");
  EXPECT_EQ(find_deepfilter_binary(host), dir / "p2" / "deep-filter");
  touch(dir / "res" / "deepFilter");
  EXPECT_EQ(find_deepfilter_binary(host), dir / "res" / "deepFilter");
  touch(dir / "res" / "bin" / "deepFilter");
  EXPECT_EQ(find_deepfilter_binary(host), dir / "res" / "bin" / "deepFilter");
  // The program's own folder beats both places below the resources.
  touch(dir / "exe" / "deepFilter");
  EXPECT_EQ(find_deepfilter_binary(host), dir / "exe" / "deepFilter");
  touch(dir / "configured");
  ScopedEnv configured("FRAMEWELL_DEEPFILTER_BIN", (dir / "configured").string());
  EXPECT_EQ(find_deepfilter_binary(host), dir / "configured");
}

// Each case is one run folder with a set age. The single value of now is used for setting the
// times and for the eviction, so the 120 s limit can be tested to the second.
TEST(VoiceCache, EvictionAgesByStampOrFolderAndKeepsFutureAndBusyFolders) {
  ScratchDir dir;
  const fs::path root = dir / "v1";
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* run;
    std::chrono::seconds age;  // negative: in the future
    bool stamp;
    bool busy;
    bool kept;
  };
  // at120 and at121 sit on either side of the limit. The busy case is 500 s old and survives
  // through its lease alone.
  const Case cases[] = {
      {"preview/at120", 120s, true, false, true},   {"preview/at121", 121s, true, false, false},
      {"full/nostamp121", 121s, false, false, false}, {"full/future", -60s, true, false, true},
      {"full/busy", 500s, true, true, true},
  };
  for (const Case& c : cases) {
    const fs::path run = root / c.run;
    fs::create_directories(run);
    touch(run / "enhanced.wav");
    if (c.stamp) {
      touch(run / ".last-used", "");
      // Times are set after the files are written, because creating an entry renews the folder's
      // own time.
      fs::last_write_time(run / ".last-used", now - c.age);
      fs::last_write_time(run, now);  // the stamp decides, not the folder
    } else {
      fs::last_write_time(run, now - c.age);
    }
  }
  // This kind folder holds nothing but one stale run, so the kind folder has to vanish along with
  // it.
  fs::create_directories(root / "lonely" / "old");
  fs::last_write_time(root / "lonely" / "old", now - 1000s);
  {
    // The inner scope ends the lease before the checks, which lets the last one show that the
    // release removed the registration.
    RunFolderLease lease(root / "full" / "busy");
    // No folder of its own is passed, so the leased one counts as held by somebody else and stays.
    evict_stale_run_folders(root, now);
  }
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root / c.run), c.kept) << c.run;
  EXPECT_FALSE(fs::exists(root / "lonely")) << "an emptied kind folder goes";
  EXPECT_FALSE(RunFolderLease::in_use(root / "full" / "busy"));
}

// Covers both parts of getting a run folder: the old cache in the data folder is removed while its
// neighbour stays, and two leases of one folder follow each other.
TEST(VoiceCache, RunFolderRemovesLegacyCachesAndIdenticalLeasesTakeTurns) {
  ScratchDir dir;
  VoiceCleanupHost host;
  host.app_cache_dir = dir / "cache" / "app.framewell";
  host.app_data_dir = dir / "data" / "app.framewell";
  fs::create_directories(*host.app_data_dir / "cache/audio/deepfilternet/v1/full/k");
  // A neighbour of the old cache. It keeps the "audio" folder from being empty, so the clean-up
  // must stop below it.
  fs::create_directories(*host.app_data_dir / "cache/audio/other");
  auto run = deepfilter_run_dir(host, "preview", "0123456789abcdef");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, dir / "cache/app.framewell/audio/deepfilternet/v1/preview/0123456789abcdef");
  EXPECT_TRUE(fs::is_directory(*run));
  EXPECT_FALSE(fs::exists(*host.app_data_dir / "cache/audio/deepfilternet"));
  EXPECT_TRUE(fs::exists(*host.app_data_dir / "cache/audio/other"));
  // A host without folders has nowhere to put the cache, which must come back as an error.
  EXPECT_EQ(deepfilter_run_dir(VoiceCleanupHost{}, "preview", "k").error(),
            "resolve app cache dir: No cache directory available");

  // Atomic, because one thread writes it while the other reads it.
  std::atomic<bool> second_entered{false};
  // Held in an optional so that the lease can be released at a chosen point with reset.
  std::optional<RunFolderLease> first(std::in_place, *run);
  std::thread second([&] {
    RunFolderLease lease(*run);
    second_entered = true;
  });
  // Gives the second thread time to reach the lock. If it starts late the check still holds, so a
  // slow machine causes no false failure.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_entered);
  // Must come before the join: the second thread waits for this lease, and joining first would
  // never return.
  first.reset();
  second.join();
  EXPECT_TRUE(second_entered);
}

// The source has 96000 frames at 48000 per second, so two seconds. The cases cover rounding, a
// negative start, a start past the end, an empty window, an empty file and values that are not
// numbers.
TEST(VoiceSlice, WindowIsFlooredCeiledAndClampedToTheData) {
  ScratchDir dir;
  testing::write_s16_wav(dir / "src.wav", 2, 48000, 96000);
  testing::write_s16_wav(dir / "empty.wav", 1, 48000, 0);
  struct Case {
    const char* source;
    double start, duration;
    std::uint64_t first_frame, frames;
  };
  // In the first case the start lies at frame 48000.48, rounded down to 48000, and the end at
  // 48000.96, rounded up to 48001, which leaves one frame. A start at 10 s is moved back to the
  // last frame, 95999.
  const Case cases[] = {
      {"src.wav", 1.00001, 0.00001, 48000, 1}, {"src.wav", -3, 0.5, 0, 24000}, {"src.wav", 10, 5, 95999, 1},
      {"src.wav", 0, 0, 0, 0},                 {"empty.wav", 0, 5, 0, 0},      {"src.wav", NAN, NAN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.duration));
    const fs::path slice = dir / "out" / "slice.wav";
    ASSERT_TRUE(cut_preview_slice(dir / c.source, slice, c.start, c.duration));
    auto layout = read_pcm_wav_layout(slice);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->frames(), c.frames);
    // The slice must keep the source's format, even when it holds no frames.
    EXPECT_EQ(layout->spec, (read_pcm_wav_layout(dir / c.source)->spec));
    if (c.frames > 0) {
      auto bytes = testing::read_bytes(slice);
      std::int16_t first = 0;
      // The samples begin after the 44 bytes of a plain WAV header.
      std::memcpy(&first, bytes.data() + 44, 2);
      // The expected sample is the frame number times two channels, narrowed to 16 bits. Frame
      // 48000 gives 96000, which wraps to 30464, so a slice that starts at the wrong frame is
      // noticed.
      EXPECT_EQ(first, static_cast<std::int16_t>(c.first_frame * 2));
    }
  }
  // A format of no channels is refused, never divided by.
  auto bytes = testing::read_bytes(dir / "src.wav");
  // Bytes 22 and 23 of the header hold the channel count, so both are cleared to declare zero
  // channels.
  bytes[22] = 0;
  bytes[23] = 0;
  std::ofstream(dir / "zero.wav", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(cut_preview_slice(dir / "zero.wav", dir / "z.wav", 0, 1).error(),
            "open WAV " + (dir / "zero.wav").string() + ": WAV source declares zero channels: " +
                (dir / "zero.wav").string());
}

// Compares whole vectors, since the order of the arguments matters as much as their values.
TEST(VoiceRun, ArgumentVectorsFollowTheSettings) {
  const fs::path out = "/c/raw";
  auto balanced = deepfilter_arguments("/s/source.wav", out, resolve_deepfilter_settings("balanced", false, {}));
  EXPECT_EQ(balanced, (std::vector<std::string>{"-o", "/c/raw", "--atten-lim-db=100", "--min-db-thresh=-15",
                                                 "--max-db-erb-thresh=35", "--max-db-df-thresh=35", "--reduce-mask=1",
                                                 "--pf", "--pf-beta", "0.01", "/s/source.wav"}));
  auto gentle = deepfilter_arguments("/s/source.wav", out, resolve_deepfilter_settings("gentle", false, {}));
  // Two for the output folder, five joined options and the input make eight, so the post filter's
  // three arguments are absent.
  EXPECT_EQ(gentle.size(), 8u);
  EXPECT_EQ(gentle[2], "--atten-lim-db=32");
  DeepFilterVoiceCustomSettings custom;
  custom.model_path = "/m/model.tar.gz";
  custom.compensate_delay = true;
  custom.post_filter = true;
  custom.pf_beta = 0.25f;
  custom.reduce_mask = 2;
  // A negative fraction shows that the value stays joined to its option and keeps its decimals.
  custom.min_db_thresh = -7.5f;
  auto args = deepfilter_arguments("-odd.wav", out, resolve_deepfilter_settings("custom", false, custom));
  // The last element is left out here because it depends on the current folder; it is checked on
  // its own below.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"--model", "/m/model.tar.gz", "-o", "/c/raw", "--atten-lim-db=100",
                                      "--min-db-thresh=-7.5", "--max-db-erb-thresh=35", "--max-db-df-thresh=35",
                                      "--reduce-mask=2", "--compensate-delay", "--pf", "--pf-beta", "0.25"}));
  EXPECT_EQ(args.back(), (fs::current_path() / "-odd.wav").string()) << "the input is made absolute";
}

// One run for each way it can end: success, an error exit, death by a signal, a clean exit without
// a WAV, and a program that cannot be started.
TEST(VoiceRun, ProgramSuccessFailureSignalAndMissingOutput) {
  ScratchDir dir;
  testing::write_s16_wav(dir / "source.wav", 1, 48000, 480);
  fs::create_directories(dir / "raw");
  const auto settings = resolve_deepfilter_settings("clean", false, {});
  {
    auto program = testing::write_fake_deepfilter(dir.path(), dir / "log");
    // The folder "r" does not exist yet, so this also shows that the target's parent is created.
    ASSERT_TRUE(run_deepfilter(program, dir / "source.wav", dir / "raw", dir / "r" / "enhanced.wav", settings));
    EXPECT_EQ(testing::read_bytes(dir / "r" / "enhanced.wav"), testing::read_bytes(dir / "source.wav"));
  }
  {
    auto program = testing::write_fake_deepfilter(dir.path(), dir / "log", "fail");
    // The line break before the program's text comes from the excerpt. An empty second output adds
    // nothing after it.
    EXPECT_EQ(run_deepfilter(program, dir / "source.wav", dir / "raw", dir / "x.wav", settings).error(),
              "DeepFilterNet failed (exit status: 1): \ndenoise failed: model missing");
  }
  {
    auto program = testing::write_fake_deepfilter(dir.path(), dir / "log", "kill");
    // The program printed nothing, so the message ends right after the colon and space.
    EXPECT_EQ(run_deepfilter(program, dir / "source.wav", dir / "raw", dir / "x.wav", settings).error(),
              "DeepFilterNet failed (signal: 9): ");
  }
  // A fresh folder is needed, because "raw" still holds the WAV of the successful run and the pick
  // would find it.
  fs::create_directories(dir / "empty");
  touch(dir / "true.sh", "#!/bin/sh\nexit 0\n");
  // A newly written file has no execute permission, and without it the script could not be
  // started.
  fs::permissions(dir / "true.sh", fs::perms::owner_all);
  EXPECT_EQ(run_deepfilter(dir / "true.sh", dir / "source.wav", dir / "empty", dir / "x.wav", settings).error(),
            "DeepFilterNet did not produce a WAV in " + (dir / "empty").string());
  // Only the start is compared, since the remainder is the system's error text.
  EXPECT_TRUE(run_deepfilter(dir / "absent", dir / "source.wav", dir / "empty", dir / "x.wav", settings)
                  .error()
                  .starts_with("run DeepFilterNet " + (dir / "absent").string() + ": "));
}

// A program that never ends is stopped at the time limit with its whole process group (here a
// "sleep" it started), and the answer says so.
TEST(VoiceRun, AHungProgramIsEndedWithItsGroupAtTheTimeLimit) {
  ScratchDir dir;
  testing::write_s16_wav(dir / "source.wav", 1, 48000, 480);
  fs::create_directories(dir / "raw");
  // The script starts a long sleep in the background, notes its process number and waits for it.
  // Ending the script alone would leave the sleep running, which is what the check further down
  // would catch.
  touch(dir / "hang.sh", "#!/bin/sh\nsleep 300 &\necho $! > '" + (dir / "child.pid").string() + "'\nwait\n");
  fs::permissions(dir / "hang.sh", fs::perms::owner_all);
  testing::ScopedEnv limit("FRAMEWELL_DEEPFILTER_TIMEOUT_S", "1");
  EXPECT_EQ(deepfilter_time_limit(), std::chrono::seconds(1));
  const auto started = std::chrono::steady_clock::now();
  auto ran = run_deepfilter(dir / "hang.sh", dir / "source.wav", dir / "raw", dir / "x.wav",
                            resolve_deepfilter_settings("clean", false, {}));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "Voice clean-up timed out after 1 s");
  // One second of limit plus up to two of grace stays below five, with some room for a slow
  // machine.
  EXPECT_LT(took, std::chrono::seconds(5));
  const auto lines = testing::read_lines(dir / "child.pid");
  ASSERT_EQ(lines.size(), 1u);
  const pid_t child = static_cast<pid_t>(std::stoi(lines[0]));
  std::string state = "gone";
  // A signal takes effect a little later, so the child gets up to 100 rounds of 20 ms to
  // disappear.
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text;
    // Without a readable stat entry the process no longer exists.
    if (!std::getline(stat, text)) {
      state = "gone";
      break;
    }
    // The state letter stands two places after the bracket that closes the process name: "123
    // (sleep) Z 1" gives "Z". The last bracket is searched for, since the name may contain
    // brackets itself.
    state = text.substr(text.rfind(')') + 2, 1);
    // A zombie has already ended and only waits to be reaped. That is up to its new parent, so it
    // counts as ended here.
    if (state == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(state == "gone" || state == "Z") << "the program's child was ended too: " << state;
  {
    // Text that is no number must give the default, not an error or a limit of zero.
    testing::ScopedEnv bad("FRAMEWELL_DEEPFILTER_TIMEOUT_S", "soon");
    EXPECT_EQ(deepfilter_time_limit(), std::chrono::seconds(600));
  }
}

TEST(VoiceRun, OutputPickPrefersTheStemThenTheNewestAndExcerptsAreCut) {
  ScratchDir dir;
  const auto now = fs::file_time_type::clock::now();
  fs::create_directories(dir / "a");
  touch(dir / "a" / "source.wav");
  touch(dir / "a" / "newer.wav");
  // The file with the matching stem is made the older one, so choosing by time alone would give
  // the wrong answer.
  fs::last_write_time(dir / "a" / "source.wav", now - 10s);
  EXPECT_EQ(*pick_deepfilter_output(dir / "a", "/x/source.wav"), dir / "a" / "source.wav");
  fs::create_directories(dir / "b");
  touch(dir / "b" / "one.wav");
  touch(dir / "b" / "two.WAV");
  touch(dir / "b" / "three.txt");
  fs::last_write_time(dir / "b" / "one.wav", now - 10s);
  // Neither stem contains "source", so time decides. The text file was written last, but its
  // extension rules it out.
  EXPECT_EQ(*pick_deepfilter_output(dir / "b", "/x/source.wav"), dir / "b" / "two.WAV");

  EXPECT_EQ(process_output_excerpt(" \n "), "");
  EXPECT_EQ(process_output_excerpt("  line\n"), "\nline");
  const std::string long_text = std::string(1300, 'a');
  EXPECT_EQ(process_output_excerpt(long_text), "\n" + std::string(1200, 'a'));
  std::string accents;
  for (int i = 0; i < 1300; ++i) accents += "\xc3\xa9";
  // Each accented letter takes two bytes: 1200 of them are 2400 bytes, plus one for the newline. A
  // cut by bytes would give a different size.
  EXPECT_EQ(process_output_excerpt(accents).size(), 1 + 2400u);
  // A byte that is not valid UTF-8 becomes U+FFFD, which is three bytes long.
  EXPECT_EQ(process_output_excerpt("\xff"), "\n\xEF\xBF\xBD");

  // Copying a file onto itself succeeds without any work.
  EXPECT_TRUE(copy_cleanup_output(dir / "a" / "source.wav", dir / "a" / "source.wav"));
}

// A result reaches its path whole or not at all: a failed copy leaves neither the target nor a
// temporary (so a cut copy can never count as a cached "enhanced.wav"), a good one replaces the target.
TEST(VoiceRun, CleanupCopiesGoThroughATemporary) {
  ScratchDir dir;
  fs::create_directories(dir / "run");
  // The source is missing, so the copy fails before the rename, and the empty folder below shows
  // that no temporary stays behind.
  EXPECT_FALSE(copy_cleanup_output(dir / "missing.wav", dir / "run" / "enhanced.wav"));
  EXPECT_TRUE(fs::is_empty(dir / "run"));
  touch(dir / "new.wav", "new contents");
  touch(dir / "run" / "enhanced.wav", "old");
  ASSERT_TRUE(copy_cleanup_output(dir / "new.wav", dir / "run" / "enhanced.wav"));
  std::vector<std::string> names;
  // The folder is listed in full, because looking only for the target would not reveal a forgotten
  // temporary.
  for (const auto& entry : fs::directory_iterator(dir / "run")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"enhanced.wav"});
  EXPECT_EQ(testing::read_bytes(dir / "run" / "enhanced.wav"), testing::read_bytes(dir / "new.wav"));
}

}  // namespace
}  // namespace fw::audio
