// av_mux_audio_into_video on small fixtures made here with the ffmpeg command line, read back with
// libavformat: passthrough video, the cut and skip rules, the mix, and the failure texts.
#include "av_audio_mux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_mux/mux_source.h"

extern "C" {
#include <libavutil/display.h>
}

namespace fw::native::audio_mux {
namespace {

namespace fs = std::filesystem;

// Builds media fixtures on demand, runs the mux on them and judges the result by reading it back.
// The fixture helpers share one folder named after the process id, emptied on first use and
// removed after the last test; each makes its file once and then just returns the path. Tests pass
// such paths to mux(), which wraps the C call, and read_back() turns an output into packets and
// decoded samples to compare. Fixtures are shared between tests, so outputs must go to other names
// in the folder.
fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("fw-audio-mux-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Removes the fixtures when the test program ends.
struct FixtureFolder : ::testing::Environment {
  // Uses the error_code overload, so a failed removal does not throw out of the teardown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// to run the registration before main starts.
[[maybe_unused]] auto* const fixture_folder = ::testing::AddGlobalTestEnvironment(new FixtureFolder);

// The cache key is the name alone: asking for the same name with other arguments returns the first
// file. A failed ffmpeg run is recorded as a test failure, but the path is still returned. The
// arguments reach the shell unquoted; only the path is quoted.
std::string made(const std::string& name, const std::string& ffmpeg_args) {
  const std::string path = (folder() / name).string();
  if (!fs::exists(path)) {
    const std::string command = "ffmpeg -v error -y " + ffmpeg_args + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  return path;
}

// A copy of `from` whose video stream carries a display matrix of 90°.
void copy_turned(const std::string& from, const std::string& to) {
  // A failed ASSERT leaves only this function; the caller goes on with whatever file exists.
  InputPtr in = open_media(from);
  ASSERT_TRUE(in);
  AVFormatContext* raw = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "mp4", to.c_str()), 0);
  AVStream* st = avformat_new_stream(raw, nullptr);
  avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar);
  // A zero tag lets the mp4 muxer pick its own tag for the codec.
  st->codecpar->codec_tag = 0;
  // Only a hint: avformat_write_header may choose another time base, which is why each packet is
  // rescaled below.
  st->time_base = in->streams[0]->time_base;
  // The matrix has to be on the stream before the header is written, because the muxer takes it
  // from the stream's side data.
  auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  av_display_rotation_set(matrix, 90);
  ASSERT_GE(avio_open(&raw->pb, to.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(raw, nullptr), 0);
  PacketPtr packet(av_packet_alloc());
  while (av_read_frame(in.get(), packet.get()) >= 0) {
    av_packet_rescale_ts(packet.get(), in->streams[0]->time_base, st->time_base);
    packet->stream_index = 0;
    // Takes over the packet's reference and leaves the packet blank, so the loop needs no unref.
    av_interleaved_write_frame(raw, packet.get());
  }
  // Completes the mp4 index, so it must run while the output is still open.
  av_write_trailer(raw);
  avio_closep(&raw->pb);
  avformat_free_context(raw);
}

// 2 s of 160×120 H.264 at 30 fps, turned by a display matrix of 90°.
std::string video() {
  const std::string path = (folder() / "video.mp4").string();
  // The plain file is made only when the turned one is missing, as made() is evaluated inside this
  // branch.
  if (!fs::exists(path))
    copy_turned(made("plain.mp4", "-f lavfi -i testsrc=size=160x120:rate=30 -t 2 -c:v libx264 -pix_fmt yuv420p"), path);
  return path;
}
// A sine of `seconds` at 44.1 kHz stereo.
std::string tone(double seconds) {
  // The name holds tenths of a second, cut down: 1 gives tone10.wav and 3 gives tone30.wav.
  // Lengths such as 0.2 and 0.25 would share tone2.wav and so the first one's content.
  return made("tone" + std::to_string(static_cast<int>(seconds * 10)) + ".wav",
              "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) + " -ac 2");
}

struct Packet {
  std::int64_t pts, dts;
  std::vector<std::uint8_t> data;
  bool operator==(const Packet&) const = default;
};

struct ReadBack {
  int video_streams = 0, audio_streams = 0;
  std::string audio_codec;
  int audio_rate = 0, audio_channels = 0;
  std::vector<Packet> video;  // in their stream's time base
  AVRational video_time_base{0, 1};
  double rotation = 0;
  std::vector<float> left;  // decoded audio, first channel, 48 kHz, from time 0
};

// A file that cannot be opened fails the test and yields an empty result. With several audio
// streams the last one is decoded, so check audio_streams before trusting the samples.
ReadBack read_back(const std::string& path) {
  ReadBack r;
  InputPtr input = open_media(path);
  EXPECT_TRUE(input) << path;
  if (!input) return r;
  int audio = -1;
  CodecPtr decoder;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* st = input->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++r.video_streams;
      r.video_time_base = st->time_base;
      if (const auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)))
        r.rotation = av_display_rotation_get(m);
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++r.audio_streams;
      audio = static_cast<int>(i);
      r.audio_codec = avcodec_get_name(st->codecpar->codec_id);
      r.audio_rate = st->codecpar->sample_rate;
      r.audio_channels = st->codecpar->ch_layout.nb_channels;
      const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
      decoder.reset(avcodec_alloc_context3(codec));
      avcodec_parameters_to_context(decoder.get(), st->codecpar);
      avcodec_open2(decoder.get(), codec, nullptr);
    }
  }
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  // Takes frames until the decoder wants more input, has ended or fails; all three just end the
  // loop.
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      const auto* plane = reinterpret_cast<const float*>(frame->extended_data[0]);  // fltp
      const std::int64_t at = av_rescale_q(frame->best_effort_timestamp, input->streams[audio]->time_base, {1, 48000});
      // Fills a gap before the frame with zeros, so that index / 48000 stays the time in seconds:
      // a first frame at 1 s puts 48000 zeros in front. A frame that starts at or before the
      // current end is simply appended.
      if (at >= 0 && static_cast<std::size_t>(at) > r.left.size()) r.left.resize(static_cast<std::size_t>(at));
      r.left.insert(r.left.end(), plane, plane + frame->nb_samples);
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* st = input->streams[packet->stream_index];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Copies the payload, since the packet's buffer is released at the end of the pass.
      r.video.push_back({packet->pts, packet->dts, {packet->data, packet->data + packet->size}});
    } else if (packet->stream_index == audio) {
      avcodec_send_packet(decoder.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  if (decoder) {
    // A null packet makes the decoder give out the frames it still holds; without it the tail
    // would be missing from the measured length.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
  }
  return r;
}

// Root mean square of the decoded first channel between two times in seconds.
double rms(const ReadBack& r, double from, double to) {
  // 0.1 to 0.4 s covers samples 4800 up to 19200. A range beyond the decoded audio is cut to it,
  // and an empty one gives 0.
  const auto a = static_cast<std::size_t>(from * 48000), b = static_cast<std::size_t>(to * 48000);
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = a; i < b && i < r.left.size(); ++i, ++n) sum += double(r.left[i]) * r.left[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

struct Call {
  int status;
  std::string error;
};

// The inputs hold plain char pointers, so the strings behind them must outlive this call.
Call mux(const std::string& video_path, const std::vector<MuxAudioInput>& inputs, const std::string& out) {
  char error[512] = {};
  const int status = av_mux_audio_into_video(video_path.c_str(), inputs.data(), static_cast<int32_t>(inputs.size()),
                                             out.c_str(), error, sizeof error);
  return {status, error};
}

std::string out(const std::string& name) { return (folder() / name).string(); }

TEST(AvMuxAudio, NoInputsCopiesTheVideoUnchanged) {
  // Puts a file at the output path first, so the mux has to replace it. The temporary stream
  // closes at the end of this statement, before the mux runs.
  std::ofstream(out("copy.mp4")) << "an earlier output";
  const Call call = mux(video(), {}, out("copy.mp4"));
  ASSERT_EQ(call.status, 0) << call.error;
  const ReadBack source = read_back(video()), copy = read_back(out("copy.mp4"));
  EXPECT_EQ(copy.video_streams, 1);
  EXPECT_EQ(copy.audio_streams, 0);
  EXPECT_EQ(copy.rotation, source.rotation);
  // Without this, the comparison above would also pass if both rotations were lost.
  EXPECT_NE(source.rotation, 0.0);
  // 2 s at 30 fps.
  ASSERT_EQ(copy.video.size(), 60u);
  ASSERT_EQ(copy.video.size(), source.video.size());
  for (std::size_t i = 0; i < copy.video.size(); ++i) {
    // Equal bytes show that the packets were copied, not encoded again. Times are compared in
    // 1/90000 s because the two files may use different time bases.
    EXPECT_EQ(copy.video[i].data, source.video[i].data) << i;
    EXPECT_EQ(av_rescale_q(copy.video[i].pts, copy.video_time_base, {1, 90000}),
              av_rescale_q(source.video[i].pts, source.video_time_base, {1, 90000}))
        << i;
  }
}

// The cut and skip rules: what each source adds to the one AAC track.
TEST(AvMuxAudio, CutsPlacesAndMixesTheSources) {
  const std::string silent = made("silent.mp4", "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264");
  // Named strings, because the cases below keep pointers into them.
  const std::string one_second = tone(1), three_seconds = tone(3);
  const char* t1 = one_second.c_str();
  const char* t3 = three_seconds.c_str();
  // Each input gives path, place in the output, offset into the file, length and gain, times in
  // seconds. A 1 s tone from 0.25 has 0.75 s left although 5 are asked for; a 3 s tone placed at
  // 1.5 stops at the video's end, 2.0. Where nothing is left to play, no audio track is expected
  // at all.
  const struct {
    const char* name;
    std::vector<MuxAudioInput> inputs;
    int audio_streams;
    double audio_end;  // seconds of decoded audio, ±0.05
  } cases[] = {
      {"longer than the rest of its file", {{t1, 0, 0.25, 5, 1}}, 1, 0.75},
      {"placed late, cut at the video's end", {{t3, 1.5, 0, 3, 1}}, 1, 2.0},
      {"starts at the end of its file", {{t1, 0, 1.0, 1, 1}}, 0, 0},
      {"starts at the end of the video", {{t1, 2.0, 0, 1, 1}}, 0, 0},
      {"a video without audio", {{silent.c_str(), 0, 0, 1, 1}}, 0, 0},
      {"two overlapping", {{t1, 0, 0, 1, 1}, {t1, 0.5, 0, 1, 0.5}}, 1, 1.5},
  };
  // Each case overwrites mixed.mp4, and the level checks after the loop read what the last one
  // left. The overlapping pair must therefore stay last.
  for (const auto& c : cases) {
    const Call call = mux(video(), c.inputs, out("mixed.mp4"));
    ASSERT_EQ(call.status, 0) << c.name << ": " << call.error;
    const ReadBack r = read_back(out("mixed.mp4"));
    EXPECT_EQ(r.video_streams, 1) << c.name;
    EXPECT_EQ(r.audio_streams, c.audio_streams) << c.name;
    if (c.audio_streams == 0) continue;
    EXPECT_EQ(r.audio_codec, "aac") << c.name;
    EXPECT_EQ(r.audio_rate, 48000) << c.name;
    EXPECT_EQ(r.audio_channels, 2) << c.name;
    EXPECT_NEAR(static_cast<double>(r.left.size()) / 48000, c.audio_end, 0.05) << c.name;
  }
  // Levels of the last case: alone, both (in phase: 0.5 s is a whole number of periods), the quieter one.
  const ReadBack r = read_back(out("mixed.mp4"));
  // The first tone plays from 0 to 1 s and the second, at half gain, from 0.5 to 1.5 s. The
  // windows stay 0.1 s away from those edges. In phase the levels add up to 1 + 0.5 = 1.5, and 0.5
  // remains once the first has ended.
  const double one = rms(r, 0.1, 0.4), both = rms(r, 0.6, 0.9), half = rms(r, 1.1, 1.4);
  EXPECT_GT(one, 0.05);
  EXPECT_NEAR(both / one, 1.5, 0.1);
  EXPECT_NEAR(half / one, 0.5, 0.05);
  // Silence before a late source.
  ASSERT_EQ(mux(video(), {{t1, 1.0, 0, 1, 1}}, out("late.mp4")).status, 0);
  const ReadBack late = read_back(out("late.mp4"));
  // A small limit instead of zero, since AAC is lossy.
  EXPECT_LT(rms(late, 0.05, 0.9), 0.01);
  EXPECT_GT(rms(late, 1.1, 1.9), 0.05);
}

TEST(AvMuxAudio, NamesWhatFailed) {
  const std::string text = (folder() / "notes.txt").string();
  const std::string one_second = tone(1);
  std::ofstream(text) << "not audio at all\n";
  // The texts are compared whole, so rewording a message breaks its row. In the fourth row the
  // first source is good, which shows that the error names the one that failed.
  const struct {
    std::string video;
    std::vector<MuxAudioInput> inputs;
    std::string output;
    std::string error;
  } cases[] = {
      {text, {}, out("x.mp4"), "video has no video track"},
      {tone(1), {}, out("x.mp4"), "video has no video track"},
      {out("missing.mp4"), {}, out("x.mp4"), "video has no video track"},
      {video(), {{one_second.c_str(), 0, 0, 1, 1}, {text.c_str(), 0, 0, 1, 1}}, out("x.mp4"),
       "unsupported audio source (AVFoundation cannot demux/decode): " + text},
      {video(), {}, (folder() / "no-folder" / "x.mp4").string(), "writer create failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    const Call call = mux(c.video, c.inputs, c.output);
    EXPECT_EQ(call.status, 1) << c.error;
    EXPECT_EQ(call.error, c.error);
  }
}

TEST(AvMuxAudio, ErrorBufferIsCutAndTerminated) {
  // Filled with x and no terminator: of five bytes, four hold text and the last must become the
  // terminator.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(av_mux_audio_into_video(nullptr, nullptr, 0, nullptr, small, sizeof small), 1);
  EXPECT_EQ(std::string(small), "vide");
  char untouched[2] = {'x', 'y'};
  // With size 0 not even a terminator may be written; the call still reports failure through its
  // status.
  EXPECT_EQ(av_mux_audio_into_video("/none", nullptr, 0, "/none-out", untouched, 0), 1);
  EXPECT_EQ(untouched[0], 'x');
  // A null buffer must be accepted even when the size is not zero.
  EXPECT_EQ(av_mux_audio_into_video("/none", nullptr, 0, "/none-out", nullptr, 64), 1);
  // Inputs cross the C interface as a plain array, so both sides must agree on the size of one
  // element.
  EXPECT_EQ(sizeof(MuxAudioInput), 40u);
}

}  // namespace
}  // namespace fw::native::audio_mux
