// The composition render session over a fake encoder thread: output paths and their refusals, frame
// counting, size and timestamp refusals, writer failures, the finish and what follows it.
#include "export/composition_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "encoder/fake_video_writer.h"
#include "export/composition_session.h"
#include "export/render_progress.h"

namespace fw::exports {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kNoon = 1797422405000;  // 2026-12-16 12:00:05 UTC

// What the fake encoder thread saw, in order: "bgra <ms> <first byte>", "rgba …", "audio <ms> <n>",
// "finish".
struct EncoderLog {
  // The encoder thread adds lines while the test's thread may be copying them.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::string audio_error;  // non-empty: audio blocks fail with it
  // Written by the launch before it answers `created`, so a test can read it once its start has
  // returned.
  encoder::RenderEncoderSettings settings;

  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Stands in for the encoder thread: reports a ready writer at once, then logs and answers each
// frame, audio block and finish. No file is written. A shared log lets the detached thread keep
// using it after the test body ends.
CompositionEncoderLaunch fake_encoder(std::shared_ptr<EncoderLog> log) {
  return [log](encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands,
               encoder::OneShotSender<encoder::Ack> created) {
    log->settings = settings;
    created.send({});
    std::thread([log, commands = std::move(commands), path = settings.output_path]() mutable {
      // An empty result from `recv` also ends the thread, so a session that is replaced without a
      // finish needs no command to stop it.
      while (auto command = commands.recv()) {
        if (auto* f = std::get_if<encoder::BgraFrame>(&*command)) {
          // The first byte identifies the frame in the log: `frame(16, 2)` sent at 33 ms gives
          // "bgra 33 2". An empty frame would show as -1.
          log->add(fmt::format("bgra {} {}", f->timestamp_ms, f->pixels.empty() ? -1 : f->pixels[0]));
          f->reply.send({});
        } else if (auto* r = std::get_if<encoder::RgbaFrame>(&*command)) {
          log->add(fmt::format("rgba {} {}", r->timestamp_ms, r->pixels.empty() ? -1 : r->pixels[0]));
          r->reply.send({});
        } else if (auto* a = std::get_if<encoder::AudioSamples>(&*command)) {
          log->add(fmt::format("audio {} {}", a->timestamp_ms, a->samples.size()));
          // The failure travels in the reply alone. The loop goes on, so a `Finish` queued behind
          // the failed block is still served.
          if (log->audio_error.empty()) a->reply.send({});
          else a->reply.send(std::unexpected(log->audio_error));
        } else if (auto* done = std::get_if<encoder::Finish>(&*command)) {
          log->add("finish");
          done->reply.send(path);
          return;
        }
      }
    }).detach();
  };
}

// The real encoder thread over the fake writer, whose creation fails.
void failing_encoder(encoder::RenderEncoderSettings settings, encoder::EncoderCommandReceiver commands,
                     encoder::OneShotSender<encoder::Ack> created) {
  const auto& api = encoder::testing::fake_writer_api();
  // Set before the thread starts, so the writer creation inside it meets the flag.
  encoder::testing::fake_writer().fail_create = true;
  std::thread([settings = std::move(settings), commands = std::move(commands), created = std::move(created),
               &api]() mutable {
    encoder::run_render_audio_encoder_thread(std::move(settings), std::move(commands), std::move(created), api);
  }).detach();
}

// Fields not set here, such as colour space, bitrate and sample rate, keep their defaults, which
// the first test checks in the settings that reach the encoder.
StartCompositionRenderOptions options_of(std::uint32_t width, std::uint32_t height, std::string name,
                                         bool audio = false) {
  StartCompositionRenderOptions o;
  o.width = width;
  o.height = height;
  o.fps = 30;
  o.duration_frames = 90;
  o.output_filename = std::move(name);
  o.has_audio = audio;
  return o;
}

// Black pixels with a marker in the first byte. A frame takes 4 bytes per pixel, so a 2x2 session
// expects 16 bytes and a 1x1 session 4.
std::vector<std::uint8_t> frame(std::size_t bytes, std::uint8_t first = 7) {
  std::vector<std::uint8_t> pixels(bytes, 0);
  if (!pixels.empty()) pixels[0] = first;
  return pixels;
}

std::vector<std::uint8_t> raw_body(std::int64_t ms, std::vector<std::uint8_t> pixels) {
  std::vector<std::uint8_t> body(8);
  // The shift runs from 56 down to 0, most significant byte first: 33 becomes seven zero bytes and
  // 0x21. The cast to unsigned keeps the two's complement bits, so -5 becomes seven 0xFF bytes and
  // 0xFB.
  for (int i = 0; i < 8; ++i) body[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ms) >> (56 - 8 * i));
  body.insert(body.end(), pixels.begin(), pixels.end());
  return body;
}

// Flattens a result to text, so accepted and refused pushes can be compared in one way.
std::string error_of(const std::expected<void, std::string>& done) { return done ? "ok" : done.error(); }

// The session and sender slots belong to the process, not to a test, so both are emptied before
// and after each test; otherwise an open session would leak into the next one.
class CompositionRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart. The folder is named but not created, which leaves
    // its creation to the first start.
    downloads = fs::path(::testing::TempDir()) / fmt::format("composition-{}", ::getpid()) / "Downloads";
    fs::remove_all(downloads.parent_path());
    replace_composition_session(std::nullopt);
    replace_composition_encoder_sender(std::nullopt);
  }
  void TearDown() override {
    replace_composition_session(std::nullopt);
    replace_composition_encoder_sender(std::nullopt);
    fs::remove_all(downloads.parent_path());
  }
  // Starts over the fake encoder at a fixed time, so a generated file name can be predicted.
  std::expected<std::string, std::string> start(const StartCompositionRenderOptions& o) {
    return start_composition_render(o, downloads, kNoon, fake_encoder(log));
  }
  fs::path downloads;
  std::shared_ptr<EncoderLog> log = std::make_shared<EncoderLog>();
};

// One session is opened first and then kept through a series of refused starts, to show that a
// refusal leaves the open record alone. The last start is accepted and replaces it.
TEST_F(CompositionRender, OutputPathsAndTheirRefusals) {
  // Missing Downloads is created; an empty name is generated from the UTC time.
  EXPECT_EQ(start(options_of(2, 2, "")), (downloads / "composition_2026-12-16_12-00-05.mp4").string());
  // These are the values used when the options name none: no bitrate is passed on, and the audio
  // format is filled in even though this session has no audio.
  EXPECT_EQ(log->settings.color_space, "srgb");
  EXPECT_FALSE(log->settings.bitrate);
  EXPECT_EQ(log->settings.audio_sample_rate, 48000u);
  EXPECT_EQ(log->settings.audio_channels, 2u);
  const std::string open_path = composition_session()->output_path;

  // Refusals change nothing: the first session stays open.
  fs::create_directories(downloads / "taken.mp4");
  // The names cover an absolute path, a subfolder, a bare ".." without any separator, and a plain
  // name already taken by a directory.
  const std::pair<std::string, std::string> refused[] = {
      {"/tmp/x.mp4", "Video output filename must be a filename, not a path"},
      {"sub/x.mp4", "Video output filename must be a filename, not a path"},
      {"..", "Video output filename must be a filename, not a path"},
      {"taken.mp4", "Failed to delete existing file: Is a directory"},
  };
  for (const auto& [name, text] : refused) {
    auto started = start(options_of(2, 2, name));
    ASSERT_FALSE(started) << name;
    EXPECT_EQ(started.error(), text) << name;
    EXPECT_EQ(composition_session()->output_path, open_path) << name;
  }
  EXPECT_TRUE(fs::is_directory(downloads / "taken.mp4"));
  auto nowhere = start_composition_render(options_of(2, 2, "a.mp4"), std::nullopt, kNoon, fake_encoder(log));
  EXPECT_EQ(nowhere.error(), "Could not find Downloads directory");

  // An existing file of the name is deleted; the options reach the encoder thread.
  { std::ofstream(downloads / "clip.mp4") << "old"; }
  auto o = options_of(4, 2, "clip.mp4", true);
  // The colour space is normalised on the way: surrounding spaces go, letters become lower case
  // and the underscore becomes a hyphen.
  o.color_space = " Display_P3 ";
  o.video_bitrate_bps = 5'000'000;
  o.sample_rate = 44100;
  o.num_channels = 1;
  EXPECT_EQ(start(o), (downloads / "clip.mp4").string());
  // The fake encoder writes nothing, so a missing file shows that the start deleted the old one.
  EXPECT_FALSE(fs::exists(downloads / "clip.mp4"));
  EXPECT_EQ(log->settings.color_space, "display-p3");
  EXPECT_EQ(log->settings.bitrate, 5'000'000u);
  EXPECT_EQ(log->settings.width, 4u);
  EXPECT_EQ(log->settings.audio_sample_rate, 44100u);
  EXPECT_EQ(log->settings.audio_channels, 1u);
  EXPECT_TRUE(log->settings.add_audio_track);
  // The replacing start brings a fresh record, with its count back at zero.
  EXPECT_EQ(composition_session()->frame_count, 0u);
  EXPECT_TRUE(finish_composition_render());
}

// Mixes accepted and refused pushes in one session, then compares the log to show that the refused
// ones did not reach the encoder.
TEST_F(CompositionRender, FramesAreCountedCheckedAndSentInOrder) {
  EXPECT_EQ(error_of(add_composition_frame(frame(16), 0, PixelOrder::Bgra, false)),
            "No active composition render session");
  ASSERT_TRUE(start(options_of(2, 2, "frames.mp4")));
  struct Push {
    std::vector<std::uint8_t> body;  // raw body, or pixels when `json`
    std::int64_t ms;
    PixelOrder order;
    bool json;
    std::string expected;
  };
  // Order matters here, as each time is checked against the last accepted one. After 66 ms, both
  // 66 and 50 are refused. The two wrong-sized pushes at 100 ms fail before claiming that time, so
  // the last row can still use 100.
  const Push pushes[] = {
      {frame(16, 1), 0, PixelOrder::Bgra, true, "ok"},
      {raw_body(33, frame(16, 2)), 0, PixelOrder::Bgra, false, "ok"},
      {raw_body(66, frame(16, 3)), 0, PixelOrder::Rgba, false, "ok"},
      {frame(15), 100, PixelOrder::Bgra, true, "Frame data size mismatch: got 15 bytes, expected 16 bytes"},
      {raw_body(100, {}), 0, PixelOrder::Bgra, false, "Frame data size mismatch: got 0 bytes, expected 16 bytes"},
      {frame(16), 66, PixelOrder::Bgra, true, "Frame timestamp 66 ms must be later than the previous frame's 66 ms"},
      {frame(16), 50, PixelOrder::Bgra, true, "Frame timestamp 50 ms must be later than the previous frame's 66 ms"},
      {frame(16), -1, PixelOrder::Bgra, true, "Frame timestamp must not be negative: -1"},
      {raw_body(-5, frame(16)), 0, PixelOrder::Rgba, false, "Frame timestamp must not be negative: -5"},
      {{1, 2, 3}, 0, PixelOrder::Bgra, false, "Payload too small - missing timestamp header"},
      {frame(16, 4), 100, PixelOrder::Bgra, true, "ok"},  // the writer stays usable
  };
  for (const Push& p : pushes) {
    // Raw rows carry their time inside the body, so their `ms` column is unused and stays 0.
    auto done = p.json ? add_composition_frame(p.body, p.ms, p.order, false) : add_composition_frame_raw(p.body, p.order);
    EXPECT_EQ(error_of(done), p.expected) << p.ms;
  }
  // Every push but the too-small body found the session open.
  EXPECT_EQ(composition_session()->frame_count, 10u);
  // Ten of the eleven pushes were counted, and four of them were accepted and logged before this
  // finish.
  EXPECT_EQ(finish_composition_render(), (downloads / "frames.mp4").string());
  EXPECT_EQ(log->copy(), (std::vector<std::string>{"bgra 0 1", "bgra 33 2", "rgba 66 3", "bgra 100 4", "finish"}));

  EXPECT_EQ(error_of(add_composition_frame(frame(16), 200, PixelOrder::Bgra, false)),
            "No active composition render session");
  EXPECT_EQ(finish_composition_render().error(), "No active composition render session");
}

// Three frames are pushed against a total of 2, so the third would pass the end and the count has
// to stop at 2.
TEST_F(CompositionRender, RawFramesAdvanceAnActiveProgressRecord) {
  ASSERT_TRUE(start(options_of(1, 1, "progress.mp4")));
  start_render_progress(2);
  for (std::int64_t ms : {0, 33, 66}) ASSERT_EQ(error_of(add_composition_frame_raw(raw_body(ms, frame(4)), PixelOrder::Bgra)), "ok");
  EXPECT_EQ(render_progress().stage, "rendering");
  EXPECT_EQ(render_progress().current_frame, 2u);  // capped at the total
  // A default record is an inactive one; the next raw push must succeed without touching it.
  update_render_progress([](BrowserRenderProgress& p) { p = BrowserRenderProgress{}; });
  ASSERT_TRUE(add_composition_frame_raw(raw_body(99, frame(4)), PixelOrder::Bgra));
  EXPECT_EQ(render_progress().current_frame, 0u);  // inactive: untouched
  EXPECT_TRUE(finish_composition_render());
}

// Starts over an open session on purpose: the failed start must leave neither the old record nor
// its own behind, and a later start must work.
TEST_F(CompositionRender, AWriterThatCannotBeCreatedIsRefusedAtStart) {
  ASSERT_TRUE(start(options_of(1, 1, "open.mp4")));  // replaced by the failing start
  ::testing::internal::CaptureStderr();
  // Runs the real encoder thread function over the fake writer. That thread prints its failure to
  // stderr, hence the capture around the call.
  auto started = start_composition_render(options_of(1, 1, "broken.mp4", true), downloads, kNoon, failing_encoder);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "❌ Failed to create encoder in thread: Failed to create AVFoundation encoder\n");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Failed to create encoder: Failed to create AVFoundation encoder");
  // The sender slot is empty and no session is open.
  EXPECT_FALSE(composition_session());
  EXPECT_EQ(clone_composition_encoder_sender().error(), "Encoder not initialized");
  EXPECT_EQ(error_of(add_composition_frame(frame(4), 0, PixelOrder::Bgra, false)),
            "No active composition render session");
  EXPECT_EQ(error_of(add_composition_audio_samples({0.f, 0.f}, 0)), "No active composition render session");
  EXPECT_EQ(finish_composition_render().error(), "No active composition render session");
  // The next start works again.
  EXPECT_TRUE(start(options_of(1, 1, "again.mp4")));
  EXPECT_TRUE(finish_composition_render());
}

// The push returns before the encoder's reply is looked at, so its failure has no later push to
// report it and falls to the finish.
TEST_F(CompositionRender, AnUnansweredAudioFailureRejectsTheFinish) {
  log->audio_error = "Failed to add audio samples";
  ASSERT_TRUE(start(options_of(1, 1, "audio.mp4", true)));
  // "ok" means the block was queued, not that the writer took it.
  EXPECT_EQ(error_of(add_composition_audio_samples({0.5f, 0.5f}, 0)), "ok");
  EXPECT_EQ(finish_composition_render().error(), "Failed to add audio samples");
  // The finish command was still sent, so the error is answered after the file is completed rather
  // than instead of completing it.
  EXPECT_EQ(log->copy(), (std::vector<std::string>{"audio 0 2", "finish"}));

  // Audio refused when the session has none; frames still pass.
  log->audio_error.clear();
  // A new start brings a new channel, so the failure from the session before does not reappear
  // here.
  ASSERT_TRUE(start(options_of(1, 1, "silent.mp4", false)));
  EXPECT_EQ(error_of(add_composition_audio_samples({0.f}, 0)), "Audio not enabled for this render session");
  EXPECT_EQ(error_of(add_composition_frame(frame(4), 0, PixelOrder::Bgra, false)), "ok");
  EXPECT_TRUE(finish_composition_render());
}

}  // namespace
}  // namespace fw::exports
