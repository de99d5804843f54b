/*
 * Reads the first real video track of a file through FFmpeg and hands out its pictures one at a
 * time, scaled to BGRA. probe and open each open the file afresh; open also sets up a decoder,
 * moves the source near the start of the range and returns it. From then on next() pulls: it asks
 * the decoder for a frame and feeds it another packet only when it needs one. Reading ends for
 * good at the end of the range or stream, on cancel or on an error, and only an error leaves a
 * failure text.
 */
#include "media_mask_tracker/ffmpeg_frames.h"

#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "av_handles/av_deleters.h"
#include "av_handles/display_matrix.h"

namespace fw::native::mask_tracker {
namespace {

using Format = std::unique_ptr<AVFormatContext, av::InputClose>;
using Codec = std::unique_ptr<AVCodecContext, av::CodecFree>;
using Frame = std::unique_ptr<AVFrame, av::FrameFree>;
using Packet = std::unique_ptr<AVPacket, av::PacketFree>;
using Scaler = std::unique_ptr<SwsContext, av::SwsFree>;

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "unknown error";
  return text;
}

struct OpenedInput {
  Format format;
  AVStream* stream = nullptr;
};

std::expected<OpenedInput, std::string> open_input(const std::string& path) {
  AVFormatContext* raw = nullptr;
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) return std::unexpected("could not create video reader: " + av_error_text(opened));
  // Wrapped only after a successful open, because avformat_open_input frees the context itself
  // when it fails. From here every early return closes the file.
  OpenedInput input{Format(raw)};
  const int found = avformat_find_stream_info(raw, nullptr);
  if (found < 0) return std::unexpected("could not create video reader: " + av_error_text(found));
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVStream* stream = raw->streams[i];
    // Cover art is also stored as a video stream, so attached pictures are passed over.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      input.stream = stream;
      break;
    }
  }
  if (input.stream == nullptr) return std::unexpected(std::string("media file has no readable video track"));
  return input;
}

class FfmpegFrameSource final : public FrameSource {
 public:
  FfmpegFrameSource(OpenedInput input, Codec codec, const DecodePlan& plan)
      : format_(std::move(input.format)), stream_(input.stream), codec_(std::move(codec)), plan_(plan),
        packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
    range_start_ = double(plan.range.start) / TimeRange::kTimescale;
    range_end_ = double(plan.range.start + plan.range.duration) / TimeRange::kTimescale;
    if (!packet_ || !frame_) throw std::bad_alloc();
  }

  bool reading() const override { return reading_; }

  // Gives the next picture in the range, or nothing once reading has ended; failure() then tells
  // an error from a normal end. Each pass first takes a finished frame from the decoder, because
  // one packet may yield no frame or several.
  std::optional<Sample> next() override {
    while (reading_) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        const std::int64_t stamp = frame_->best_effort_timestamp;
        // A frame without a timestamp gets NaN, fails both range checks below and is delivered
        // with NaN as its time.
        const double seconds = stamp == AV_NOPTS_VALUE ? NAN : double(stamp) * av_q2d(stream_->time_base);
        if (std::isfinite(seconds) && seconds < range_start_) {
          av_frame_unref(frame_.get());
          continue;
        }
        // The end is inclusive: a frame stamped exactly at range_end_ is still delivered, and the
        // first one after it stops the reading.
        if (std::isfinite(seconds) && seconds > range_end_) {
          av_frame_unref(frame_.get());
          reading_ = false;
          return std::nullopt;
        }
        // A picture the decoder could only partly rebuild is delivered without its image.
        const bool damaged = (frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0;
        Sample sample{seconds, damaged ? nullptr : convert()};
        av_frame_unref(frame_.get());
        return sample;
      }
      if (received == AVERROR_EOF) {
        reading_ = false;
        return std::nullopt;
      }
      if (received != AVERROR(EAGAIN)) return fail(received);
      // After the flush there are no more packets to give, so a decoder that still asks for input
      // counts as finished.
      if (draining_) {
        reading_ = false;
        return std::nullopt;
      }
      const int read = av_read_frame(format_.get(), packet_.get());
      if (read == AVERROR_EOF) {
        // The decoder may still hold delayed frames. The null packet makes it release them, and
        // the loop goes on receiving until AVERROR_EOF.
        draining_ = true;
        const int flushed = avcodec_send_packet(codec_.get(), nullptr);
        if (flushed < 0 && flushed != AVERROR_EOF) return fail(flushed);
        continue;
      }
      if (read < 0) return fail(read);
      if (packet_->stream_index != stream_->index) {
        av_packet_unref(packet_.get());
        continue;
      }
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      // Worked out before the unref, which clears the packet's flags. Both signs are needed: a
      // corrupt packet in the middle of the file remains an error.
      const bool cut_off = (packet_->flags & AV_PKT_FLAG_CORRUPT) && avio_feof(format_->pb);
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (!cut_off) return fail(sent);
        // The file ends inside this picture: the pictures before it are still delivered, and the
        // reading stops there as at the end of the stream.
        draining_ = true;
        const int flushed = avcodec_send_packet(codec_.get(), nullptr);
        if (flushed < 0 && flushed != AVERROR_EOF) return fail(flushed);
      }
    }
    return std::nullopt;
  }

  // Leaves failure_ as it is, so a cancelled run does not look like a failed one.
  void cancel() override { reading_ = false; }

  std::optional<std::string> failure() const override { return failure_; }

  bool seek() {
    // Converts the range start to the stream's own units: with a time base of 1/90000, a start of
    // two seconds becomes 180000.
    const std::int64_t target = av_rescale_q(plan_.range.start, AVRational{1, TimeRange::kTimescale}, stream_->time_base);
    const std::int64_t origin = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    if (target <= origin) return true;
    // The backward flag lands on a keyframe at or before the target, since decoding cannot begin
    // between keyframes. next() drops the frames that come before the range.
    if (av_seek_frame(format_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
      // A format that cannot seek is read from its start; the pictures before the range are dropped.
      av_seek_frame(format_.get(), stream_->index, origin, AVSEEK_FLAG_BACKWARD);
    }
    // Clears what the decoder kept from the old position, so that it does not mix with packets
    // from the new one.
    avcodec_flush_buffers(codec_.get());
    return true;
  }

 private:
  std::optional<Sample> fail(int code) {
    failure_ = av_error_text(code);
    reading_ = false;
    return std::nullopt;
  }

  // The frame as BGRA at the plan's size, in a buffer no earlier sample still holds.
  std::shared_ptr<const Picture> convert() {
    // sws_getCachedContext returns the same context while sizes and format match, and otherwise
    // frees it and makes another. Ownership is therefore released to it first, or the old context
    // would be freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame_->width, frame_->height, AVPixelFormat(frame_->format),
                                       plan_.width, plan_.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr));
    if (!scaler_) return nullptr;
    std::shared_ptr<Picture> picture;
    for (auto& held : pool_) {
      // A count of one means that only the pool holds the picture, so its pixels can be
      // overwritten. The copy taken here raises the count to two, which keeps it out of reuse
      // while a sample holds it.
      if (held.use_count() == 1) {
        picture = held;
        break;
      }
    }
    if (!picture) {
      picture = std::make_shared<Picture>();
      pool_.push_back(picture);
    }
    picture->width = plan_.width;
    picture->height = plan_.height;
    picture->bgra.resize(std::size_t(plan_.width) * std::size_t(plan_.height) * 4);
    std::uint8_t* planes[4] = {picture->bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {plan_.width * 4, 0, 0, 0};
    if (sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, frame_->height, planes, strides) <= 0) return nullptr;
    // Pool entries are dropped once the loop no longer holds any (a handful at most).
    if (pool_.size() > 4) std::erase_if(pool_, [&](const auto& held) { return held != picture && held.use_count() == 1; });
    return picture;
  }

  Format format_;
  // Owned by format_. Moving the input hands over the same context, so the pointer stays valid as
  // long as format_ lives.
  AVStream* stream_;
  Codec codec_;
  DecodePlan plan_;
  Packet packet_;
  Frame frame_;
  Scaler scaler_;
  std::vector<std::shared_ptr<Picture>> pool_;
  double range_start_ = 0, range_end_ = 0;
  bool reading_ = true;
  bool draining_ = false;
  std::optional<std::string> failure_;
};

}  // namespace

void set_quarter_turns(TrackGeometry& track, int clockwise_turns) {
  static constexpr double kRotations[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
  // Brings any count, negative ones too, into 0 to 3: -1 gives (-1 + 4) % 4 = 3, and 5 gives 1.
  const auto& r = kRotations[((clockwise_turns % 4) + 4) % 4];
  track.a = r[0];
  track.b = r[1];
  track.c = r[2];
  track.d = r[3];
}

// Reports the size as stored, before any rotation; a track to be shown upright after a quarter
// turn keeps its width and height unswapped, and the turn is only in a to d.
std::expected<TrackGeometry, std::string> FfmpegMediaOpener::probe(const std::string& path) {
  auto input = open_input(path);
  if (!input) return std::unexpected(input.error());
  TrackGeometry track;
  track.width = input->stream->codecpar->width;
  track.height = input->stream->codecpar->height;
  if (!(track.width > 0) || !(track.height > 0)) return std::unexpected(std::string("video track has invalid dimensions"));
  set_quarter_turns(track, av::upright_quarter_turns(*input->stream));
  return track;
}

std::expected<std::unique_ptr<FrameSource>, std::string> FfmpegMediaOpener::open(const std::string& path,
                                                                                const DecodePlan& plan) {
  auto input = open_input(path);
  if (!input) return std::unexpected(input.error());
  const AVCodecParameters* parameters = input->stream->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return std::unexpected(std::string("could not create video reader: no decoder for the video track"));
  Codec codec(avcodec_alloc_context3(decoder));
  if (!codec) throw std::bad_alloc();
  int status = avcodec_parameters_to_context(codec.get(), parameters);
  if (status < 0) return std::unexpected("could not create video reader: " + av_error_text(status));
  // Packets carry timestamps in the stream's units, and the decoder has to be told those units
  // before it is opened.
  codec->pkt_timebase = input->stream->time_base;
  // One decoding thread, so that a run does the same work every time.
  codec->thread_count = 1;
  status = avcodec_open2(codec.get(), decoder, nullptr);
  if (status < 0) return std::unexpected("video reader failed to start: " + av_error_text(status));
  auto source = std::make_unique<FfmpegFrameSource>(std::move(*input), std::move(codec), plan);
  source->seek();
  return std::unique_ptr<FrameSource>(std::move(source));
}

}  // namespace fw::native::mask_tracker
