// The exported tracker on real clips: YUV4MPEG files written here, decoded by FFmpeg, with the
// rectangle's true corners known for every frame.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "av_handles/display_matrix.h"
#include "framewell_media_mask_tracker.h"
#include "media_mask_tracker/ffmpeg_frames.h"
#include "media_mask_tracker/vision_parts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace {

using Json = nlohmann::json;

// Sixty pictures at 30 fps make two seconds. Sampled in steps of 6, the run has keyframes at 0, 6,
// ..., 54 plus one at the last frame, 59, which is where the count of 11 in the tests below comes
// from.
constexpr int kWidth = 320, kHeight = 180, kFrames = 60;

// Pixel units, with the right and bottom edges exclusive: {20, 30, 120, 80} covers columns 20 to
// 139 and rows 30 to 109. The painting, the expected corners and `inside` all rely on this
// reading.
struct Rect {
  int x, y, w, h;
};

// One frame's picture: the luma plane drawn by `paint`, neutral chroma.
using Painter = std::function<void(int frame, std::vector<unsigned char>& luma)>;

// The file is complete when the constructor returns and is deleted by the destructor, so a test
// has to keep the Clip alive for as long as it tracks the path.
struct Clip {
  std::string path;
  explicit Clip(const Painter& paint, int frames = kFrames, int width = kWidth, int height = kHeight) {
    char name[] = "/tmp/mask-clip-XXXXXX";
    // mkstemp both picks the name and creates the file. Its descriptor is closed because the
    // stream below opens the same file by name.
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << width << " H" << height << " F30:1 Ip A1:1 C420jpeg\n";
    // Each of the two chroma planes has a quarter of the luma's samples, so together they take
    // width * height / 2 bytes: 57600 luma and 28800 chroma at 320x180. The luma buffer is reused
    // from frame to frame, so a painter must fill the background itself or the previous picture
    // shows through.
    std::vector<unsigned char> luma(std::size_t(width) * height), chroma(std::size_t(width) * height / 2, 128);
    for (int f = 0; f < frames; ++f) {
      paint(f, luma);
      out << "FRAME\n";
      out.write(reinterpret_cast<const char*>(luma.data()), std::streamsize(luma.size()));
      out.write(reinterpret_cast<const char*>(chroma.data()), std::streamsize(chroma.size()));
    }
  }
  ~Clip() { std::remove(path.c_str()); }
};


// An MP4 of `frames` pictures at 30 fps painted in display orientation by `paint` (display size
// `width` x `height`), encoded by `codec`; with `clockwise` the stored pictures are turned a quarter
// counter-clockwise and a display matrix asks for a clockwise quarter turn; with `index_first` the
// sample index is moved before the pictures, as a streamed file has it.
bool write_mp4(const std::string& path, const char* codec_name, bool clockwise, int width, int height, int frames,
               const Painter& paint, bool index_first = false) {
  // The encoder works on stored dimensions while `paint` works on shown ones. A 320x180 picture
  // with `clockwise` is therefore encoded as 180x320.
  const int coded_w = clockwise ? height : width, coded_h = clockwise ? width : height;
  // This level is process-wide and stays in force after the function returns. A test that needs
  // its own level has to set it after writing its files.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  // A failure here leaves nothing to release, so returning at once is fine. Later failures clear
  // `ok` instead and run down to the shared cleanup at the end.
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = codec && stream && ctx;
  if (ok) {
    ctx->width = coded_w;
    ctx->height = coded_h;
    // With a time base of 1/30 the presentation time of a picture is simply its frame number.
    ctx->time_base = {1, 30};
    ctx->framerate = {30, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 30;
    // B-frames make the encoder hand out packets in decoding order, which differs from display
    // order. A reader that numbered pictures by packet would put the rectangle's poses on the
    // wrong frames.
    ctx->max_b_frames = 2;
    ctx->thread_count = 1;
    // MP4 keeps the codec's parameter sets in its own header and not in front of the pictures. The
    // flag has to be set before the encoder is opened, because opening is when that data is
    // produced.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (std::string(codec_name) == "libx264") {
      av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
      av_opt_set(ctx->priv_data, "crf", "16", 0);
    } else {
      // The other codec runs at a constant quantiser of 3, given in FFmpeg's lambda units. That
      // keeps the rectangle's edges sharp without the private options used for libx264.
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * 3;
    }
    // The parameters are copied after opening, so that the stream also receives the header data
    // the encoder has just made.
    ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, ctx) >= 0;
  }
  // The matrix is nine 32-bit integers and belongs to the stream, which frees it. It must be
  // attached before the header is written, since that is where MP4 stores it. A positive angle
  // means clockwise here.
  if (ok && clockwise) {
    auto* matrix = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
    ok = matrix != nullptr;
    if (ok) av_display_rotation_set(matrix, 90);
  }
  // This is a request to the muxer, which may pick a finer time base while writing the header.
  // That is why `drain` rescales the packet times and does not assume 1/30.
  if (ok) stream->time_base = {1, 30};
  AVDictionary* options = nullptr;
  if (index_first) av_dict_set(&options, "movflags", "+faststart", 0);
  // The chain stops at the first failure, so the header is written only to a file that was opened,
  // and `pb` stays null if the opening was never reached. The dictionary is freed afterwards in
  // either case, because the muxer leaves unused options in it.
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, &options) >= 0;
  av_dict_free(&options);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<unsigned char> shown(std::size_t(width) * height);
  // Takes whatever packets are ready and stops when the encoder wants more input or has ended. It
  // can find nothing after the first pictures and several packets after a later one, so it runs
  // after each send and once more after the flush.
  const auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Writing takes over the packet's data and leaves the packet blank, so the same object can
      // receive the next one.
      if (av_interleaved_write_frame(format, packet) < 0) ok = false;
    }
  };
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = coded_w;
    frame->height = coded_h;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  for (int f = 0; ok && f < frames; ++f) {
    // The encoder may still hold a reference to the last picture's buffer while it waits to code
    // B-frames. Without this call, painting the next picture could change one that has not been
    // encoded yet.
    ok = av_frame_make_writable(frame) >= 0;
    paint(f, shown);
    // Rows are addressed through `linesize`, which can be larger than the width because of
    // padding. For a clockwise 320x180 clip, stored (0, 0) takes its value from shown column 319,
    // row 0: turning the stored picture clockwise carries its top-left corner to the top right.
    for (int y = 0; y < coded_h; ++y)
      for (int x = 0; x < coded_w; ++x)
        // Turned clockwise, stored (x, y) shows at (coded_h - 1 - y, x).
        frame->data[0][y * frame->linesize[0] + x] = clockwise ? shown[x * width + (coded_h - 1 - y)] : shown[y * width + x];
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < coded_h / 2; ++y) std::fill_n(frame->data[plane] + y * frame->linesize[plane], coded_w / 2, 128);
    frame->pts = f;
    ok = ok && avcodec_send_frame(ctx, frame) >= 0;
    drain();
  }
  // A null frame tells the encoder that no more input follows, and the drain then collects the
  // pictures it was holding back. Without it the clip would lack its last frames.
  if (ctx) {
    avcodec_send_frame(ctx, nullptr);
    drain();
  }
  // The trailer writes the sample index, and with faststart it also moves that index in front of
  // the pictures. It needs a header written earlier, hence the test of `ok`.
  if (ok) ok = av_write_trailer(format) >= 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  // The output must be closed while the context that holds its pointer still exists.
  if (format->pb) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

// Clips to a kWidth x kHeight picture, so the buffer must have that size. `shade` receives
// positions relative to the rectangle even when part of it is cut off: with r.x at -5 the first
// visible column is shaded as column 5, so the pattern travels with the rectangle.
void paint_rect(std::vector<unsigned char>& luma, const Rect& r, const std::function<unsigned char(int, int)>& shade) {
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, kHeight); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, kWidth); ++x) luma[y * kWidth + x] = shade(x - r.x, y - r.y);
}

// A screen-like rectangle: a checker of two greys with a lighter frame, over a dark background.
void screen_showing(std::vector<unsigned char>& luma, const Rect& r, bool other_picture) {
  std::fill(luma.begin(), luma.end(), 24);
  // The checker has 10-pixel cells: local (15, 25) gives 1 + 2 = 3, odd, so 200, while (25, 25)
  // gives 4, so 70. The light border is drawn along the left and top sides. `other_picture`
  // replaces all of it with one flat grey, which leaves the outline but none of the pattern.
  paint_rect(luma, r, [&](int x, int y) -> unsigned char {
    if (other_picture) return 160;
    if (x < 4 || y < 4) return 230;
    return ((x / 10 + y / 10) % 2) ? 200 : 70;
  });
}
void screen(std::vector<unsigned char>& luma, const Rect& r) { screen_showing(luma, r, false); }

// Two pixels right and one down per frame. At frame 59 the rectangle ends at column 258 and row
// 169, so it never leaves the 320x180 picture and its four corners stay visible throughout.
Rect moving(int frame) { return {20 + 2 * frame, 30 + frame, 120, 80}; }

// Corners as fractions of the picture, in the order top-left, top-right, bottom-right,
// bottom-left. For moving(0) the left is 20 / 320 = 0.0625 and the right 140 / 320 = 0.4375. The
// order matters, since the error functions compare corners by index.
Json corners_of(const Rect& r) {
  const double l = double(r.x) / kWidth, t = double(r.y) / kHeight;
  const double rr = double(r.x + r.w) / kWidth, b = double(r.y + r.h) / kHeight;
  return Json::array({{{"x", l}, {"y", t}}, {{"x", rr}, {"y", t}}, {{"x", rr}, {"y", b}}, {{"x", l}, {"y", b}}});
}

// The returned text belongs to the tracker's library and must go back through its own free
// function, so it is copied first. `context` is handed to the cancel callback and has to outlive
// the call.
std::string track_text(const Json& request, fw_mask_tracker_is_cancelled_fn cancel = nullptr, void* context = nullptr) {
  char* text = fw_track_media_mask_json(request.dump().c_str(), cancel, nullptr, context);
  std::string copy = text;
  fw_free_media_mask_tracker_json(text);
  return copy;
}

// `start` is the rectangle's pose at startFrame, and endFrame is inclusive. A caller that changes
// startFrame must pass the pose of that frame, as the range test does with moving(20).
Json request_for(const std::string& path, const Rect& start, int end_frame = kFrames - 1) {
  return {{"mediaPath", path},       {"sourceFps", 30},
          {"startFrame", 0},         {"endFrame", end_frame},
          {"initialPoints", corners_of(start)}, {"sampleEveryFrames", 6}};
}

// Largest corner distance between a keyframe and the true corners of its frame.
double quad_error(const Json& keyframe, const std::function<Json(int)>& truth) {
  // The truth is looked up by the keyframe's own frame number, so a correct pose filed under the
  // wrong frame also counts as an error. Distances are fractions of the picture: the tests' limit
  // of 0.02 is 6.4 pixels across or 3.6 pixels down at 320x180.
  const Json expected = truth(keyframe["sourceFrame"].get<int>());
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const double dx = keyframe["points"][i]["x"].get<double>() - expected[i]["x"].get<double>();
    const double dy = keyframe["points"][i]["y"].get<double>() - expected[i]["y"].get<double>();
    worst = std::max(worst, std::hypot(dx, dy));
  }
  return worst;
}
double corner_error(const Json& keyframe, const std::function<Rect(int)>& truth) {
  return quad_error(keyframe, [&](int frame) { return corners_of(truth(frame)); });
}

// Corners top-left, top-right, bottom-right, bottom-left in pixels, pixel i covering [i, i + 1).
using Quad = std::array<cv::Point2f, 4>;

Json corners_of(const Quad& quad, int width, int height) {
  Json out = Json::array();
  for (const cv::Point2f& p : quad) out.push_back({{"x", double(p.x) / width}, {"y", double(p.y) / height}});
  return out;
}

// The screen's own picture: a checker of two greys inside a lighter frame.
cv::Mat screen_texture(int width, int height) {
  cv::Mat texture(height, width, CV_8U);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      texture.at<unsigned char>(y, x) = (x < 4 || y < 4 || x >= width - 4 || y >= height - 4) ? 230
                                        : ((x / 10 + y / 10) % 2)                               ? 200
                                                                                                : 70;
  return texture;
}

// `texture` seen in perspective with its corners at `quad`, over a dark background.
void paint_quad(std::vector<unsigned char>& luma, int width, int height, const cv::Mat& texture, const Quad& quad) {
  // The matrix borrows the luma buffer without copying it. The warp below writes through it in
  // place because the size and type already match.
  cv::Mat picture(height, width, CV_8U, luma.data());
  picture.setTo(24);
  // Pixel centres sit at half-pixel offsets from the corners' coordinates.
  const cv::Point2f from[4] = {{-0.5f, -0.5f},
                               {texture.cols - 0.5f, -0.5f},
                               {texture.cols - 0.5f, texture.rows - 0.5f},
                               {-0.5f, texture.rows - 0.5f}};
  cv::Point2f to[4];
  // Quad coordinates name pixel edges, while the warp counts from pixel centres. A corner at 140
  // therefore becomes 139.5, and the texture's own corners start at -0.5. Leaving this out would
  // shift the picture against the expected corners when the texture is scaled.
  for (int i = 0; i < 4; ++i) to[i] = quad[i] - cv::Point2f(0.5f, 0.5f);
  // The transparent border leaves pixels outside the quad untouched, which is what keeps the
  // background at 24.
  cv::warpPerspective(texture, picture, cv::getPerspectiveTransform(from, to), picture.size(), cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
}

// No file is decoded here: a bare stream in memory carries the matrix, and the expected values
// cover the path from matrix to quarter turns, to orientation number, to shown size. A missing
// matrix and a zero angle must give the same result.
TEST(MaskTracking, DisplayMatrixGivesTheOrientation) {
  using fw::native::mask_tracker::TrackGeometry;
  struct Case {
    const char* name;
    bool has_matrix;
    double clockwise_degrees;
    int orientation;
    bool sideways;
  };
  const Case cases[] = {{"no matrix", false, 0, 1, false},
                        {"0", true, 0, 1, false},
                        {"90 clockwise", true, 90, 6, true},
                        {"90 counter-clockwise", true, -90, 8, true},
                        {"180", true, 180, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AVFormatContext* format = avformat_alloc_context();
    AVStream* stream = avformat_new_stream(format, nullptr);
    ASSERT_NE(stream, nullptr);
    if (c.has_matrix) {
      auto* matrix = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
      ASSERT_NE(matrix, nullptr);
      av_display_rotation_set(matrix, c.clockwise_degrees);
    }
    TrackGeometry track{640, 360};
    // The turns are stored in `track` before the context is freed, because freeing it also
    // destroys the stream and its matrix.
    fw::native::mask_tracker::set_quarter_turns(track, fw::native::av::upright_quarter_turns(*stream));
    avformat_free_context(format);
    EXPECT_EQ(fw::native::mask_tracker::picture_orientation(track), c.orientation);
    const auto [shown_w, shown_h] = fw::native::mask_tracker::oriented_size(track);
    EXPECT_EQ(shown_w, c.sideways ? 360 : 640);
    EXPECT_EQ(shown_h, c.sideways ? 640 : 360);
    // Decoding stays in the stored orientation.
    EXPECT_EQ(fw::native::mask_tracker::decode_size(track, 320), std::make_pair(320, 180));
  }
}

TEST(MaskTracking, FollowsMovingRectanglesOnRealClips) {
  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&, const Rect&)> draw;
    const char* level;
  };
  const Case cases[] = {
      {"textured screen, accurate", screen, "accurate"},
      {"textured screen, fast", screen, "fast"},
      {"plain white rectangle on black",
       [](std::vector<unsigned char>& luma, const Rect& r) {
         std::fill(luma.begin(), luma.end(), 0);
         paint_rect(luma, r, [](int, int) -> unsigned char { return 255; });
       },
       "accurate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip clip([&](int f, std::vector<unsigned char>& luma) { c.draw(luma, moving(f)); });
    Json request = request_for(clip.path, moving(0));
    request["trackingLevel"] = c.level;
    const std::string text = track_text(request);
    const Json result = Json::parse(text);
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    EXPECT_TRUE(result["completed"].get<bool>()) << text;
    EXPECT_EQ(result["sourceWidth"], kWidth);
    EXPECT_EQ(result["sourceHeight"], kHeight);
    // The first frame's pose is given by the request and not tracked, so 60 pictures yield 59
    // tracked frames.
    EXPECT_EQ(result["trackedFrames"], kFrames - 1);
    EXPECT_EQ(result["lastTrackedSourceFrame"], kFrames - 1);
    const Json& keyframes = result["keyframes"];
    ASSERT_EQ(keyframes.size(), 11u);
    // The last keyframe is left out of this loop because it is off the grid of six: the eleventh
    // would be 60, but the range ends at 59.
    for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) EXPECT_EQ(keyframes[i]["sourceFrame"], int(6 * i));
    EXPECT_EQ(keyframes.back()["sourceFrame"], kFrames - 1);
    for (const Json& keyframe : keyframes) EXPECT_LE(corner_error(keyframe, moving), 0.02) << keyframe.dump();
    // Starts at 1 because keyframe 0 is the caller's own pose. Confidences are matched to
    // keyframes by index.
    for (std::size_t i = 1; i < keyframes.size(); ++i) EXPECT_GE(result["confidenceByKeyframe"][i].get<double>(), 0.3);
    // The same clip gives the same bytes.
    EXPECT_EQ(track_text(request), text);
  }
}

// Encoded clips: B-frames reorder the pictures, and a display matrix turns them; the keyframes keep
// their frame numbers and the corners come out in display orientation.
TEST(MaskTracking, FollowsRectanglesInEncodedClips) {
  struct Case {
    const char* name;
    const char* codec;
    bool clockwise;
  };
  const Case cases[] = {{"libx264 with B-frames", "libx264", false},
                        {"mpeg4", "mpeg4", false},
                        {"libx264 shown a quarter turn clockwise", "libx264", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/mask-clip-XXXXXX.mp4";
    // The 4 is the length of the ".mp4" suffix, which mkstemps needs in order to find the X
    // characters in front of it.
    close(mkstemps(name, 4));
    const std::string path = name;
    ASSERT_TRUE(write_mp4(path, c.codec, c.clockwise, kWidth, kHeight, kFrames,
                          [](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); }));
    const std::string text = track_text(request_for(path, moving(0)));
    // The file goes before the first assertion, since a failing ASSERT leaves the test at once and
    // would leave the file behind.
    std::remove(path.c_str());
    const Json result = Json::parse(text);
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    EXPECT_TRUE(result["completed"].get<bool>()) << text;
    // The size is reported as shown. The turned clip is stored as 180x320 and must still answer
    // 320x180.
    EXPECT_EQ(result["sourceWidth"], kWidth);
    EXPECT_EQ(result["sourceHeight"], kHeight);
    // Decoded frames include the starting picture, so this is one more than the tracked frames.
    EXPECT_EQ(result["decodedFrames"], kFrames);
    EXPECT_EQ(result["trackedFrames"], kFrames - 1);
    const Json& keyframes = result["keyframes"];
    ASSERT_EQ(keyframes.size(), 11u) << text;
    for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) EXPECT_EQ(keyframes[i]["sourceFrame"], int(6 * i));
    for (const Json& keyframe : keyframes) EXPECT_LE(corner_error(keyframe, moving), 0.02) << keyframe.dump();
  }
}

TEST(MaskTracking, CoveredRectangleIsLostAfterTheMisses) {
  const Rect still{100, 50, 120, 80};
  Clip clip([&](int f, std::vector<unsigned char>& luma) {
    screen(luma, still);
    // The cover spans columns 80 to 239 and rows 30 to 149, so it hides the whole screen and a
    // margin around it. Its 8-pixel blocks have texture of their own, but not the screen's. It
    // stays for 51 frames, far longer than the 15 misses that end a run, so the screen's return at
    // frame 81 comes too late to matter.
    if (f >= 30 && f <= 80) paint_rect(luma, {80, 30, 160, 120}, [](int x, int y) -> unsigned char { return ((x ^ y) & 8) ? 150 : 110; });
  }, 90);
  const Json result = Json::parse(track_text(request_for(clip.path, still, 89)));
  ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
  EXPECT_TRUE(result["endedEarly"].get<bool>()) << result.dump();
  EXPECT_FALSE(result["completed"].get<bool>());
  // Frames 30 to 44 are the fifteen misses. The last good pose stays at 29, and no keyframe may
  // come from the missed frames.
  EXPECT_NEAR(result["lostAtSourceFrame"].get<int>(), 44, 1);
  EXPECT_EQ(result["lastTrackedSourceFrame"], 29);
  for (const Json& keyframe : result["keyframes"]) EXPECT_LT(keyframe["sourceFrame"].get<int>(), 30);
}

// A cut at frame 30 moves the screen and changes its picture: near the old place the mask keeps
// following it (tracked across the jump, or found again by detection), far from it the mask is
// lost after the misses.
TEST(MaskTracking, CutsAreReacquiredOnlyNearTheOldPlace) {
  const Rect before{100, 50, 120, 80};
  struct Case {
    const char* name;
    Rect after;
    bool reacquired;
  };
  // The near place still shares columns 156 to 219 and rows 56 to 129 with the old one. The far
  // one ends at column 84, left of the old screen's start at 100, so the two have nothing in
  // common.
  const Case cases[] = {{"near", {156, 56, 120, 80}, true}, {"far, without overlap", {4, 96, 80, 60}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip clip([&](int f, std::vector<unsigned char>& luma) { f < 30 ? screen(luma, before) : screen_showing(luma, c.after, true); });
    Json request = request_for(clip.path, before);
    request["allowReacquisition"] = true;
    const std::string text = track_text(request);
    const Json result = Json::parse(text);
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    if (c.reacquired) {
      EXPECT_TRUE(result["completed"].get<bool>()) << text;
      // Either way of keeping the mask passes: an empty list means tracking went straight across
      // the cut, and {30} means detection found the screen on the first picture after it.
      EXPECT_TRUE(result["reacquisitionFrames"] == Json::array() || result["reacquisitionFrames"] == Json::array({30})) << text;
      // The truth jumps at frame 30, which is itself a sampling frame, so a keyframe there has to
      // show the new place already and cannot lag behind.
      const auto truth = [&](int f) { return f < 30 ? before : c.after; };
      for (const Json& keyframe : result["keyframes"]) EXPECT_LE(corner_error(keyframe, truth), 0.02) << keyframe.dump();
    } else {
      EXPECT_EQ(result["reacquisitionFrames"], Json::array()) << text;
      // Fifteen misses counted from the cut: 30 + 15 - 1 = 44.
      EXPECT_NEAR(result["lostAtSourceFrame"].get<int>(), 44, 1) << text;
    }
  }
}

// A screen that grows towards the camera: followed until its box passes four times the start's
// area, then lost after the misses.
TEST(MaskTracking, GrowthPastFourTimesTheStartIsLost) {
  // The box grows about a nearly fixed centre. Frame 0 is 40x24, or 960 pixels; frame 20 is 80x48,
  // exactly four times that; frame 21 is 82x49, about 4.19 times. Integer division rounds the
  // heights down, so these figures depend on the order of the operations.
  const auto growing = [](int f) { return Rect{140 - f, 78 - f * 3 / 5, 40 + 2 * f, 24 + f * 6 / 5}; };
  Clip clip([&](int f, std::vector<unsigned char>& luma) {
    const Rect r = growing(f);
    std::fill(luma.begin(), luma.end(), 24);
    // The checker is always 8 by 5 cells whatever the size, so the pattern is magnified with the
    // box, as a screen coming closer would be, and no new cells appear.
    paint_rect(luma, r, [&](int x, int y) -> unsigned char { return ((x * 8 / r.w + y * 5 / r.h) % 2) ? 200 : 70; });
  });
  const Json result = Json::parse(track_text(request_for(clip.path, growing(0))));
  ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
  // The area ratio passes 4 at frame 21; 15 misses later the mask is given up.
  EXPECT_NEAR(result["lostAtSourceFrame"].get<int>(), 21 + 15 - 1, 1) << result.dump();
  EXPECT_NEAR(result["lastTrackedSourceFrame"].get<int>(), 20, 1);
  for (const Json& keyframe : result["keyframes"]) EXPECT_LE(corner_error(keyframe, growing), 0.02) << keyframe.dump();
}

// A screen turning away from the camera while it drifts: its far side shortens, so the motion is
// a true perspective change; at the small and the large clip sizes, at both tracking levels.
TEST(MaskTracking, FollowsPerspectiveMotion) {
  struct Case {
    const char* name;
    int width, height, frames;
    const char* level;
  };
  const Case cases[] = {{"320x180, accurate", 320, 180, 90, "accurate"},
                        {"640x360, accurate", 640, 360, 90, "accurate"},
                        {"640x360, fast", 640, 360, 120, "fast"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The quad is laid out for 640x360, and this factor halves it for the small clip so that both
    // show the same motion.
    const float k = c.width / 640.0f;
    // Over the clip the right side shrinks from 180 to 130 pixels while the left goes from 200 to
    // 190. Shifting, turning and scaling alone cannot produce such unequal sides, so a tracker
    // limited to those would drift off the corners.
    const auto turning = [&](int f) {
      const float s = float(f) / float(c.frames - 1);
      return Quad{cv::Point2f(140 + 60 * s, 60 + 20 * s) * k, cv::Point2f(420 + 40 * s, 70 + 40 * s) * k,
                  cv::Point2f(420 + 40 * s, 250 - 10 * s) * k, cv::Point2f(140 + 60 * s, 260 + 10 * s) * k};
    };
    const cv::Mat texture = screen_texture(280, 200);
    Clip clip([&](int f, std::vector<unsigned char>& luma) { paint_quad(luma, c.width, c.height, texture, turning(f)); },
              c.frames, c.width, c.height);
    // The rectangle passed here is a placeholder. The next line must replace its points with the
    // quad's real corners at frame 0.
    Json request = request_for(clip.path, moving(0), c.frames - 1);
    request["initialPoints"] = corners_of(turning(0), c.width, c.height);
    request["trackingLevel"] = c.level;
    const std::string text = track_text(request);
    const Json result = Json::parse(text);
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    EXPECT_TRUE(result["completed"].get<bool>()) << text;
    EXPECT_EQ(result["sourceWidth"], c.width);
    EXPECT_EQ(result["sourceHeight"], c.height);
    EXPECT_EQ(result["trackedFrames"], c.frames - 1);
    const Json& keyframes = result["keyframes"];
    // One keyframe for each whole step of 6, one for the start, and one more when the last frame
    // is off the grid. For 90 frames that is 89 / 6 = 14, plus 1, plus 1 for the remainder of 5:
    // 16 in all. For 120 frames it is 21.
    ASSERT_EQ(keyframes.size(), std::size_t((c.frames - 1) / 6 + 1 + ((c.frames - 1) % 6 != 0))) << text;
    EXPECT_EQ(keyframes.back()["sourceFrame"], c.frames - 1);
    for (const Json& keyframe : keyframes)
      EXPECT_LE(quad_error(keyframe, [&](int f) { return corners_of(turning(f), c.width, c.height); }), 0.02)
          << keyframe.dump();
    EXPECT_EQ(track_text(request), text);
  }
}

// A hand covers the screen for eight pictures while the screen's own picture changes beneath it:
// the tracker cannot follow the new picture, and detection finds the screen right after.
TEST(MaskTracking, ShortOcclusionIsReacquiredAfterIt) {
  // One pixel right per frame, also while the screen is hidden. Detection therefore has to find it
  // at its present place and not where it was last seen.
  const auto drifting = [](int f) { return Rect{70 + f, 50, 120, 80}; };
  Clip clip([&](int f, std::vector<unsigned char>& luma) {
    const Rect r = drifting(f);
    if (f < 30) return screen(luma, r);
    std::fill(luma.begin(), luma.end(), 24);
    // A dark page inside the screen's light frame.
    paint_rect(luma, r, [&](int x, int y) -> unsigned char {
      return (x < 4 || y < 4 || x >= r.w - 4 || y >= r.h - 4) ? 230 : 40;
    });
    // The new page is painted before the disc, so it is already there beneath the cover and is
    // what shows from frame 38 on.
    if (f > 37) return;
    const cv::Point centre(r.x + r.w / 2, r.y + r.h / 2);
    cv::Mat picture(kHeight, kWidth, CV_8U, luma.data());
    // A radius of 100 exceeds the screen's half diagonal of about 72 pixels, so no corner shows
    // past the disc. Eight covered pictures are also fewer than the misses that would end the run.
    cv::circle(picture, centre, 100, cv::Scalar(150), cv::FILLED);
  }, 90);
  Json request = request_for(clip.path, drifting(0), 89);
  request["allowReacquisition"] = true;
  const std::string text = track_text(request);
  const Json result = Json::parse(text);
  ASSERT_TRUE(result["ok"].get<bool>()) << text;
  EXPECT_TRUE(result["completed"].get<bool>()) << text;
  ASSERT_EQ(result["reacquisitionFrames"].size(), 1u) << text;
  EXPECT_NEAR(result["reacquisitionFrames"][0].get<int>(), 38, 1) << text;
  EXPECT_EQ(result["lastTrackedSourceFrame"], 89);
  for (const Json& keyframe : result["keyframes"]) {
    const int frame = keyframe["sourceFrame"].get<int>();
    // Frames 30 and 36 fall on the sampling grid but have no pose, so their keyframes must be
    // absent and not filled with a guess.
    EXPECT_FALSE(frame >= 30 && frame <= 37) << keyframe.dump();
    EXPECT_LE(corner_error(keyframe, drifting), 0.02) << keyframe.dump();
  }
}

TEST(MaskTracking, RangesAndStopsOfTheReader) {
  Clip clip([](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); });
  {
    SCOPED_TRACE("a start beyond the end delivers no picture");
    // The range 150 to 200 lies wholly past the 60 pictures. That counts as a completed run and
    // not as an error: the given pose is the one keyframe, and the start frame is reported as the
    // last tracked.
    Json request = request_for(clip.path, moving(0), 200);
    request["startFrame"] = 150;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["completed"].get<bool>()) << result.dump();
    EXPECT_EQ(result["trackedFrames"], 0);
    EXPECT_EQ(result["lastTrackedSourceFrame"], 150);
    EXPECT_EQ(result["keyframes"].size(), 1u);
  }
  {
    SCOPED_TRACE("a range inside the clip starts at its own frame");
    Json request = request_for(clip.path, moving(20), 40);
    request["startFrame"] = 20;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["completed"].get<bool>()) << result.dump();
    EXPECT_EQ(result["keyframes"][0]["sourceFrame"], 20);
    EXPECT_EQ(result["lastTrackedSourceFrame"], 40);
    EXPECT_EQ(result["trackedFrames"], 20);
    for (const Json& keyframe : result["keyframes"]) EXPECT_LE(corner_error(keyframe, moving), 0.02);
  }
  {
    SCOPED_TRACE("the frame limit");
    Json request = request_for(clip.path, moving(0));
    // The limit counts decoded pictures, including the one at the start frame.
    request["maxDecodedFrames"] = 20;
    const Json result = Json::parse(track_text(request));
    EXPECT_TRUE(result["hitFrameLimit"].get<bool>()) << result.dump();
    EXPECT_EQ(result["decodedFrames"], 20);
  }
  {
    SCOPED_TRACE("cancel after some pictures");
    int checks = 0;
    // The counter travels through `context`, because a lambda with captures could not be passed as
    // a plain function pointer. Eight calls answer 0 and the ninth answers 1. Ending with exactly
    // eight decoded pictures pins the callback to one check per picture, made before that picture
    // is counted.
    const auto cancel = [](void* context) { return ++*static_cast<int*>(context) > 8 ? 1 : 0; };
    const Json result = Json::parse(track_text(request_for(clip.path, moving(0)), cancel, &checks));
    EXPECT_TRUE(result["cancelled"].get<bool>()) << result.dump();
    EXPECT_EQ(result["decodedFrames"], 8);
  }
}

TEST(MaskTracking, FilesThatAreNoVideoEndInFailures) {
  Clip whole([](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); });
  char name[] = "/tmp/mask-bad-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  const std::string bad = name;
  const auto failure = [&](const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // tracking starts. Truncation lets the same file serve for one broken input after another.
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
    return Json::parse(track_text(request_for(bad, moving(0))));
  };
  Json result = failure("this is a text file, not a video\n");
  EXPECT_FALSE(result["ok"].get<bool>());
  // rfind with position 0 tests for a prefix. The text after it comes from the reader and is left
  // open.
  EXPECT_EQ(result["error"].get<std::string>().rfind("could not create video reader: ", 0), 0u) << result.dump();

  // A second of silence as a WAV file: audio only.
  std::string wav = "RIFF";
  // Appends the low byte first, as WAV requires: 8000 in four bytes becomes 40 1f 00 00 in
  // hexadecimal.
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(char((v >> (8 * i)) & 0xff));
  };
  // The size counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk, 8
  // for the data chunk's header, then the samples.
  le(36 + 16000, 4);
  wav += "WAVEfmt ";
  // A 16-byte format chunk: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2 bytes
  // per sample, 16 bits. The 16000 data bytes are thus one second.
  le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
  wav += "data";
  le(16000, 4);
  wav.append(16000, '\0');
  result = failure(wav);
  EXPECT_EQ(result["error"], "media file has no readable video track") << result.dump();

  // A clip cut in the middle of a picture still answers, with what could be read.
  std::ifstream in(whole.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A picture takes 86406 bytes with its marker, so half the file is about thirty pictures and the
  // extra 1000 bytes end inside the next one. Pictures 0 to 29 are whole, which is why a
  // successful answer may not go past frame 30.
  result = failure(bytes.substr(0, bytes.size() / 2 + 1000));
  EXPECT_TRUE(result.contains("ok")) << result.dump();
  if (result["ok"].get<bool>()) {
    EXPECT_LT(result["lastTrackedSourceFrame"].get<int>(), kFrames / 2 + 1);
  }
  std::remove(bad.c_str());
}

// MP4 files cut off or damaged after their start. Where the file ends inside a picture, the
// decoder stops producing pictures and the run ends as the reading does, with the poses so far;
// damage inside the stream is a decoding failure; a file cut before its index cannot be read.
TEST(MaskTracking, CutOffClipsEndWhereThePicturesStop) {
  struct Case {
    const char* name;
    const char* codec;
    // Decides what a cut leaves behind. With the index in front, the pictures before the cut can
    // still be located; with it at the end, the cut removes it and the reader cannot be created.
    bool index_first;
    enum { kCut, kZeroed } damage;
    const char* error;  // null for a result that keeps the poses up to the cut
  };
  const Case cases[] = {
      {"libx264, cut in the middle", "libx264", true, Case::kCut, nullptr},
      {"mpeg4, cut in the middle", "mpeg4", true, Case::kCut, nullptr},
      {"libx264, pictures zeroed in the middle", "libx264", true, Case::kZeroed, "video decoding failed: "},
      {"libx264, cut before its index", "libx264", false, Case::kCut, "could not create video reader: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/mask-clip-XXXXXX.mp4";
    close(mkstemps(name, 4));
    const std::string path = name;
    ASSERT_TRUE(write_mp4(path, c.codec, false, kWidth, kHeight, kFrames,
                          [](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); }, c.index_first));
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t pictures = bytes.find("mdat") + 4;
    // If the tag were missing, npos + 4 would wrap round to a small number. The same sum on this
    // side wraps identically, so the comparison still catches it.
    ASSERT_NE(pictures, std::string::npos + 4);
    const std::size_t middle = pictures + (bytes.size() - pictures) / 2 + 37;
    if (c.damage == Case::kCut) bytes.resize(middle);
    // Zeroing keeps the file's length and its index intact, so the reader opens normally and the
    // trouble appears only once the decoder reaches these bytes.
    if (c.damage == Case::kZeroed) std::fill(bytes.begin() + middle, bytes.begin() + middle + 400, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::string text = track_text(request_for(path, moving(0)));
    std::remove(path.c_str());
    const Json result = Json::parse(text);
    if (c.error != nullptr) {
      EXPECT_FALSE(result["ok"].get<bool>()) << text;
      EXPECT_EQ(result["error"].get<std::string>().rfind(c.error, 0), 0u) << text;
      continue;
    }
    ASSERT_TRUE(result["ok"].get<bool>()) << text;
    // Running out of pictures is the end of the reading and not a lost mask, so the run counts as
    // completed although the requested end at 59 was not reached.
    EXPECT_TRUE(result["completed"].get<bool>()) << text;
    EXPECT_EQ(result["lostAtSourceFrame"], nullptr);
    const int last = result["lastTrackedSourceFrame"].get<int>();
    // The bounds are wide because the middle in bytes is not the middle in time: encoded pictures
    // differ greatly in size, and reordering decides which of them can still be shown.
    EXPECT_GT(last, 12) << text;
    EXPECT_LT(last, kFrames - 6) << text;
    // The last tracked frame gets a keyframe even where it is off the grid of six, so the poses
    // run right up to the cut.
    EXPECT_EQ(result["keyframes"].back()["sourceFrame"], last);
    for (const Json& keyframe : result["keyframes"]) EXPECT_LE(corner_error(keyframe, moving), 0.02) << keyframe.dump();
  }
}

// What the process writes to its standard error while `work` runs.
std::string stderr_of(const std::function<void()>& work) {
  // Redirects file descriptor 2 itself, so text from C libraries and from other threads is caught
  // too. `work` has to return normally, because the restoring steps come after it.
  char name[] = "/tmp/mask-stderr-XXXXXX";
  const int capture = mkstemp(name);
  // Text buffered earlier is pushed out to the real standard error first. The second flush, before
  // the descriptor is restored, sends what `work` wrote into the capture file; swapping either
  // pair would put text in the wrong place.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  work();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(capture);
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::remove(name);
  return text;
}

// FFmpeg's log lines, chatty at its debug level and loud for a broken file, are dropped inside a
// run on the run's own thread only.
TEST(MaskTracking, RunsLeaveNoFfmpegLogLines) {
  Clip clip([](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); }, 12);
  char name[] = "/tmp/mask-clip-XXXXXX.mp4";
  close(mkstemps(name, 4));
  const std::string broken = name;
  ASSERT_TRUE(write_mp4(broken, "libx264", false, kWidth, kHeight, 12,
                        [](int f, std::vector<unsigned char>& luma) { screen(luma, moving(f)); }));
  // This clip has its index at the end, so 2000 bytes leave a start that looks like MP4 but cannot
  // be opened.
  ASSERT_EQ(truncate(broken.c_str(), 2000), 0);
  // Read after write_mp4, which sets the level itself. The debug level that follows makes FFmpeg
  // talk even about an intact clip, without which the first run would prove little.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_DEBUG);
  std::vector<std::string> answers;
  const std::string logged = stderr_of([&] {
    answers.push_back(track_text(request_for(clip.path, moving(0), 11)));
    answers.push_back(track_text(request_for(broken, moving(0), 11)));
    bool once = false;
    answers.push_back(track_text(
        request_for(clip.path, moving(0), 11),
        [](void* context) {
          bool& done = *static_cast<bool*>(context);
          // The thread starts at the first check and is joined inside the callback, so its line is
          // certainly logged while the run is active. That it gets through shows the dropping is
          // tied to the run's thread and not to the whole process.
          if (!done) std::thread([] { av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); }).join();
          done = true;
          return 0;
        },
        &once));
    // Logged on the thread that made the runs, which shows that the dropping ends with them.
    av_log(nullptr, AV_LOG_ERROR, "after the runs\n");
  });
  av_log_set_level(level);
  std::remove(broken.c_str());
  EXPECT_EQ(logged, "from another thread\nafter the runs\n");
  EXPECT_TRUE(Json::parse(answers[0])["completed"].get<bool>()) << answers[0];
  EXPECT_EQ(Json::parse(answers[1])["error"].get<std::string>().rfind("could not create video reader: ", 0), 0u) << answers[1];
  // A callback that never cancels must not change the answer.
  EXPECT_EQ(answers[2], answers[0]);
}

}  // namespace

namespace fw::native::mask_tracker {
namespace {

// A BGRA picture of `width` x `height` from a luma painter in display orientation.
Picture picture_of(int width, int height, const std::function<unsigned char(int, int)>& shade) {
  // Rows are packed without padding, four bytes per pixel, so pixel (x, y) starts at (y * width +
  // x) * 4.
  Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char v = shade(x, y);
      std::uint8_t* p = &picture.bgra[(std::size_t(y) * width + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return picture;
}

bool inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Expects the default 320x180 picture, because the rectangle's corners are divided by that size.
// Corners are compared by index, so the detector must also return them starting at the top left
// and going clockwise.
double corner_distance(const Observation& found, const Rect& r) {
  const Json expected = corners_of(r);
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    worst = std::max(worst, std::hypot(found.corners[i].x - expected[i]["x"].get<double>(),
                                       found.corners[i].y - expected[i]["y"].get<double>()));
  return worst;
}

TEST(RectangleDetection, FindsRectanglesInOrderAndSkipsNestedOnes) {
  ContourRectangleDetector detector;
  const Rect outer{60, 30, 200, 120}, inner{130, 70, 50, 40};
  {
    SCOPED_TRACE("a plain white rectangle on black");
    const Picture picture = picture_of(kWidth, kHeight, [&](int x, int y) -> unsigned char { return inside(outer, x, y) ? 255 : 0; });
    const auto found = detector.detect(picture, 1, DetectionSettings{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LE(corner_distance(found[0], outer), 0.02);
    EXPECT_GE(found[0].confidence, 0.8f);
  }
  {
    SCOPED_TRACE("a screen with a smaller window inside");
    // The inner window is tested first: its pixels also lie inside `outer` and would otherwise
    // take the screen's grey.
    const Picture picture = picture_of(kWidth, kHeight, [&](int x, int y) -> unsigned char {
      return inside(inner, x, y) ? 40 : inside(outer, x, y) ? 200 : 20;
    });
    const auto found = detector.detect(picture, 1, DetectionSettings{});
    ASSERT_EQ(found.size(), 2u);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i].confidence, found[i - 1].confidence);
    // The order by confidence is required, but which of the two rectangles ranks first is left
    // open.
    const bool both = (corner_distance(found[0], outer) <= 0.02 && corner_distance(found[1], inner) <= 0.02) ||
                      (corner_distance(found[1], outer) <= 0.02 && corner_distance(found[0], inner) <= 0.02);
    EXPECT_TRUE(both);
    // Re-acquisition around the screen takes the screen, never the window inside it.
    Observation seed;
    // The seed spans columns 64 to 256 and rows 36 to 144, close to `outer` at 60 to 260 and 30 to
    // 150. The window is well inside it and much smaller.
    seed.corners = {{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}};
    const auto chosen = reacquire_rectangle(detector, picture, 1, seed, seed, 0.3f);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_LE(corner_distance(*chosen, outer), 0.02);
  }
  {
    SCOPED_TRACE("the picture's orientation is applied first");
    // Stored 180x320; shown a quarter turn clockwise it is the 320x180 picture with `outer`.
    const Picture stored = picture_of(kHeight, kWidth, [&](int x, int y) -> unsigned char {
      return inside(outer, kWidth - 1 - y, x) ? 255 : 0;
    });
    const auto found = detector.detect(stored, 6, DetectionSettings{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LE(corner_distance(found[0], outer), 0.02);
  }
  {
    SCOPED_TRACE("shapes that are no rectangle");
    // The disc has the full contrast of the white rectangle above, so it can be turned down for
    // its shape alone.
    const Picture picture = picture_of(kWidth, kHeight, [](int x, int y) -> unsigned char {
      return std::hypot(x - 160, y - 90) < 60 ? 255 : 0;
    });
    EXPECT_TRUE(detector.detect(picture, 1, DetectionSettings{}).empty());
  }
}

// Sides snapped to the picture's edges from a quad a few pixels off, turned or not; none where no
// edge lies within reach.
TEST(EdgeSnapping, MovesSidesOntoTheNearestStrongEdges) {
  const Rect shown{60, 40, 180, 100};
  const cv::Mat plain(kHeight, kWidth, CV_8U, cv::Scalar(0));
  cv::rectangle(plain, cv::Rect(shown.x, shown.y, shown.w, shown.h), cv::Scalar(255), cv::FILLED);
  cv::Mat screen_picture(kHeight, kWidth, CV_8U, cv::Scalar(24));
  screen_texture(shown.w, shown.h).copyTo(screen_picture(cv::Rect(shown.x, shown.y, shown.w, shown.h)));
  // Edge coordinates and not pixel indices: the last white column is 239, and the right side lies
  // at 240.
  const Quad truth = {cv::Point2f(60, 40), cv::Point2f(240, 40), cv::Point2f(240, 140), cv::Point2f(60, 140)};
  // Turns the true quad about its centre and then shifts it. With {5, -4} and no turn, the
  // top-left corner (60, 40) starts at (65, 36).
  const auto moved = [&](cv::Point2f by, float degrees) {
    const cv::Point2f centre(150, 90);
    const float a = degrees * float(CV_PI) / 180, c = std::cos(a), s = std::sin(a);
    Quad out;
    for (int i = 0; i < 4; ++i) {
      const cv::Point2f r = truth[i] - centre;
      out[i] = centre + cv::Point2f(c * r.x - s * r.y, s * r.x + c * r.y) + by;
    }
    return out;
  };
  struct Case {
    const char* name;
    // A reference, so the cases share the two pictures above and must not outlive them.
    const cv::Mat& picture;
    Quad start;
    bool found;
  };
  // In the inner-frame case the right side starts at 236, exactly on the inner edge of the light
  // frame, while the true edge is at 240; it must still move to the outer, stronger one. In the
  // last case the left and right sides already sit on their edges, but the top and bottom are 28
  // pixels off, and that is enough to give no result.
  const Case cases[] = {
      {"plain rectangle, shifted", plain, moved({5, -4}, 0), true},
      {"plain rectangle, shifted and turned", plain, moved({-3, 2}, 1.5f), true},
      {"screen with an inner frame, shifted", screen_picture, moved({-4, -5}, 0), true},
      {"nothing within reach", plain, moved({0, 28}, 0), false},
  };
  EdgeSnapper snapper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto snapped = snapper.snap(c.picture, c.start);
    ASSERT_EQ(snapped.has_value(), c.found);
    // Without a result there are no corners to read, so the comparison below must be skipped.
    if (!c.found) continue;
    // Half a pixel, far tighter than the 0.02 of the picture allowed to whole tracking runs.
    for (int i = 0; i < 4; ++i) EXPECT_LE(cv::norm((*snapped)[i] - truth[i]), 0.5) << (*snapped)[i];
  }
}

}  // namespace
}  // namespace fw::native::mask_tracker
