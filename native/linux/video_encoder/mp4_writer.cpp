#include "video_encoder/mp4_writer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "sck/sample_buffer.h"
#include "av_handles/av_deleters.h"
#include "video_encoder/fragment_durations.h"
#include "video_encoder/i420_converter.h"

namespace fw::native {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

namespace {

using av::CodecFree;
using av::FifoFree;
using av::FrameFree;
using av::PacketFree;
using av::SwsFree;

std::unexpected<std::string> failure(std::string_view what, int code) {
  return std::unexpected(fmt::format("{}: {}", what, av_error_text(code)));
}

// Threads of one frame's conversion to YUV: its slices run side by side, at most four, no more than
// the cores this process may run on.
int conversion_threads() { return std::clamp(av_cpu_count(), 1, 4); }

// A BGRA → YUV 4:2:0 scaler (BT.709, limited range, bilinear) for frames of width × height onto
// the encoder's size, its slices spread over conversion_threads(). Frames of the encoder's own size
// take the I420Converter instead.
SwsContext* new_converter(int width, int height, const AVCodecContext& v) {
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  av_opt_set_int(c, "srcw", width, 0);
  av_opt_set_int(c, "srch", height, 0);
  av_opt_set_int(c, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(c, "dstw", v.width, 0);
  av_opt_set_int(c, "dsth", v.height, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(c, "threads", conversion_threads(), 0);
  if (sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  return c;
}

// Lets go of the frame reference an AVBuffer over a frame's pixels holds.
void release_sample(void* sample, uint8_t*) { SampleRef::adopt(static_cast<FwSampleBuffer*>(sample)).reset(); }

}  // namespace

struct Mp4Writer::State {
  EncoderSettings settings;
  AVFormatContext* format = nullptr;  // owns the streams and, once opened, the file
  std::unique_ptr<AVCodecContext, CodecFree> video;
  std::unique_ptr<AVCodecContext, CodecFree> audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVFrame, FrameFree> yuv;
  std::unique_ptr<AVFrame, FrameFree> audio_frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  SwsContext* scaler = nullptr;  // for frames of scaler_width × scaler_height
  int scaler_width = 0, scaler_height = 0;
  std::unique_ptr<I420Converter> converter;  // for frames of the encoder's size
  std::unique_ptr<AVFrame, FrameFree> source;  // the frame being converted, wrapped without a copy
  int64_t audio_next_pts = AV_NOPTS_VALUE;  // pts (in samples) of the first sample in the FIFO
  bool header_written = false;
  bool closed = false;
  // Per stream, the first presentation time and the latest end (time plus duration) of the packets
  // written, in the stream's time base: the fragmented form's durations.
  struct Span {
    int64_t start = INT64_MAX, end = INT64_MIN;
  };
  std::vector<Span> spans;
  std::vector<std::vector<float>> planes;  // deinterleaving scratch
  // Fragmented files: a second descriptor of the output, synced to disk every kSyncInterval so that
  // a power cut loses at most the unsynced seconds. -1 when the file could not be opened again.
  int sync_fd = -1;
  std::chrono::steady_clock::time_point last_sync = std::chrono::steady_clock::now();
  static constexpr std::chrono::seconds kSyncInterval{5};

  std::expected<void, std::string> open_video_codec();
  std::expected<void, std::string> convert(const FwSampleBuffer& frame);

  ~State() {
    sws_freeContext(scaler);
    close_file();
    avformat_free_context(format);
  }

  void close_file() {
    if (format && format->pb && !closed) avio_closep(&format->pb);
    closed = true;
    if (sync_fd >= 0) ::close(sync_fd);
    sync_fd = -1;
  }

  void sync_if_due() {
    if (sync_fd < 0 || closed) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_sync < kSyncInterval) return;
    last_sync = now;
    if (format->pb) avio_flush(format->pb);
    ::fdatasync(sync_fd);
  }

  // Fragmented files: the video time (ms) at which the fragment being written began. A fragment is
  // closed once it holds kFragmentLength of video, key frame or not, so that a take killed at any
  // moment keeps all but its last fraction of a second.
  int64_t fragment_start_ms = AV_NOPTS_VALUE;
  static constexpr int64_t kFragmentLengthMs = 250;

  // `key`: the muxer began a fragment with this packet itself.
  void flush_fragment_if_due(int64_t pts, AVRational base, bool key) {
    if (settings.container != ContainerForm::fragmented || pts == AV_NOPTS_VALUE) return;
    const int64_t ms = av_rescale_q(pts, base, AVRational{1, 1000});
    // The first frame goes out on its own, so that the file plays from the start at once.
    const bool first = fragment_start_ms == AV_NOPTS_VALUE;
    if (first || key) fragment_start_ms = ms;
    if (!first && ms - fragment_start_ms < kFragmentLengthMs) return;
    fragment_start_ms = ms;
    // Packets still waiting to be interleaved go first, then the muxer closes the fragment.
    av_interleaved_write_frame(format, nullptr);
    av_write_frame(format, nullptr);
    if (format->pb) avio_flush(format->pb);
  }

  // Sends one frame (or NULL to flush) and writes every packet the encoder gives back.
  std::expected<void, std::string> encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
                                          const Deadline* deadline = nullptr) {
    if (int rc = avcodec_send_frame(codec, frame); rc < 0) return failure("encode frame", rc);
    for (;;) {
      if (deadline && std::chrono::steady_clock::now() > *deadline)
        return std::unexpected(std::string("finish: time limit reached"));
      int rc = avcodec_receive_packet(codec, packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return failure("receive packet", rc);
      if (packet->duration <= 0 && codec == video.get())
        packet->duration = std::max<int64_t>(1, std::llround(1000.0 / std::max(settings.fps, 1)));
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (packet->pts != AV_NOPTS_VALUE) {
        if (spans.size() <= static_cast<std::size_t>(stream->index)) spans.resize(static_cast<std::size_t>(stream->index) + 1);
        Span& span = spans[static_cast<std::size_t>(stream->index)];
        span.start = std::min(span.start, packet->pts);
        span.end = std::max(span.end, packet->pts + std::max<int64_t>(packet->duration, 0));
      }
      const bool is_video = codec == video.get();
      const bool is_key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      const int64_t written_pts = packet->pts;
      const AVRational base = stream->time_base;
      rc = av_interleaved_write_frame(format, packet.get());
      av_packet_unref(packet.get());
      if (rc < 0) return failure("write packet", rc);
      if (is_video) flush_fragment_if_due(written_pts, base, is_key);
      sync_if_due();
    }
  }

  std::expected<void, std::string> drain_fifo(int min_samples, const Deadline* deadline) {
    while (fifo && av_audio_fifo_size(fifo.get()) >= std::max(min_samples, 1)) {
      const int count = std::min(av_audio_fifo_size(fifo.get()), audio->frame_size);
      av_frame_unref(audio_frame.get());
      audio_frame->nb_samples = count;
      audio_frame->format = audio->sample_fmt;
      audio_frame->sample_rate = audio->sample_rate;
      av_channel_layout_copy(&audio_frame->ch_layout, &audio->ch_layout);
      if (int rc = av_frame_get_buffer(audio_frame.get(), 0); rc < 0) return failure("audio frame", rc);
      av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audio_frame->data), count);
      audio_frame->pts = audio_next_pts;
      audio_next_pts += count;
      if (auto sent = encode(audio.get(), audio_stream, audio_frame.get(), deadline); !sent) return sent;
    }
    return {};
  }
};

// (Re)opens the H.264 encoder from the settings.
std::expected<void, std::string> Mp4Writer::State::open_video_codec() {
  State& s = *this;
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) return std::unexpected(std::string("libx264 encoder: not available"));
  s.video.reset(avcodec_alloc_context3(x264));
  auto* v = s.video.get();
  if (!v) return std::unexpected(std::string("libx264 encoder: out of memory"));
  // 4:2:0 needs even sizes: an odd side loses its last pixel (frames are scaled onto the size).
  v->width = std::max(2, settings.width & ~1);
  v->height = std::max(2, settings.height & ~1);
  v->time_base = AVRational{1, 1000};
  v->framerate = AVRational{settings.fps, 1};
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->bit_rate = settings.bitrate;
  v->gop_size = settings.keyframe_interval > 0 ? settings.keyframe_interval : settings.fps;
  v->keyint_min = 1;
  if (settings.threads > 0) v->thread_count = settings.threads;
  v->color_primaries = settings.display_p3 ? AVCOL_PRI_SMPTE432 : AVCOL_PRI_BT709;
  v->color_trc = AVCOL_TRC_BT709;
  v->colorspace = AVCOL_SPC_BT709;
  v->color_range = AVCOL_RANGE_MPEG;
  v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", settings.preset(), 0);
  // A take's file must hold every frame soon after it is captured, also when the machine is busy:
  // no frames held back for look-ahead or frame threads.
  if (settings.container == ContainerForm::fragmented) av_dict_set(&options, "tune", "zerolatency", 0);
  // A file written offline holds a third of a second of frames for its look-ahead (at least 10):
  // what x264 holds when the file ends is encoded then, while the rest of the export waits.
  if (!settings.realtime) {
    av_dict_set(&options, "rc-lookahead", std::to_string(std::max(10, settings.fps / 3)).c_str(), 0);
  }
  av_dict_set(&options, "profile", "high", 0);
  av_dict_set(&options, "coder", "cabac", 0);
  const int rc = avcodec_open2(v, x264, &options);
  av_dict_free(&options);
  if (rc < 0) return failure("open libx264", rc);
  return {};
}

Mp4Writer::Mp4Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mp4Writer::~Mp4Writer() = default;

std::expected<std::unique_ptr<Mp4Writer>, std::string> Mp4Writer::open(const EncoderSettings& settings) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_WARNING); });  // no per-file encoder statistics
  auto state = std::make_unique<State>();
  state->settings = settings;
  if (settings.width <= 0 || settings.height <= 0 || settings.fps <= 0)
    return std::unexpected(fmt::format("invalid size or frame rate: {}x{} @ {}fps", settings.width,
                                       settings.height, settings.fps));
  if (int rc = avformat_alloc_output_context2(&state->format, nullptr, "mp4", settings.output_path.c_str());
      rc < 0 || !state->format)
    return failure("mp4 muxer", rc);

  if (auto opened = state->open_video_codec(); !opened) return std::unexpected(opened.error());
  auto* v = state->video.get();

  state->video_stream = avformat_new_stream(state->format, nullptr);
  if (!state->video_stream) return std::unexpected(std::string("video stream: out of memory"));
  state->video_stream->time_base = v->time_base;
  state->video_stream->avg_frame_rate = v->framerate;
  if (int rc = avcodec_parameters_from_context(state->video_stream->codecpar, v); rc < 0)
    return failure("video stream parameters", rc);

  state->yuv.reset(av_frame_alloc());
  state->audio_frame.reset(av_frame_alloc());
  state->packet.reset(av_packet_alloc());
  if (!state->yuv || !state->audio_frame || !state->packet) return std::unexpected(std::string("frames: out of memory"));
  state->yuv->format = v->pix_fmt;
  state->yuv->width = v->width;
  state->yuv->height = v->height;
  state->yuv->color_primaries = v->color_primaries;
  state->yuv->color_trc = v->color_trc;
  state->yuv->colorspace = v->colorspace;
  state->yuv->color_range = v->color_range;
  if (int rc = av_frame_get_buffer(state->yuv.get(), 0); rc < 0) return failure("video frame", rc);

  if (int rc = avio_open(&state->format->pb, settings.output_path.c_str(), AVIO_FLAG_WRITE); rc < 0)
    return failure(fmt::format("open {}", settings.output_path), rc);
  return std::unique_ptr<Mp4Writer>(new Mp4Writer(std::move(state)));
}

std::expected<void, std::string> Mp4Writer::add_audio(int sample_rate, int channels) {
  auto& s = *state_;
  if (s.header_written || s.audio) return std::unexpected(std::string("audio track: writer already started"));
  if (sample_rate <= 0 || channels < 1 || channels > 2)
    return std::unexpected(fmt::format("audio track: unsupported {} Hz, {} channels", sample_rate, channels));
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  if (!aac) return std::unexpected(std::string("aac encoder: not available"));
  std::unique_ptr<AVCodecContext, CodecFree> a(avcodec_alloc_context3(aac));
  a->sample_fmt = AV_SAMPLE_FMT_FLTP;
  a->sample_rate = sample_rate;
  av_channel_layout_default(&a->ch_layout, channels);
  a->bit_rate = 256000;
  a->time_base = AVRational{1, sample_rate};
  a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int rc = avcodec_open2(a.get(), aac, nullptr); rc < 0) return failure("open aac", rc);
  auto* stream = avformat_new_stream(s.format, nullptr);
  if (!stream) return std::unexpected(std::string("audio stream: out of memory"));
  stream->time_base = a->time_base;
  if (int rc = avcodec_parameters_from_context(stream->codecpar, a.get()); rc < 0)
    return failure("audio stream parameters", rc);
  s.fifo.reset(av_audio_fifo_alloc(a->sample_fmt, channels, a->frame_size * 4));
  if (!s.fifo) return std::unexpected(std::string("audio fifo: out of memory"));
  s.planes.assign(static_cast<std::size_t>(channels), {});
  s.audio_stream = stream;
  s.audio = std::move(a);
  return {};
}

std::expected<void, std::string> Mp4Writer::use_offline_form() {
  auto& s = *state_;
  if (s.header_written) return std::unexpected(std::string("writer already started"));
  s.settings.realtime = false;
  s.settings.container = ContainerForm::faststart;
  if (auto opened = s.open_video_codec(); !opened) return opened;
  if (int rc = avcodec_parameters_from_context(s.video_stream->codecpar, s.video.get()); rc < 0)
    return failure("video stream parameters", rc);
  return {};
}

std::expected<void, std::string> Mp4Writer::set_threads(int threads) {
  auto& s = *state_;
  if (s.header_written) return std::unexpected(std::string("writer already started"));
  s.settings.threads = std::max(0, threads);
  if (auto opened = s.open_video_codec(); !opened) return opened;
  if (int rc = avcodec_parameters_from_context(s.video_stream->codecpar, s.video.get()); rc < 0)
    return failure("video stream parameters", rc);
  return {};
}

bool Mp4Writer::set_container(ContainerForm container) {
  if (state_->header_written) return false;
  state_->settings.container = container;
  return true;
}

std::expected<void, std::string> Mp4Writer::write_header() {
  auto& s = *state_;
  if (s.header_written) return {};
  AVDictionary* options = nullptr;
  if (s.settings.container == ContainerForm::fragmented) {
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    s.format->flush_packets = 1;  // each finished fragment reaches the file at once
    s.sync_fd = ::open(s.settings.output_path.c_str(), O_WRONLY | O_CLOEXEC);
    s.last_sync = std::chrono::steady_clock::now();
  } else {
    av_dict_set(&options, "movflags", "faststart", 0);
  }
  int rc = avformat_write_header(s.format, &options);
  av_dict_free(&options);
  if (rc < 0) return failure("write header", rc);
  s.header_written = true;
  return {};
}

// Converts `frame` into `yuv`. The frame's pixels are lent to the converter (one reference held
// while it reads them), never copied. Worker thread.
std::expected<void, std::string> Mp4Writer::State::convert(const FwSampleBuffer& frame) {
  // The encoder's size is the frame's with an odd side's last pixel left off: no scaling.
  if ((frame.width & ~1) == video->width && (frame.height & ~1) == video->height) {
    if (int rc = av_frame_make_writable(yuv.get()); rc < 0) return failure("video frame", rc);
    if (!converter) converter = std::make_unique<I420Converter>(conversion_threads());
    converter->convert(frame.pixels.get(), frame.stride, frame.width, frame.height,
                       {yuv->data[0], yuv->linesize[0], yuv->data[1], yuv->linesize[1], yuv->data[2], yuv->linesize[2]});
    return {};
  }
  if (!scaler || scaler_width != frame.width || scaler_height != frame.height) {
    sws_freeContext(scaler);
    scaler = new_converter(frame.width, frame.height, *video);
    scaler_width = scaler ? frame.width : 0;
    scaler_height = scaler ? frame.height : 0;
  }
  if (!scaler) return std::unexpected(std::string("convert frame: no scaler"));
  if (!source) source.reset(av_frame_alloc());
  if (!source) return std::unexpected(std::string("convert frame: out of memory"));
  auto* sample = SampleRef::retain(const_cast<FwSampleBuffer*>(&frame)).release();
  const std::size_t bytes = static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
  AVBufferRef* pixels = av_buffer_create(frame.pixels.get(), bytes, &release_sample, sample, AV_BUFFER_FLAG_READONLY);
  if (!pixels) {
    SampleRef::adopt(sample).reset();
    return std::unexpected(std::string("convert frame: out of memory"));
  }
  AVFrame* src = source.get();
  src->buf[0] = pixels;
  src->data[0] = frame.pixels.get();
  src->linesize[0] = frame.stride;
  src->format = AV_PIX_FMT_BGRA;
  src->width = frame.width;
  src->height = frame.height;
  if (int rc = av_frame_make_writable(yuv.get()); rc < 0) {
    av_frame_unref(src);
    return failure("video frame", rc);
  }
  const int rc = sws_scale_frame(scaler, yuv.get(), src);
  av_frame_unref(src);
  if (rc < 0) return failure("convert frame", rc);
  return {};
}

std::expected<void, std::string> Mp4Writer::encode_video(const FwSampleBuffer& frame, int64_t pts_ms) {
  auto& s = *state_;
  if (auto converted = s.convert(frame); !converted) return converted;
  s.yuv->pts = pts_ms;
  return s.encode(s.video.get(), s.video_stream, s.yuv.get());
}

std::expected<void, std::string> Mp4Writer::encode_audio(const float* samples, int frames, int64_t start_ms) {
  auto& s = *state_;
  if (!s.audio) return std::unexpected(std::string("audio: no audio track"));
  const int channels = s.audio->ch_layout.nb_channels;
  const int64_t start_pts = av_rescale(start_ms, s.audio->sample_rate, 1000);
  // A chunk that starts after the queued audio ends begins there; otherwise audio stays contiguous.
  if (av_audio_fifo_size(s.fifo.get()) == 0 && (s.audio_next_pts == AV_NOPTS_VALUE || start_pts > s.audio_next_pts))
    s.audio_next_pts = start_pts;
  void* planes[2] = {};
  for (int c = 0; c < channels; ++c) {
    auto& plane = s.planes[static_cast<std::size_t>(c)];
    plane.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) plane[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(i) * channels + c];
    planes[c] = plane.data();
  }
  if (av_audio_fifo_write(s.fifo.get(), planes, frames) < frames)
    return std::unexpected(std::string("audio fifo: out of memory"));
  return s.drain_fifo(s.audio->frame_size, nullptr);
}

std::expected<void, std::string> Mp4Writer::finish(Deadline deadline) {
  auto& s = *state_;
  if (auto header = write_header(); !header) return header;
  if (auto flushed = s.encode(s.video.get(), s.video_stream, nullptr, &deadline); !flushed) return flushed;
  if (s.audio) {
    if (auto drained = s.drain_fifo(1, &deadline); !drained) return drained;
    if (auto flushed = s.encode(s.audio.get(), s.audio_stream, nullptr, &deadline); !flushed) return flushed;
  }
  if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string("finish: time limit reached"));
  if (int rc = av_write_trailer(s.format); rc < 0) return failure("write trailer", rc);
  if (s.format->pb && s.format->pb->error < 0) return failure("write file", s.format->pb->error);
  if (s.sync_fd >= 0) {
    avio_flush(s.format->pb);
    ::fdatasync(s.sync_fd);
  }
  int rc = avio_closep(&s.format->pb);
  s.close_file();
  if (rc < 0) return failure("close file", rc);
  if (s.settings.container == ContainerForm::fragmented) {
    // The muxer's track IDs are the stream indices plus one.
    std::vector<TrackDuration> tracks;
    for (std::size_t i = 0; i < s.spans.size() && i < s.format->nb_streams; ++i) {
      const AVRational base = s.format->streams[i]->time_base;
      if (s.spans[i].end <= s.spans[i].start || base.num != 1 || base.den <= 0) continue;
      tracks.push_back({static_cast<uint32_t>(i + 1), static_cast<uint32_t>(base.den),
                        static_cast<uint64_t>(s.spans[i].end - s.spans[i].start)});
    }
    // The file is whole either way: without its durations, players that read only its start see
    // the first fragment's length.
    if (auto error = write_fragmented_durations(s.settings.output_path, tracks); !error.empty())
      fmt::print(stderr, "⚠️ [VideoEncoder] durations not written: {}\n", error);
  }
  return {};
}

void Mp4Writer::abandon() { state_->close_file(); }

}  // namespace fw::native
