// av_mux_audio_into_video over FFmpeg: the video stream's packets are copied, the sources are mixed
// on one 48 kHz timeline and encoded with FFmpeg's native AAC encoder, and the two are interleaved by
// time into an MP4 whose index is moved to the front. One plain loop on the calling thread: every
// read, decode, encode and write result is checked, and the first failure ends the call.
#include "av_audio_mux.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio_mux/mux_source.h"

namespace fw::native::audio_mux {
namespace {

constexpr int kBitRate = 256000;

using Result = std::expected<void, std::string>;

// avformat_free_context does not close the file behind pb, so it is closed here first. This runs
// on every exit from the mux, after a failure too.
struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Takes the first match in container order, not the stream a player would prefer; -1 when there is
// none.
int first_stream_of(const AVFormatContext* input, AVMediaType type) {
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  return -1;
}

// The asset's duration: the container's, else the longest stream's.
std::optional<std::int64_t> media_duration_ticks(const AVFormatContext* input) {
  if (auto container = duration_ticks(input->duration)) return container;
  // Stays empty when no stream knows its duration, and each caller picks its own fallback: 0 for
  // the video, a very large value for an audio source.
  std::optional<std::int64_t> longest;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    if (st->duration == AV_NOPTS_VALUE) continue;
    const std::int64_t t = av_rescale_q_rnd(st->duration, st->time_base, AVRational{1, kTicksPerSecond},
                                            AV_ROUND_NEAR_INF);
    longest = std::max(longest.value_or(0), t);
  }
  return longest;
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xC3 has the top bits 110, so n is 2 and one
    // continuation byte must follow. A stray continuation byte such as 0x80 matches no form and
    // gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// Serves one call of run. The steps depend on their order: open_sources cuts the sources to the
// video's length, and open_writer needs the video's codec parameters and must know whether there
// is any audio at all.
class Mux {
 public:
  Result run(const char* video_path, const MuxAudioInput* inputs, int count, const char* output_path);

 private:
  Result open_video(const char* path);
  Result open_sources(const MuxAudioInput* inputs, int count);
  Result open_writer(const char* path);
  Result read_next_video_packet();
  Result encode_next_audio_chunk();
  Result write_encoded();

  InputPtr video_;
  int video_stream_ = -1;
  // 0 when the duration is unknown; sources placed at 0 or later then get no room and are skipped.
  std::int64_t video_ticks_ = 0;  // D
  std::vector<MuxSource> sources_;
  std::int64_t audio_end_ = 0;  // output samples of the mix
  OutputPtr output_;
  AVStream* out_video_ = nullptr;
  AVStream* out_audio_ = nullptr;
  CodecPtr encoder_;
  FramePtr audio_frame_;
  // Holds the one video packet read ahead and waiting for its turn while audio is encoded, so
  // nothing else may use it in between.
  PacketPtr packet_;
  // Also serves as the timestamp of the next audio frame and as the audio side of the interleaving
  // decision.
  std::int64_t audio_at_ = 0;  // next output sample to mix
  bool video_done_ = false, audio_done_ = false;
};

Result Mux::open_video(const char* path) {
  video_ = open_media(path);
  if (!video_) return fail("video has no video track");
  video_stream_ = first_stream_of(video_.get(), AVMEDIA_TYPE_VIDEO);
  if (video_stream_ < 0) return fail("video has no video track");
  for (unsigned i = 0; i < video_->nb_streams; ++i)
    if (static_cast<int>(i) != video_stream_) video_->streams[i]->discard = AVDISCARD_ALL;
  video_ticks_ = media_duration_ticks(video_.get()).value_or(0);
  return {};
}

// A source that cannot be opened, or has no streams, fails the whole call; one without audio, or
// whose range is empty or outside the video, is skipped.
Result Mux::open_sources(const MuxAudioInput* inputs, int count) {
  for (int i = 0; i < count; ++i) {
    const MuxAudioInput& in = inputs[i];
    const std::string path = in.path ? in.path : "";
    InputPtr media = in.path ? open_media(path) : nullptr;
    if (!media || media->nb_streams == 0)
      return fail("unsupported audio source (AVFoundation cannot demux/decode): " + path);
    const int stream = first_stream_of(media.get(), AVMEDIA_TYPE_AUDIO);
    if (stream < 0) continue;  // tracks, but none of audio
    const std::int64_t start = seconds_to_ticks(in.source_start_seconds);
    std::int64_t length = seconds_to_ticks(in.duration_seconds);
    // What is left of the source after its start offset. An unknown duration counts as huge, so
    // that only the requested length and the room on the video limit the range.
    const std::int64_t available = media_duration_ticks(media.get()).value_or(INT64_MAX / 1024) - start;
    if (available <= 0) continue;
    length = std::min(length, available);
    const std::int64_t at = seconds_to_ticks(in.output_start_seconds);
    // The mix never outlasts the video. With a 9 s video and a 10 s source read from 4 s, placed
    // at 5 s with 8 s requested: available is 6 s, room is 4 s, so 4 s are used.
    const std::int64_t room = video_ticks_ - at;
    if (room <= 0) continue;
    length = std::min(length, room);
    if (length <= 0) continue;
    auto source = MuxSource::open(path, std::move(media), stream, at * kSamplesPerTick, start * kSamplesPerTick,
                                  length * kSamplesPerTick, static_cast<float>(in.volume));
    if (!source) return fail(source.error());
    audio_end_ = std::max(audio_end_, source->end());
    sources_.push_back(std::move(*source));
  }
  return {};
}

// Runs only after the video and all sources have opened, so a bad input leaves an existing file at
// the output path untouched; from here on that file is gone.
Result Mux::open_writer(const char* path) {
  ::unlink(path);
  AVFormatContext* raw = nullptr;
  if (int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", path); rc < 0 || !raw)
    return fail("writer create failed: " + av_error_text(rc < 0 ? rc : AVERROR_UNKNOWN));
  output_.reset(raw);
  if (int rc = avio_open(&output_->pb, path, AVIO_FLAG_WRITE); rc < 0)
    return fail("writer create failed: " + av_error_text(rc));

  const AVStream* in = video_->streams[video_stream_];
  out_video_ = avformat_new_stream(output_.get(), nullptr);
  if (!out_video_ || avcodec_parameters_copy(out_video_->codecpar, in->codecpar) < 0)
    return fail("writer cannot add passthrough video input");
  // The tag belongs to the source's container and may not be valid in MP4; 0 lets the muxer choose
  // its own.
  out_video_->codecpar->codec_tag = 0;
  // Only a request: avformat_write_header may choose another time base, which is why packets are
  // rescaled before they are written.
  out_video_->time_base = in->time_base;
  out_video_->avg_frame_rate = in->avg_frame_rate;
  // The display matrix carries the rotation; without it a video stored sideways would no longer
  // play upright.
  std::size_t matrix_size = 0;
  if (const std::uint8_t* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &matrix_size)) {
    std::uint8_t* copy = av_stream_new_side_data(out_video_, AV_PKT_DATA_DISPLAYMATRIX, matrix_size);
    if (!copy) return fail("writer cannot add passthrough video input");
    std::memcpy(copy, matrix, matrix_size);
  }

  if (!sources_.empty()) {
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return fail("writer cannot add audio input");
    encoder_.reset(avcodec_alloc_context3(aac));
    if (!encoder_) return fail("writer cannot add audio input");
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = kMixRate;
    encoder_->bit_rate = kBitRate;
    // One tick per sample, so a frame's pts is simply its position on the mix timeline.
    encoder_->time_base = AVRational{1, kMixRate};
    av_channel_layout_default(&encoder_->ch_layout, kMixChannels);
    // MP4 keeps the AAC configuration in its header rather than in the packets. The flag must be
    // set before avcodec_open2, and the stream parameters are copied after it, once the
    // configuration exists.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder_.get(), aac, nullptr) < 0) return fail("writer cannot add audio input");
    out_audio_ = avformat_new_stream(output_.get(), nullptr);
    if (!out_audio_ || avcodec_parameters_from_context(out_audio_->codecpar, encoder_.get()) < 0)
      return fail("writer cannot add audio input");
    out_audio_->time_base = encoder_->time_base;
    audio_frame_.reset(av_frame_alloc());
    if (!audio_frame_) return fail("writer cannot add audio input");
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int rc = avformat_write_header(output_.get(), &options);
  av_dict_free(&options);
  if (rc < 0) return fail("writer start failed: " + av_error_text(rc));
  packet_.reset(av_packet_alloc());
  if (!packet_) return fail("writer start failed: out of memory");
  return {};
}

// Reads the next packet of the video stream into packet_; video_done_ at the end.
Result Mux::read_next_video_packet() {
  for (;;) {
    const int rc = av_read_frame(video_.get(), packet_.get());
    if (rc == AVERROR_EOF) {
      video_done_ = true;
      return {};
    }
    if (rc < 0) return fail("reader failed: " + av_error_text(rc));
    if (packet_->stream_index == video_stream_) break;
    // Releases a packet of another stream before the next read reuses packet_; otherwise its data
    // would leak.
    av_packet_unref(packet_.get());
  }
  return {};
}

// Writes every packet the encoder has ready.
Result Mux::write_encoded() {
  // A separate packet, because packet_ may still hold the video packet that is waiting to be
  // written.
  PacketPtr encoded(av_packet_alloc());
  if (!encoded) return fail("writer finish failed: out of memory");
  for (;;) {
    const int rc = avcodec_receive_packet(encoder_.get(), encoded.get());
    // EAGAIN means the encoder wants another frame first; EOF means it is drained after the flush.
    // Both end the loop normally.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return fail("writer finish failed: " + av_error_text(rc));
    av_packet_rescale_ts(encoded.get(), encoder_->time_base, out_audio_->time_base);
    encoded->stream_index = out_audio_->index;
    // Takes over the packet's data and leaves it blank, so the same packet can receive the next
    // one.
    if (int written = av_interleaved_write_frame(output_.get(), encoded.get()); written < 0)
      return fail("writer finish failed: " + av_error_text(written));
  }
}

// Mixes and encodes the next encoder frame of the timeline; at its end flushes the encoder.
Result Mux::encode_next_audio_chunk() {
  // The null frame makes the encoder give out the packets it still holds back. It is sent once,
  // since audio_done_ stops further calls.
  if (audio_at_ >= audio_end_) {
    if (int rc = avcodec_send_frame(encoder_.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
      return fail("writer finish failed: " + av_error_text(rc));
    audio_done_ = true;
    return write_encoded();
  }
  const int frame_size = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
  // The last frame may be short: with 2500 samples to mix and a frame size of 1024, the frames
  // hold 1024, 1024 and 452.
  const auto frames = static_cast<int>(std::min<std::int64_t>(frame_size, audio_end_ - audio_at_));
  // Starts as silence, which is what remains wherever no source plays.
  std::vector<float> mix(static_cast<std::size_t>(frames) * kMixChannels, 0.0f);
  std::vector<float> part(mix.size());
  for (MuxSource& source : sources_) {
    // The part of this frame the source covers. For a frame from 1024 to 2048 and a source
    // beginning at 1500, 548 samples per channel are read and added from offset 476. As audio_at_
    // only moves forward, each source is read in order.
    const std::int64_t from = std::max(audio_at_, source.begin());
    const std::int64_t to = std::min(audio_at_ + frames, source.end());
    if (from >= to) continue;
    auto got = source.read(part.data(), static_cast<std::size_t>(to - from));
    if (!got) return fail(got.error());
    float* into = mix.data() + (from - audio_at_) * kMixChannels;
    // Only what was really read is added, so a short read leaves silence and old contents of part
    // never reach the mix.
    for (std::size_t i = 0; i < *got * kMixChannels; ++i) into[i] += part[i] * source.volume();
  }
  // These fields are set for every frame because av_frame_unref below resets them, and
  // av_frame_get_buffer needs them to size the planes.
  audio_frame_->nb_samples = frames;
  audio_frame_->format = encoder_->sample_fmt;
  audio_frame_->sample_rate = kMixRate;
  if (av_channel_layout_copy(&audio_frame_->ch_layout, &encoder_->ch_layout) < 0 ||
      av_frame_get_buffer(audio_frame_.get(), 0) < 0)
    return fail("writer finish failed: out of memory");
  // The mix is clipped to 16-bit samples, as the writer's input takes them.
  for (int c = 0; c < kMixChannels; ++c) {
    auto* plane = reinterpret_cast<float*>(audio_frame_->data[c]);
    for (int i = 0; i < frames; ++i) {
      // A sum of 1.2 becomes 39322 and is clipped to 32767, giving about 0.99997; 0.5 becomes
      // 16384 and stays 0.5.
      const float s = std::clamp(std::nearbyint(mix[static_cast<std::size_t>(i) * kMixChannels + c] * 32768.0f),
                                 -32768.0f, 32767.0f);
      plane[i] = s / 32768.0f;
    }
  }
  audio_frame_->pts = audio_at_;
  const int rc = avcodec_send_frame(encoder_.get(), audio_frame_.get());
  // The encoder keeps its own reference to the data it needs, so the frame can be emptied at once,
  // also when sending failed.
  av_frame_unref(audio_frame_.get());
  if (rc < 0) return fail("writer finish failed: " + av_error_text(rc));
  audio_at_ += frames;
  return write_encoded();
}

// Writes whichever stream is behind in time until both are finished. A video packet is always read
// ahead, so that its time can be compared with the audio position.
Result Mux::run(const char* video_path, const MuxAudioInput* inputs, int count, const char* output_path) {
  if (!video_path || !output_path) return fail("video has no video track");
  if (auto opened = open_video(video_path); !opened) return opened;
  if (auto opened = open_sources(inputs, inputs ? count : 0); !opened) return opened;
  if (auto opened = open_writer(output_path); !opened) return opened;
  audio_done_ = sources_.empty();
  const AVStream* in = video_->streams[video_stream_];
  if (auto read = read_next_video_packet(); !read) return read;
  while (!video_done_ || !audio_done_) {
    bool video_next = !video_done_;
    if (video_next && !audio_done_) {
      // Packets arrive in decode order, so dts rises steadily where pts can jump back and forth
      // with B-frames.
      const std::int64_t at = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
      // Video goes first on a tie or without a timestamp. With audio_at_ at 48000 (1 s), a packet
      // at 1.0 s is written, while one at 1.04 s waits for more audio.
      video_next = at == AV_NOPTS_VALUE ||
                   av_compare_ts(at, in->time_base, audio_at_, AVRational{1, kMixRate}) <= 0;
    }
    if (video_next) {
      // Must follow the comparison above, which reads the timestamps in the input's time base.
      av_packet_rescale_ts(packet_.get(), in->time_base, out_video_->time_base);
      packet_->stream_index = out_video_->index;
      // The byte position refers to the input file and means nothing in the output.
      packet_->pos = -1;
      if (int rc = av_interleaved_write_frame(output_.get(), packet_.get()); rc < 0)
        return fail("writer finish failed: " + av_error_text(rc));
      if (auto read = read_next_video_packet(); !read) return read;
    } else if (auto encoded = encode_next_audio_chunk(); !encoded) {
      return encoded;
    }
  }
  // Writes out packets still queued for interleaving, then the index, and moves it to the front.
  // The encoder has been flushed by now, as the loop ends only with audio_done_ set.
  if (int rc = av_write_trailer(output_.get()); rc < 0) return fail("writer finish failed: " + av_error_text(rc));
  return {};
}

// Cuts the text to capacity - 1 bytes plus the terminator: "video" with capacity 5 becomes "vide".
// A text that is not UTF-8, for instance through the bytes of a path, is replaced as a whole.
void copy_error(const std::string& text, char* error, std::int32_t capacity) {
  if (error == nullptr || capacity <= 0) return;
  const std::string shown = is_utf8(text) ? text : std::string("unknown error");
  const std::size_t n = std::min(shown.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(error, shown.data(), n);
  error[n] = '\0';
}

}  // namespace
}  // namespace fw::native::audio_mux

// Answers 0 on success and 1 on failure, and writes to error only on failure. Exceptions are
// turned into texts here because they must not cross the C boundary.
extern "C" std::int32_t av_mux_audio_into_video(const char* video_path, const MuxAudioInput* inputs,
                                                std::int32_t input_count, const char* output_path, char* error,
                                                std::int32_t error_capacity) {
  // Callers lay out this struct on their side of the C interface, so a change of its size must
  // stop the build.
  static_assert(sizeof(MuxAudioInput) == 40);
  using namespace fw::native::audio_mux;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_WARNING); });  // no per-file muxer chatter
  // Empty means success, so every failure needs a non-empty text.
  std::string failure;
  try {
    // Lives only inside the try block, so the output file is closed before the function returns.
    Mux mux;
    if (auto done = mux.run(video_path, inputs, input_count, output_path); !done) failure = done.error();
  } catch (const std::exception& e) {
    failure = std::string("writer finish failed: ") + e.what();
  } catch (...) {
    failure = "writer finish failed: unknown error";
  }
  if (failure.empty()) return 0;
  copy_error(failure, error, error_capacity);
  return 1;
}
