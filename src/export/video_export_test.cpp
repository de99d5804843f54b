// The video export's start over injected surroundings: the refusal order and texts and what each
// leaves, the scale and probe-row cases, the disk estimate and its text, the worker values, and a
// start's answer, encoder settings, session record and job.
#include "export/video_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>

#include <fmt/format.h>

#include "export/composition_session.h"
#include "export/image_test_support.h"
#include "export/export_host.h"
#include "export/render_cancel.h"
#include "export/render_metrics.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using testing::ScratchFolder;

// Flattens the shared progress record into one line, "state stage current/total error", with "-"
// for no error, so that a test can compare the whole record at once.
std::string record() {
  const BrowserRenderProgress p = render_progress();
  return fmt::format("{} {} {}/{} {}", p.active ? "active" : "inactive", p.stage, p.current_frame, p.total_frames,
                     p.error.value_or("-"));
}

// Runs the real start against fakes. The fakes read the fixture's members when they are called, so
// a test changes the surroundings by setting a member after SetUp. The launch hooks store what
// they receive and start nothing, which leaves the encoder settings and the job open to
// inspection.
class VideoExportStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The progress record outlives a single test, so it is put back to its defaults here;
    // otherwise a stage or error from an earlier test would show up in the comparisons.
    update_render_progress([](BrowserRenderProgress& p) { p = BrowserRenderProgress{}; });
    // Raised on purpose: a start that gets as far as the reset lowers it, so its value afterwards
    // tells whether the reset ran.
    set_render_cancel_flag(true);
    context.environment = [this](const char* name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    };
    context.video_library_folder = [this]() -> std::expected<std::filesystem::path, std::string> {
      if (folder_error) return std::unexpected(*folder_error);
      return videos.path();
    };
    context.free_space = [this](const std::string& path) -> std::expected<std::uint64_t, std::string> {
      // Noted before the failure branch, so the path is known even when the query is made to fail.
      measured = path;
      if (space_error) return std::unexpected(*space_error);
      return free_bytes;
    };
    // A fixed clock makes the generated name predictable. tm_year counts from 1900 and tm_mon from
    // 0, so month 2 is March and the name is composition_20250314_093005.mp4.
    context.local_time = [] {
      std::tm local{};
      local.tm_year = 2025 - 1900;
      local.tm_mon = 2;
      local.tm_mday = 14;
      local.tm_hour = 9;
      local.tm_min = 30;
      local.tm_sec = 5;
      return local;
    };
    context.launch_encoder = [this](encoder::RenderEncoderSettings s, encoder::EncoderCommandReceiver r) {
      // Settings are overwritten by a later start, while the receivers pile up. Keeping the
      // receivers holds the channels' receiving ends open and lets a test see when an earlier
      // channel loses its sender.
      settings = std::move(s);
      receivers.push_back(std::move(r));
    };
    context.spawn_render_task = [this](BrowserRenderJob j) { jobs.push_back(j); };
  }

  // A valid start with nothing optional: the name is empty, so one is generated, and the viewport
  // falls back to the encoded size. Cases change one or two fields of it.
  static StartCompositionRenderOptions options() {
    StartCompositionRenderOptions o;
    o.width = 1920;
    o.height = 1080;
    o.fps = 30;
    o.duration_frames = 300;
    o.has_audio = true;
    return o;
  }

  ScratchFolder videos;
  VideoExportContext context;
  std::map<std::string, std::string> env;
  std::optional<std::string> folder_error, space_error;
  // 1 TiB, far above the 1,111,706,624 bytes that the base options need, so the space check passes
  // unless a test lowers it.
  std::uint64_t free_bytes = std::uint64_t{1} << 40;
  std::string measured;
  // Stays empty until an encoder is launched, so its absence proves that none was.
  std::optional<encoder::RenderEncoderSettings> settings;
  std::vector<encoder::EncoderCommandReceiver> receivers;
  std::vector<BrowserRenderJob> jobs;
};

// Guards the checks before the reset: their order, their texts, and that they change nothing.
TEST_F(VideoExportStart, ValidationRefusalsChangeNothing) {
  const std::string retired = "The WebCodecs renderer has been retired. Use Original Safe (native-retry).";
  struct Case {
    std::string what;
    // None leaves the variable unset for the case, which differs from setting it to some other
    // value.
    std::optional<std::string> canvas_env;
    std::function<void(StartCompositionRenderOptions&)> change;
    std::string error;
  };
  // Rows with two faults fix the order of the checks. Width 0 with the canvas switch on gives the
  // retired text, so the switch comes first; width 0 with half a viewport gives the dimension
  // text, so sizes come before the viewport pair.
  const Case cases[] = {
      {"canvas variable TRUE", "TRUE", [](auto&) {}, retired},
      {"webcodecs_canvas", std::nullopt, [](auto& o) { o.webcodecs_canvas = true; }, retired},
      {"variant in other case", std::nullopt, [](auto& o) { o.renderer_variant = "Native-retry"; }, retired},
      {"variant with a blank", std::nullopt, [](auto& o) { o.renderer_variant = " native-retry"; }, retired},
      {"retired before sizes", "yes", [](auto& o) { o.width = 0; }, retired},
      {"width 0 before the viewport pair", std::nullopt,
       [](auto& o) {
         o.width = 0;
         o.viewport_width = 5;
       },
       "Original Safe encoded dimensions must be positive"},
      {"height 0", std::nullopt, [](auto& o) { o.height = 0; }, "Original Safe encoded dimensions must be positive"},
      {"one viewport side", std::nullopt, [](auto& o) { o.viewport_height = 720; },
       "Original Safe viewport_width and viewport_height must be provided together"},
      {"viewport side 0", std::nullopt,
       [](auto& o) {
         o.viewport_width = 0;
         o.viewport_height = 720;
       },
       "Original Safe logical viewport dimensions must be positive"},
      {"two scales", std::nullopt,
       [](auto& o) {
         // The cross products are 540 × 1920 = 1,036,800 and 1000 × 1080 = 1,080,000. They differ
         // by 43,200, far from being below the smaller viewport side, 540.
         o.viewport_width = 1000;
         o.viewport_height = 540;
       },
       "Original Safe requires one uniform viewport-to-encoded scale (viewport 1000x540, encoded 1920x1080)"},
      {"absolute name", std::nullopt, [](auto& o) { o.output_filename = "/tmp/out.mp4"; },
       "Video output filename must be a filename, not a path"},
      {"name with a folder", std::nullopt, [](auto& o) { o.output_filename = "sub/out.mp4"; },
       "Video output filename must be a filename, not a path"},
      {"dot dot", std::nullopt, [](auto& o) { o.output_filename = ".."; },
       "Video output filename must be a filename, not a path"},
  };
  // Plants the record of a finished export. Had a refused start reached the reset, the 7/7 and the
  // "complete" stage would be gone.
  update_render_progress([](BrowserRenderProgress& p) {
    p.stage = "complete";
    p.current_frame = p.total_frames = 7;
  });
  for (const Case& c : cases) {
    // The environment map lives as long as the test, so the variable from one case is removed
    // before the next.
    env.clear();
    if (c.canvas_env) env["FRAMEWELL_RENDER_WEBCODECS_CANVAS"] = *c.canvas_env;
    // Taken anew for the case, so the check below speaks of this start alone.
    const std::uint64_t session = render_session_number();
    auto o = options();
    c.change(o);
    auto started = start_browser_render(o, context);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
    EXPECT_EQ(render_session_number(), session) << c.what;
    EXPECT_EQ(record(), "inactive complete 7/7 -") << c.what;
    // Still raised from SetUp: a refused start must not withdraw a cancel that was already
    // requested.
    EXPECT_TRUE(render_cancel_requested()) << c.what;
  }
  // Checked once after the loop, since the hooks only add to these members: a launch or a job from
  // any case would still show here.
  EXPECT_TRUE(jobs.empty());
  EXPECT_FALSE(settings);
  EXPECT_TRUE(videos.names().empty());
}

// Guards the switch rule and the accepted variant: only the exact values count.
TEST_F(VideoExportStart, SwitchValuesThatDoNotRefuse) {
  // Values close to an accepted one: blanks are not trimmed and a prefix of "true" does not count.
  // Such a value leaves the switch off and the start goes ahead.
  for (const char* value : {"2", " 1", "1 ", "tru"}) {
    env["FRAMEWELL_RENDER_WEBCODECS_CANVAS"] = value;
    EXPECT_TRUE(start_browser_render(options(), context)) << value;
  }
  auto o = options();
  o.renderer_variant = "native-retry";
  // An explicit false is as good as leaving the flag out; only true refuses.
  o.webcodecs_canvas = false;
  EXPECT_TRUE(start_browser_render(o, context));
}

// Checks the two pure steps together because the second relies on the first: a row count taken
// from the heights alone is meaningful only when width and height scale alike.
TEST(VideoExportScale, UniformScaleAndProbeRows) {
  struct Case {
    std::uint32_t w, h, vw, vh;
    bool passes;
    std::uint32_t rows;
  };
  // Row two, worked: 720 × 1921 − 1280 × 1081 = −560, within the limit of 720, and 18 × 1081 / 720
  // = 27.025 rounds up to 28. In the 8x4 row the 18 rows are cut to the 4 that exist. The last
  // row's products are (2^32 − 1)², still below 2^64.
  const Case cases[] = {
      {1920, 1080, 1280, 720, true, 27},   // difference 0
      {1921, 1081, 1280, 720, true, 28},   // difference 560 < 720
      {1920, 1080, 1000, 540, false, 0},   // difference 43,200
      {1920, 1080, 960, 540, true, 36},
      {1920, 1080, 1920, 1080, true, 18},  // no viewport
      {8, 4, 8, 4, true, 4},               // at most the height
      {4294967295u, 4294967295u, 4294967295u, 4294967295u, true, 18},  // no overflow in 64 bits
  };
  for (const Case& c : cases) {
    // The table lists the encoded size first, but the function takes the viewport first; swapping
    // them would change the limit that the difference is held against.
    EXPECT_EQ(check_uniform_scale(c.vw, c.vh, c.w, c.h).has_value(), c.passes) << c.w << "x" << c.h;
    if (c.passes) {
      EXPECT_EQ(encoded_probe_rows(c.h, c.vh), c.rows) << c.w << "x" << c.h;
    }
  }
}

// Pins the estimate to the byte, because the refusal compares exact byte counts even though its
// text shows one decimal.
TEST(VideoExportDisk, NeededBytesAndTheirText) {
  struct Case {
    std::uint32_t w, h, fps, frames;
    std::optional<std::uint64_t> bitrate;
    bool audio;
    std::uint64_t needed;
    std::string gb;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Row one, worked: 1920 × 1080 × 30 × 0.24 = 14,929,920 bit/s of video plus 256,000 of audio,
  // over 10 s, is 18,982,400 bytes. Twice that on top of 1 GiB is 1,111,706,624. The last row
  // lasts one second: 90,256,000 bits are 11,282,000 bytes, doubled in the same way.
  const Case cases[] = {
      {1920, 1080, 30, 300, std::nullopt, true, 1'111'706'624, "1.0"},
      {3840, 2160, 60, 600, std::nullopt, false, 1'298'741'824, "1.2"},  // 119,439,360 lowered to 90,000,000
      {320, 240, 30, 300, std::nullopt, false, 1'073'741'824 + 2 * 15'000'000, "1.0"},  // raised to 12,000,000
      {1920, 1080, 0, 10, 8'000'000, false, 1'073'741'824 + 2 * 10'000'000, "1.0"},  // fps 0 counts as 1
      {1920, 1080, 30, 300, kMax, true, kMax, "17179869184.0"},  // saturates
      {4294967295u, 4294967295u, 4294967295u, 4294967295u, std::nullopt, true, 1'073'741'824 + 2 * 11'282'000, "1.0"},
  };
  for (const Case& c : cases) {
    StartCompositionRenderOptions o;
    o.width = c.w;
    o.height = c.h;
    o.fps = c.fps;
    o.duration_frames = c.frames;
    o.video_bitrate_bps = c.bitrate;
    o.has_audio = c.audio;
    const std::uint64_t needed = needed_export_bytes(o);
    EXPECT_EQ(needed, c.needed) << c.w << "x" << c.h;
    // The available figure is the same for all rows and prints as 1.2. The function only words the
    // message and does not compare the two numbers, so it can be called even where the space would
    // do.
    EXPECT_EQ(disk_space_refusal(needed, 1'298'741'824, "/v"),
              fmt::format("Not enough disk space to export. Framewell needs about {} GB free for this render, but only "
                          "1.2 GB is available in /v. Free up disk space and try again.",
                          c.gb));
  }
}

// The window count: the variable when it is a count (within 1..8), else the machine's; never more
// than the frames; one window, with the notice, when the export streams its audio.
TEST(VideoExportWorkers, ValuesOfTheVariable) {
  struct Case {
    const char* value;
    std::uint32_t frames;
    std::uint32_t automatic;
    bool audio;
    std::uint32_t count;
    bool notice;
  };
  // Text that is no count falls back to the machine's number: empty, "3 " with its blank, "-2", a
  // bare "+", and twenty nines, which exceed 64 bits. "0" is a count, so it is raised to 1 and
  // does not yield to the automatic 5. Zero frames give 0 windows even so. Audio forces one window
  // and sets the notice, whether the larger number came from the variable or the machine.
  const Case cases[] = {
      {"4", 300, 1, false, 4, false},     {"+3", 300, 1, false, 3, false},   {"99", 300, 1, false, 8, false},
      {"4", 300, 1, true, 1, true},       {"-2", 300, 1, false, 1, false},   {"", 300, 6, false, 6, false},
      {"3 ", 300, 2, false, 2, false},    {"abc", 300, 1, false, 1, false},  {nullptr, 300, 1, false, 1, false},
      {nullptr, 300, 8, false, 8, false}, {nullptr, 300, 8, true, 1, true},  {"0", 300, 5, false, 1, false},
      {"4", 1, 1, false, 1, false},       {"4", 0, 1, false, 0, false},      {nullptr, 0, 8, false, 0, false},
      {nullptr, 3, 8, false, 3, false},   {"+", 300, 1, false, 1, false},    {"99999999999999999999", 300, 1, false, 1, false},
  };
  for (const Case& c : cases) {
    const RenderWorkers workers = render_worker_count(c.value, c.frames, c.automatic, c.audio);
    // The null value is replaced by "unset" in the message, because streaming a null character
    // pointer is undefined.
    EXPECT_EQ(workers.count, c.count) << (c.value ? c.value : "unset") << " " << c.frames << " " << c.automatic;
    EXPECT_EQ(workers.notice, c.notice) << (c.value ? c.value : "unset") << " " << c.frames << " " << c.automatic;
  }
}

// The machine's count: one window per three cores rounded up, at most one per two, bounded by free
// memory less 2 GiB per window's size.
TEST(VideoExportWorkers, AutomaticCountFromCoresAndMemory) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Case {
    std::uint32_t cores;
    std::uint64_t free;
    std::uint64_t window;
    std::uint32_t count;
  };
  // For 16 cores, a third rounded up is 6 and half is 8, so 6 windows. With 6 GiB free, 4 GiB
  // remain after the reserve, so 4. With 2 GiB nothing remains and the floor of 1 applies. 3 cores
  // give 1 by both rules, and 64 would give 22 but stop at 8. A window size of 0 must not be
  // divided by; the core rule alone decides then.
  const Case cases[] = {
      {16, 24 * GiB, GiB, 6}, {16, 6 * GiB, GiB, 4}, {16, 2 * GiB, GiB, 1}, {2, 24 * GiB, GiB, 1},
      {4, 24 * GiB, GiB, 2},  {3, 24 * GiB, GiB, 1}, {6, 24 * GiB, GiB, 2}, {13, 24 * GiB, GiB, 5},
      {64, 64 * GiB, GiB, 8}, {16, 24 * GiB, 0, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(automatic_render_windows(c.cores, c.free, c.window), c.count) << c.cores << " cores " << (c.free / GiB) << " GiB";
  }
}

// Guards a start: the answer and its key order, the line, the reset state, the encoder's settings
// (bit rate as given), the session record and the job.
TEST_F(VideoExportStart, StartsTheSessionAndAnswersAtOnce) {
  // This report and the metrics below stand for leftovers of an earlier export, so that their
  // absence after the start proves that the reset cleared them.
  record_render_perf_report(json::Value(1));
  set_last_native_render_metrics(NativeRenderMetrics{});
  // The name matches what the fixed clock generates, so the start meets an existing file. The
  // temporary stream is closed at the end of this statement, before the start runs.
  std::ofstream(videos.path() / "composition_20250314_093005.mp4") << "old";
  // Asks for three windows while the export has audio, so the single-window line must be printed
  // and the job must still carry one worker.
  env["FRAMEWELL_RENDER_WORKERS"] = "+3";
  auto o = options();
  o.viewport_width = 1280;
  o.viewport_height = 720;
  o.source_fps = 60;
  o.source_duration_frames = 100;
  // Beyond the 100 source frames, so the job has to show the clamped 99.
  o.source_start_frame = 500;
  // Spelled with capitals and an underscore to show that the encoder receives the normalised
  // "display-p3".
  o.color_space = "Display_P3";
  o.sample_rate = 44100;
  const std::uint64_t before = render_session_number();
  ::testing::internal::CaptureStdout();
  auto started = start_browser_render(o, context);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(started) << started.error();

  const std::string path = (videos.path() / "composition_20250314_093005.mp4").string();
  EXPECT_EQ(started->session_id, before + 1);
  // Compared as text and not as a parsed object, since the order of the keys is part of the
  // answer.
  EXPECT_EQ(json::write(browser_render_start_json(*started)),
            fmt::format(R"({{"output_path":"{}","session_id":{}}})", path, before + 1));
  // The 27 encoded rows come from 18 × 1080 / 720. The whole output is compared, so an extra line,
  // such as one announcing the deleted file, would fail here.
  EXPECT_EQ(out,
            "🌐 Starting browser-based render: 1280x720 logical viewport -> 1920x1080 encoded @ 30fps, 300 frames "
            "(readiness probe 18 logical -> 27 encoded rows)\n"
            "ℹ️ native-quality streams the export's audio into one encoder; forcing single-window render\n");
  // Free space is asked of the folder, as the output file need not exist yet.
  EXPECT_EQ(measured, videos.path().string());
  // The fake encoder writes nothing, so an empty folder means that the old file went and no new
  // one came.
  EXPECT_TRUE(videos.names().empty()) << "the old file is removed";

  EXPECT_EQ(record(), "active preparing 0/300 -");
  EXPECT_FALSE(render_cancel_requested());
  // With audio, the start leaves this flag down, because the audio has yet to arrive.
  EXPECT_FALSE(render_audio_complete());
  EXPECT_FALSE(last_render_perf_report());
  EXPECT_FALSE(last_native_render_metrics());

  ASSERT_TRUE(settings);
  // A bit rate that was not given stays absent in the settings; the rate assumed for the disk
  // estimate is not passed on.
  EXPECT_FALSE(settings->bitrate);
  EXPECT_EQ(settings->output_path, path);
  EXPECT_EQ(settings->color_space, "display-p3");
  EXPECT_EQ(std::tie(settings->width, settings->height, settings->fps), std::make_tuple(1920ull, 1080ull, 30u));
  EXPECT_TRUE(settings->add_audio_track);
  // The rate is the one given, while the channel count is the default of 2, so the settings use
  // the derived values.
  EXPECT_EQ(std::tie(settings->audio_sample_rate, settings->audio_channels), std::make_tuple(44100u, 2u));
  EXPECT_TRUE(clone_composition_encoder_sender()) << "the channel's sender is in the slot";

  // The session record starts at 0 frames although 300 are planned: at this point it holds a
  // running count, not the total.
  const auto session = composition_session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->output_path, path);
  EXPECT_EQ(std::tie(session->width, session->height, session->frame_count, session->fps, session->has_audio),
            std::make_tuple(1920ull, 1080ull, 0ull, 30u, true));

  // An assertion and not an expectation, because the next line indexes the list.
  ASSERT_EQ(jobs.size(), 1u);
  const BrowserRenderJob& job = jobs[0];
  EXPECT_EQ(job.workers, 1u);
  EXPECT_EQ(job.session, before + 1);
  EXPECT_EQ(std::tie(job.width, job.height, job.viewport_width, job.viewport_height),
            std::make_tuple(1920u, 1080u, 1280u, 720u));
  EXPECT_EQ(std::tie(job.probe_rows_logical, job.probe_rows_encoded), std::make_tuple(18u, 27u));
  EXPECT_EQ(std::tie(job.duration_frames, job.fps, job.source_fps, job.source_frame_count, job.source_start_frame),
            std::make_tuple(300u, 30u, 60u, 100u, 99u));
  EXPECT_TRUE(job.has_audio);

  // A second start: the next session, the bit rate handed on, no audio to wait for, the first
  // channel's sender released.
  o.video_bitrate_bps = 5'000'000;
  // Without audio, the flag checked below is up from the start, so nothing waits for sound that
  // will not come.
  o.has_audio = false;
  o.output_filename = "named.mp4";
  // With the variable gone and no automatic_windows hook in the fixture, the window count falls
  // back to 1.
  env.erase("FRAMEWELL_RENDER_WORKERS");
  auto again = start_browser_render(o, context);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->session_id, before + 2);
  EXPECT_EQ(again->output_path, (videos.path() / "named.mp4").string());
  EXPECT_EQ(settings->bitrate, std::optional<std::uint64_t>(5'000'000));
  EXPECT_TRUE(render_audio_complete());
  // Starting again replaced the sender in the shared slot. That was the last one for the first
  // channel, so its receiver gets nothing and an encoder waiting on it would end.
  EXPECT_FALSE(receivers[0].recv()) << "the first encoder's channel is closed";
  // The slot is shared by the whole process, so the sender is dropped here and does not reach into
  // later tests.
  replace_composition_encoder_sender(std::nullopt);
}

// Guards the refusals after the reset: the text, the record left inactive with it, the session
// moved, no encoder and no task, and a directory at the output path left alone.
TEST_F(VideoExportStart, LateRefusalsEndTheAnnouncedExport) {
  // The directory has content, so the final check can show that neither it nor what it holds was
  // touched.
  std::filesystem::create_directories(videos.path() / "folder.mp4" / "inside");
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string name;
    std::string error;
  };
  // The space case offers 1,111,706,623 bytes, one less than needed, which is why both figures in
  // its text read 1.0: the decision is made on bytes and the text is rounded. The rows follow the
  // order of the steps: folder, space, old file.
  const Case cases[] = {
      {"no folder", [this] { folder_error = "Could not determine videos directory"; }, "",
       "Could not determine videos directory"},
      {"free space query", [this] { space_error = "Failed to query disk space for /v"; }, "",
       "Failed to query disk space for /v"},
      {"too little space", [this] { free_bytes = 1'111'706'623; }, "",
       fmt::format("Not enough disk space to export. Framewell needs about 1.0 GB free for this render, but only 1.0 "
                   "GB is available in {}. Free up disk space and try again.",
                   videos.path().string())},
      {"directory at the path", [] {}, "folder.mp4", "Failed to delete existing file: Is a directory"},
  };
  for (const Case& c : cases) {
    // Undoes the previous case's fault. A folder error left standing would hide the later ones,
    // since the folder is looked up first.
    folder_error.reset();
    space_error.reset();
    free_bytes = std::uint64_t{1} << 40;
    c.arrange();
    const std::uint64_t session = render_session_number();
    auto o = options();
    o.output_filename = c.name;
    auto started = start_browser_render(o, context);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
    // The total of 300 shows that the reset had already announced this export; the refusal then
    // ended it and left its text for whoever reads the progress.
    EXPECT_EQ(record(), "inactive error 0/300 " + c.error) << c.what;
    // The number moves on even though the start failed, so work that belongs to an earlier session
    // can no longer pass for the current one.
    EXPECT_EQ(render_session_number(), session + 1) << c.what;
  }
  // The path is cleared before the encoder and the task are launched, so even the last of these
  // refusals leaves nothing running.
  EXPECT_TRUE(jobs.empty());
  EXPECT_FALSE(settings);
  EXPECT_TRUE(std::filesystem::is_directory(videos.path() / "folder.mp4" / "inside"));
}

// Whether another thread could take the export start lock now.
bool start_lock_free() {
  // Probed from a second thread, because a thread that may already hold a mutex must not try it
  // again. The get() waits for the answer, so the probe is over before the caller goes on.
  return std::async(std::launch::async, [] {
    if (!export_start_lock().try_lock()) return false;
    // Released by the same thread that took it, as a mutex requires, and at once, so the probe
    // itself does not block a start.
    export_start_lock().unlock();
    return true;
  }).get();
}

// Guards the serialisation of starts and cancels: the lock is held while a start writes the encoder,
// the session record and the job, and while a cancel closes windows; free before and after.
TEST_F(VideoExportStart, StartsAndCancelsHoldTheExportStartLock) {
  // Collects the probe results in the order the hooks run: encoder launch, task spawn, then the
  // cancel's look at the windows.
  std::vector<bool> free_inside;
  // Replaces the fixture's hook. The receiver is dropped when the lambda returns, which does no
  // harm here because nothing is sent.
  context.launch_encoder = [&](encoder::RenderEncoderSettings, encoder::EncoderCommandReceiver) {
    free_inside.push_back(start_lock_free());
  };
  context.spawn_render_task = [&](BrowserRenderJob) { free_inside.push_back(start_lock_free()); };
  ASSERT_TRUE(start_browser_render(options(), context));
  ExportHost host;
  // Serves as the point inside a cancel where the lock can be probed. The empty list gives the
  // cancel no windows to close, and the zero wait below keeps the test short.
  host.window_labels = [&] {
    free_inside.push_back(start_lock_free());
    return std::vector<std::string>{};
  };
  cancel_browser_render(host, std::chrono::milliseconds(0));
  // Comparing the whole vector also proves that the three hooks ran once each; a hook that was
  // skipped would shorten it.
  EXPECT_EQ(free_inside, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(start_lock_free());
  // Empties the shared sender slot that this test's start filled.
  replace_composition_encoder_sender(std::nullopt);
}

}  // namespace
}  // namespace fw::exports
