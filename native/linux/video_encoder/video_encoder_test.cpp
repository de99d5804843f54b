// The writer against real libx264/AAC encoding, every file checked by ffprobe.
#include "video_encoder.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "video_encoder/encoder_handle.h"
#include "video_encoder/media_probe.h"

namespace fw::native {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::first_frame_colour;
using testing::probe;
using testing::stream_of;
using testing::top_level_boxes;

class VideoEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-video-encoder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

std::vector<uint8_t> solid_bgra(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = b;
    frame[i + 1] = g;
    frame[i + 2] = r;
    frame[i + 3] = 255;
  }
  return frame;
}

int64_t frame_ms(int index, int fps) { return int64_t{index} * 1000 / fps; }

double number(const nlohmann::json& value) {
  return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// The movie duration of the file's leading "moov" (mvhd, version 0 or 1), in seconds; -1 without one.
double leading_movie_seconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> head(64 * 1024);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto be = [&](std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | head.at(at + static_cast<std::size_t>(i));
    return v;
  };
  const std::size_t moov = be(0, 4);
  if (head.size() < moov + 16 || std::memcmp(&head[moov + 4], "moov", 4) != 0) return -1;
  const std::size_t mvhd = moov + 8;
  if (std::memcmp(&head[mvhd + 4], "mvhd", 4) != 0) return -1;
  const bool v1 = head[mvhd + 8] == 1;
  const uint64_t scale = be(mvhd + 12 + (v1 ? 16 : 8), 4);
  const uint64_t duration = be(mvhd + 12 + (v1 ? 20 : 12), v1 ? 8 : 4);
  return scale ? static_cast<double>(duration) / static_cast<double>(scale) : -1;
}

// A real-time writer told to keep late frames writes every frame it accepted, however late: frames
// due up to a second before they are queued, behind one another, all reach the file.
TEST_F(VideoEncoderTest, AWriterThatKeepsLateFramesWritesEveryFrame) {
  const auto out = path("kept.mp4");
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 1920, 1080, 30, "srgb");
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(video_encoder_keep_late_frames(encoder), 1);
  const auto grey = solid_bgra(1920, 1080, 90, 90, 90);
  ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, grey.data(), 1920, 1080, 0), 1);
  // Writing has started: the choice is made.
  EXPECT_EQ(video_encoder_keep_late_frames(encoder), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (int i = 1; i < 30; ++i)
    ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, grey.data(), 1920, 1080, frame_ms(i, 30)), 1) << i;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::Not(HasSubstr("skipped"))) << log;
  const auto probed = probe(out);
  const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ((*video)["nb_read_frames"], "30");
  EXPECT_EQ(video_encoder_keep_late_frames(nullptr), 0);
}

// Guards the recording form end to end: size, profile, count, duration, colour tags, BT.709 limited
// conversion of the painted colour, and the fragmented layout whose leading moov carries the length
// (media elements read the length from there, not from the fragments).
TEST_F(VideoEncoderTest, RealtimeWriterGivesFragmentedHighProfileBt709File) {
  const auto out = path("recording.mp4");
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 1920, 1080, 30, "srgb");
  ASSERT_NE(encoder, nullptr);
  const auto green = solid_bgra(1920, 1080, 0, 200, 0);
  // A loaded machine may leave the live writer behind the frames' times: it then skips late frames
  // and says how many, and the file holds the rest.
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 90; ++i)
    ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, green.data(), 1920, 1080, frame_ms(i, 30)), 1) << i;
  EXPECT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  const std::string log = ::testing::internal::GetCapturedStderr();
  int skipped = 0;
  if (const auto at = log.find("skipped "); at != std::string::npos) skipped = std::atoi(log.c_str() + at + 8);
  ASSERT_LT(skipped, 89) << log;

  const auto probed = probe(out);
  const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr) << out;
  EXPECT_EQ((*video)["codec_name"], "h264");
  EXPECT_EQ((*video)["profile"], "High");
  EXPECT_EQ((*video)["width"], 1920);
  EXPECT_EQ((*video)["height"], 1080);
  EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
  EXPECT_EQ((*video)["nb_read_frames"], std::to_string(90 - skipped));
  EXPECT_EQ((*video)["color_primaries"], "bt709");
  EXPECT_EQ((*video)["color_transfer"], "bt709");
  EXPECT_EQ((*video)["color_space"], "bt709");
  EXPECT_EQ((*video)["color_range"], "tv");
  EXPECT_NEAR(number(probed["format"]["duration"]), 3.0, 0.05);

  // BT.709 limited range of (R 0, G 200, B 0): Y 138.8, U 60.3, V 48.2 (BT.601 would give Y 116.8).
  const auto colour = first_frame_colour(out);
  EXPECT_NEAR(colour.y, 138.8, 2.5);
  EXPECT_NEAR(colour.u, 60.3, 2.5);
  EXPECT_NEAR(colour.v, 48.2, 2.5);

  const auto boxes = top_level_boxes(out);
  ASSERT_GE(boxes.size(), 5u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  EXPECT_EQ(boxes[2], "moof");
  EXPECT_EQ(boxes.back(), "mfra");
  // The first frame, then a fragment every quarter second; each skipped frame may stretch one
  // fragment by a frame's time and so cost at most one of them.
  const auto fragments = std::count(boxes.begin(), boxes.end(), "moof");
  EXPECT_LE(fragments, 13);
  EXPECT_GE(fragments, std::max(2, 13 - skipped)) << skipped << " frames skipped";
  EXPECT_NEAR(leading_movie_seconds(out), 3.0, 0.05);
}

// Guards both conversions: frames of the encoder's size (an odd side's last pixel left off) and
// frames of another size (scaled onto it) reach the file with the same BT.709 colour.
TEST_F(VideoEncoderTest, FramesOfEverySizeKeepTheirColour) {
  struct Case {
    int encoder_width, encoder_height, frame_width, frame_height, file_width, file_height;
  } cases[] = {{321, 241, 321, 241, 320, 240}, {320, 240, 640, 480, 320, 240}, {640, 360, 320, 240, 640, 360}};
  for (const auto& c : cases) {
    const auto out = path("sizes.mp4");
    VideoEncoder* encoder =
        video_encoder_create_with_bitrate(out.c_str(), c.encoder_width, c.encoder_height, 30, 2'000'000, nullptr);
    ASSERT_NE(encoder, nullptr);
    const auto green = solid_bgra(c.frame_width, c.frame_height, 0, 200, 0);
    FwSampleBuffer* sample = sck_sample_buffer_create_bgra(c.frame_width, c.frame_height, green.data(), c.frame_width * 4);
    ASSERT_NE(sample, nullptr);
    for (int i = 0, written = 0; written < 10 && i < 1000; ++i) {
      const int rc = video_encoder_append_video_sample(encoder, sample, frame_ms(written, 30));
      ASSERT_NE(rc, 0) << c.frame_width;
      if (rc == 1) ++written;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sck_release_sample_buffer(sample);
    ASSERT_EQ(video_encoder_finish(encoder), 1);
    video_encoder_destroy(encoder);
    const auto probed = probe(out);
    const auto* video = stream_of(probed, "video");
    ASSERT_NE(video, nullptr) << c.frame_width;
    EXPECT_EQ((*video)["width"], c.file_width);
    EXPECT_EQ((*video)["height"], c.file_height);
    EXPECT_EQ((*video)["nb_read_frames"], "10");
    const auto colour = first_frame_colour(out);
    EXPECT_NEAR(colour.y, 138.8, 2.5) << c.frame_width << "x" << c.frame_height;
    EXPECT_NEAR(colour.u, 60.3, 2.5) << c.frame_width << "x" << c.frame_height;
    EXPECT_NEAR(colour.v, 48.2, 2.5) << c.frame_width << "x" << c.frame_height;
    std::filesystem::remove(out);
  }
}

// Guards the colour-name rule reaching the bitstream.
TEST_F(VideoEncoderTest, DisplayP3NameSelectsSmpte432Primaries) {
  struct Case {
    const char* name;
    const char* primaries;
  };
  for (const auto& c : {Case{" DISPLAY_P3 ", "smpte432"}, Case{nullptr, "bt709"}, Case{"p3-ish", "bt709"}}) {
    const auto out = path("p3.mp4");
    VideoEncoder* encoder = video_encoder_create_with_bitrate(out.c_str(), 320, 240, 30, 2'000'000, c.name);
    ASSERT_NE(encoder, nullptr);
    const auto frame = solid_bgra(320, 240, 30, 60, 200);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, frame.data(), 320, 240, frame_ms(i, 30)), 1);
    ASSERT_EQ(video_encoder_finish(encoder), 1);
    video_encoder_destroy(encoder);
    const auto probed = probe(out);
    const auto* video = stream_of(probed, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((*video)["color_primaries"], c.primaries) << (c.name ? c.name : "(null)");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*video)["color_space"], "bt709");
  }
}

// Guards the export form: plain MP4 with the index in front, and an AAC track near 256 kbit/s.
TEST_F(VideoEncoderTest, ExportWriterPutsIndexFirstAndCarriesAac) {
  const auto out = path("export.mp4");
  VideoEncoder* encoder = video_encoder_create_with_bitrate(out.c_str(), 640, 360, 30, 4'000'000, "srgb");
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(video_encoder_add_audio_track(encoder, 48000, 2), 1);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  const auto frame = solid_bgra(640, 360, 200, 100, 50);
  constexpr int kChunk = 1600;  // frames per chunk: 1/30 s at 48 kHz
  for (int i = 0; i < 90; ++i) {
    ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, frame.data(), 640, 360, frame_ms(i, 30)), 1);
    std::vector<float> chunk(kChunk * 2);
    for (int s = 0; s < kChunk; ++s) {
      const float tone = 0.4f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i * kChunk + s) / 48000.0f);
      chunk[s * 2] = tone + noise(random);
      chunk[s * 2 + 1] = tone + noise(random);
    }
    ASSERT_EQ(video_encoder_add_audio_samples(encoder, chunk.data(), kChunk * 2, frame_ms(i, 30)), 1);
  }
  ASSERT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);

  const auto probed = probe(out);
  const auto* audio = stream_of(probed, "audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ((*audio)["codec_name"], "aac");
  EXPECT_EQ((*audio)["channels"], 2);
  EXPECT_EQ((*audio)["sample_rate"], "48000");
  EXPECT_NEAR(number((*audio)["bit_rate"]), 256000, 30000);
  EXPECT_NEAR(number((*audio)["duration"]), 3.0, 0.1);
  const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ((*video)["nb_read_frames"], "90");
  const auto boxes = top_level_boxes(out);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat) << "index in front";
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
}

// A frame-size-rate writer switched to the offline form writes a plain file with its index in front,
// and the switch is refused once writing has started.
TEST_F(VideoEncoderTest, OfflineFormOfTheDefaultRateWriter) {
  const auto out = path("render.mp4");
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 320, 240, 30, nullptr);
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(video_encoder_use_offline_form(encoder), 1);
  EXPECT_EQ(encoder->settings.bitrate, 12'000'000) << "the default rate is kept";
  const auto frame = solid_bgra(320, 240, 200, 10, 10);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, frame.data(), 320, 240, frame_ms(i, 30)), 1);
  EXPECT_EQ(video_encoder_use_offline_form(encoder), 0) << "writing has started";
  ASSERT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  EXPECT_EQ(video_encoder_use_offline_form(nullptr), 0);

  const auto probed = probe(out);
  const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ((*video)["nb_read_frames"], "30");
  const auto boxes = top_level_boxes(out);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  EXPECT_LT(moov, mdat) << "index in front";
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "not fragmented";
}

// A full device fails the writer with the system's cause, which the owner can read back; appends
// and the finish then fail instead of reporting success.
TEST_F(VideoEncoderTest, AFullDiskFailsTheWriterWithItsCause) {
  VideoEncoder* encoder = video_encoder_create("/dev/full", 320, 240, 30, nullptr);
  ASSERT_NE(encoder, nullptr);
  char text[256] = "untouched";
  EXPECT_EQ(video_encoder_copy_error(encoder, text, sizeof text), 0);
  EXPECT_STREQ(text, "untouched");
  ::testing::internal::CaptureStderr();
  std::mt19937 random(7);
  std::vector<uint8_t> noise(320 * 240 * 4);
  int refused = 0;
  for (int i = 0; i < 120 && refused == 0; ++i) {
    for (auto& byte : noise) byte = static_cast<uint8_t>(random());
    if (video_encoder_add_frame_with_timestamp(encoder, noise.data(), 320, 240, frame_ms(i, 30)) != 1) ++refused;
  }
  EXPECT_EQ(video_encoder_finish(encoder), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(video_encoder_copy_error(encoder, text, sizeof text), 1);
  EXPECT_THAT(std::string(text), HasSubstr("No space left on device"));
  char small[8];
  ASSERT_EQ(video_encoder_copy_error(encoder, small, sizeof small), 1);
  EXPECT_EQ(std::string(small).size(), 7u) << "cut to the buffer";
  video_encoder_destroy(encoder);
  EXPECT_EQ(video_encoder_copy_error(nullptr, text, sizeof text), 0);
}

// Guards the calling-order rules and the refusals of bad input.
TEST_F(VideoEncoderTest, CallingOrderAndRefusals) {
  EXPECT_EQ(video_encoder_finish(nullptr), 0);
  video_encoder_destroy(nullptr);

  const auto out = path("order.mp4");
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 320, 240, 30, nullptr);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(video_encoder_add_audio_samples(encoder, nullptr, 0, 0), 0) << "no audio track yet";
  ASSERT_EQ(video_encoder_add_audio_track(encoder, 48000, 2), 1);
  EXPECT_EQ(video_encoder_add_audio_samples(encoder, nullptr, 0, 0), 1) << "nothing to append";
  EXPECT_EQ(video_encoder_set_container(encoder, VIDEO_ENCODER_CONTAINER_FASTSTART), 1)
      << "a zero count does not start the writer";

  const auto frame = solid_bgra(320, 240, 10, 20, 30);
  const auto wrong = solid_bgra(321, 240, 10, 20, 30);
  EXPECT_EQ(video_encoder_add_frame_with_timestamp(encoder, wrong.data(), 321, 240, 0), 0);
  EXPECT_EQ(video_encoder_add_frame_with_timestamp(encoder, nullptr, 320, 240, 0), 0);
  ASSERT_EQ(video_encoder_add_frame_with_timestamp(encoder, frame.data(), 320, 240, 0), 1);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(video_encoder_add_audio_track(encoder, 48000, 2), 0);
  EXPECT_EQ(video_encoder_set_container(encoder, VIDEO_ENCODER_CONTAINER_FRAGMENTED), 0);
  std::vector<float> odd(1023, 0.1f);
  EXPECT_EQ(video_encoder_add_audio_samples(encoder, odd.data(), 1023, 0), 1);
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[VideoEncoder] add_audio_track: writer already started"));
  EXPECT_THAT(log, HasSubstr("[VideoEncoder] add_audio_samples: sample count not divisible by channels (1023 vs 2)"));

  ASSERT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  const auto probed = probe(out);
  const auto* audio = stream_of(probed, "audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ((*audio)["nb_read_frames"], "1") << "511 whole frames make one short AAC frame";
  EXPECT_EQ(top_level_boxes(out)[1], "moov");
}

// Guards that a handle that received nothing still gives a finished, readable file.
TEST_F(VideoEncoderTest, FinishWithoutFramesFinalisesTheFile) {
  const auto out = path("empty.mp4");
  VideoEncoder* encoder = video_encoder_create(out.c_str(), 320, 240, 30, nullptr);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  const auto boxes = top_level_boxes(out);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
}

// Guards the non-blocking sample path: a full queue answers -1 and only accepted samples are written.
TEST_F(VideoEncoderTest, BusySampleQueueAnswersNotReady) {
  const auto out = path("samples.mp4");
  VideoEncoder* encoder = video_encoder_create_with_bitrate(out.c_str(), 1920, 1080, 30, 20'000'000, nullptr);
  ASSERT_NE(encoder, nullptr);
  const auto pixels = solid_bgra(1920, 1080, 90, 90, 90);
  FwSampleBuffer* sample = sck_sample_buffer_create_bgra(1920, 1080, pixels.data(), 1920 * 4);
  ASSERT_NE(sample, nullptr);
  int accepted = 0, busy = 0;
  for (int i = 0; i < 40; ++i) {
    const int rc = video_encoder_append_video_sample(encoder, sample, frame_ms(i, 30));
    ASSERT_NE(rc, 0);
    (rc == 1 ? accepted : busy) += 1;
  }
  sck_release_sample_buffer(sample);
  EXPECT_GT(busy, 0);
  ASSERT_EQ(video_encoder_finish(encoder), 1);
  video_encoder_destroy(encoder);
  const auto probed = probe(out);
    const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ((*video)["nb_read_frames"], std::to_string(accepted));
}

// The real-time queue rides out a busy machine at 1080p, yet never holds more than about 96 MiB of
// large frames; offline writers keep the short queue (their callers wait for a slot).
TEST(VideoEncoderQueue, RealtimeDepthFollowsTheFrameSize) {
  struct Case {
    int width, height;
    bool realtime;
    std::size_t slots;
  } cases[] = {{1920, 1080, true, 12}, {3840, 2160, true, 4}, {640, 360, true, 16}, {1920, 1080, false, 4}};
  for (const auto& c : cases) {
    EncoderSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.realtime = c.realtime;
    EXPECT_EQ(::VideoEncoder::video_slots_for(settings), c.slots) << c.width << "x" << c.height;
  }
}

// A real-time writer behind the screen skips the frames too late while newer ones wait, never the
// newest frame and never audio; one that keeps up, or is fed ahead of time, skips nothing.
TEST(VideoEncoderQueue, LateRealtimeFramesGiveWayToNewerOnes) {
  using fw::native::EncoderJob;
  const auto now = std::chrono::steady_clock::now();
  const auto job = [&](EncoderJob::Kind kind, int late_ms, int64_t at) {
    EncoderJob j;
    j.kind = kind;
    j.timestamp_ms = at;
    j.due = now - std::chrono::milliseconds(late_ms);
    return j;
  };
  constexpr auto video = EncoderJob::Kind::video;
  constexpr auto audio = EncoderJob::Kind::audio;
  const auto limit = std::chrono::milliseconds(300);

  std::deque<EncoderJob> behind;
  for (int i = 0; i < 6; ++i) behind.push_back(job(video, 900 - 150 * i, i * 33));
  EXPECT_EQ(fw::native::drop_stale_video(behind, now, limit), 4u);
  ASSERT_EQ(behind.size(), 2u);
  EXPECT_EQ(behind.front().timestamp_ms, 4 * 33);

  std::deque<EncoderJob> only{job(video, 2000, 0)};
  EXPECT_EQ(fw::native::drop_stale_video(only, now, limit), 0u);

  std::deque<EncoderJob> audio_first{job(audio, 2000, 0), job(video, 2000, 0), job(video, 0, 33)};
  EXPECT_EQ(fw::native::drop_stale_video(audio_first, now, limit), 0u);

  std::deque<EncoderJob> keeping_up{job(video, 100, 0), job(video, 60, 33), job(video, 20, 66)};
  EXPECT_EQ(fw::native::drop_stale_video(keeping_up, now, limit), 0u);

  std::deque<EncoderJob> ahead{job(video, -500, 0), job(video, -533, 33)};
  EXPECT_EQ(fw::native::drop_stale_video(ahead, now, limit), 0u);
}

// Guards crash safety of recordings: a writer killed before finish leaves a file that still plays
// its completed fragments.
TEST_F(VideoEncoderTest, TakeCutShortStillPlays) {
  const auto out = path("crashed.mp4");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VideoEncoder* encoder = video_encoder_create(out.c_str(), 320, 240, 30, nullptr);
    if (!encoder) ::_exit(2);
    for (int i = 0; i < 150; ++i) {
      const auto frame = solid_bgra(320, 240, static_cast<uint8_t>(i), 100, 50);
      if (video_encoder_add_frame_with_timestamp(encoder, frame.data(), 320, 240, frame_ms(i, 30)) != 1) ::_exit(3);
    }
    // Dies once three fragments are on disk (bounded wait), mid-take.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      const auto boxes = top_level_boxes(out);
      if (std::count(boxes.begin(), boxes.end(), "moof") >= 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  const auto probed = probe(out);
    const auto* video = stream_of(probed, "video");
  ASSERT_NE(video, nullptr);
  const int frames = std::stoi((*video)["nb_read_frames"].get<std::string>());
  EXPECT_GE(frames, 3);
  EXPECT_LE(frames, 150);
  const auto boxes = top_level_boxes(out);
  EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 3);
  EXPECT_NE(boxes.back(), "mfra");
}

}  // namespace
}  // namespace fw::native
