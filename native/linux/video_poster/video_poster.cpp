/*
 * Makes a JPEG poster from one frame of a video file. The exported function checks its arguments
 * and the file type, then write_poster opens the video, decodes forward from a seek point to the
 * frame nearest the wanted time, scales it as stored, turns it upright and encodes it in memory.
 * The poster path is touched last, by a rename, so a failure at an earlier step leaves an existing
 * poster as it was. Calls share nothing here but the counter for temporary names.
 */
#include "video_poster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "av_handles/av_deleters.h"
#include "av_handles/display_matrix.h"
#include "export/byte_sink.h"
#include "export/image_encoding.h"
#include "video_poster/rgb_rotation.h"

namespace {

constexpr double kToleranceSeconds = 2.0;
constexpr std::uint8_t kPosterQuality = 70;

// Keeps temporary names apart between calls in one process, even concurrent ones; the process id
// in the name does so between processes.
std::atomic<unsigned long> temp_counter{0};

namespace av = fw::native::av;
using FormatClose = av::InputClose;
using av::CodecFree;
using av::FrameFree;
using av::PacketFree;
using av::SwsFree;

using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The time to ask for: at most half a known positive duration; 0 for negative or NaN times.
double poster_time(const AVFormatContext& format, double seconds) {
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    // AVFormatContext durations count in units of AV_TIME_BASE, a millionth of a second:
    // 10,000,000 is 10 s, so a request for 8 s becomes 5 s and one for 3 s stays.
    const double half = static_cast<double>(format.duration) / AV_TIME_BASE / 2.0;
    if (seconds > half) seconds = half;
  }
  return std::isnan(seconds) || seconds < 0 ? 0.0 : seconds;
}

// Decodes from the seek point to the frame whose time is nearest `target` seconds; none when no
// frame decodes.
Frame nearest_frame(AVFormatContext& format, AVCodecContext& codec, const AVStream& stream, double target) {
  const double base = av_q2d(stream.time_base);
  // Seeking takes stream units, not seconds: with a time base of 1/1024, 2.5 s becomes 2560.
  const auto target_ts = static_cast<std::int64_t>(target / base);
  // The backward flag asks for a seek point at or before the target, so that decoding can run up
  // to it. The flush must follow the seek, since it drops decoder state belonging to the old
  // position.
  av_seek_frame(&format, stream.index, target_ts, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(&codec);
  Frame best;
  double best_distance = INFINITY;
  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) return nullptr;
  bool draining = false;
  for (;;) {
    if (!draining) {
      const int read = av_read_frame(&format, packet.get());
      if (read < 0) {
        draining = true;
        // At the end of input the null packet makes the decoder hand out the frames it still holds
        // back; without it the last frames of a short video would be lost.
        avcodec_send_packet(&codec, nullptr);
      } else {
        if (packet->stream_index == stream.index) avcodec_send_packet(&codec, packet.get());
        av_packet_unref(packet.get());
      }
    }
    for (;;) {
      const int received = avcodec_receive_frame(&codec, frame.get());
      // EAGAIN means the decoder needs another packet, so control returns to the outer loop. Any
      // other error, end of stream included, ends the search with the best frame so far, which may
      // be none.
      if (received == AVERROR(EAGAIN)) break;
      if (received < 0) return best;
      const std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
      // A frame without any timestamp counts as lying on the target, so it is taken with distance
      // 0 and ends the search.
      const double at = ts == AV_NOPTS_VALUE ? target : static_cast<double>(ts) * base;
      const double distance = std::fabs(at - target);
      // On a tie the earlier frame stays. For a target of 1.00 s, frames at 0.96 and 1.02 give the
      // second (0.02 against 0.04), while 0.98 and 1.04 give the first.
      if (distance < best_distance) {
        best_distance = distance;
        // The clone holds its own reference to the pixel buffers, so they outlive the unref below.
        best.reset(av_frame_clone(frame.get()));
      }
      av_frame_unref(frame.get());
      // Frames come in presentation order once past the target; the nearest is already seen.
      if (at >= target || at > target + kToleranceSeconds) return best;
    }
  }
}

// The frame as packed RGB of `width` × `height`.
std::optional<std::vector<std::uint8_t>> scaled_rgb(const AVFrame& frame, int width, int height) {
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(frame.width, frame.height,
                                                          static_cast<AVPixelFormat>(frame.format), width, height,
                                                          AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
  if (!sws) return std::nullopt;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
  // Rows carry no padding, as the rotation expects: a width of 640 gives a stride of 1920 bytes.
  int strides[4] = {width * 3, 0, 0, 0};
  if (sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != height) return std::nullopt;
  return rgb;
}

// Writes `bytes` to a temporary sibling of `target` and renames it over `target`.
bool replace_file(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path path(target);
  // Staying in the target's directory keeps the rename within one file system, where it replaces
  // the file in one step. For poster.jpg, process 42 and counter 0 the name is
  // .poster.jpg.tmp-42-0.
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(temp_counter.fetch_add(1)));
  // O_EXCL makes the open fail if the name already exists, so another file is never overwritten.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // A write may take only part of the bytes, so `done` advances by what was accepted; an
    // interrupted call is repeated from the same place.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close stands first in the condition so that it runs even after a failed write; its own error
  // also counts as failure.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool write_poster(const std::string& video, const std::string& poster, int max_width, double seconds) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, video.c_str(), nullptr, nullptr) != 0) return false;
  // Ownership starts only after a successful open, because avformat_open_input frees the context
  // itself when it fails.
  Format format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) return false;
  const AVStream& stream = *format->streams[index];
  Codec codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) return false;
  codec->thread_count = 1;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;

  Frame frame = nearest_frame(*format, *codec, stream, poster_time(*format, seconds));
  if (!frame || frame->width <= 0 || frame->height <= 0) return false;

  const int turns = av::upright_quarter_turns(stream);
  const bool sideways = turns % 2 == 1;
  // These are the upright sizes. A stored 1920x1080 frame with one turn counts as 1080x1920, and a
  // max_width of 540 makes it 540x960.
  int out_width = sideways ? frame->height : frame->width;
  int out_height = sideways ? frame->width : frame->height;
  if (max_width > 0 && out_width > max_width) {
    // Zero or a negative max_width means no limit, and smaller pictures are never enlarged. The
    // floor of 1 matters for very flat ones: 4000x2 limited to 100 would round to height 0.
    out_height = std::max(1, static_cast<int>(std::lround(static_cast<double>(out_height) * max_width / out_width)));
    out_width = max_width;
  }
  // Scaling happens before the turn, so a sideways picture swaps the sizes back: the 540x960
  // result is scaled as 960x540 and then rotated.
  auto rgb = scaled_rgb(*frame, sideways ? out_height : out_width, sideways ? out_width : out_height);
  if (!rgb) return false;
  if (turns != 0) {
    *rgb = fw::native::rotate_rgb_clockwise(*rgb, sideways ? out_height : out_width,
                                            sideways ? out_width : out_height, turns);
  }
  fw::exports::ByteVectorSink sink;
  if (!fw::exports::encode_snapshot_jpeg(*rgb, static_cast<std::uint32_t>(out_width),
                                         static_cast<std::uint32_t>(out_height), {}, kPosterQuality, sink)) {
    return false;
  }
  return replace_file(poster, sink.bytes);
}

}  // namespace

extern "C" int32_t framewell_write_video_poster(const char* video_path, const char* poster_path, int32_t max_width,
                                                double seconds) {
  if (video_path == nullptr || poster_path == nullptr) return 0;
  const std::string video(video_path), poster(poster_path);
  if (video.empty() || poster.empty()) return 0;
  // Only a regular file is handed to the demuxer, which would wait for a FIFO's writer or read a
  // device without end.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // Exceptions, such as a failed allocation, become 0 here because they must not cross the C
  // interface.
  try {
    return write_poster(video, poster, max_width, seconds) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
