/*
 * Decodes one audio stream on demand and hands out the wanted stretch of it as stereo floats.
 * open() prepares decoder, resampler and file position; read() then copies from a queue and calls
 * refill() when it is empty, which drives demuxer and decoder until convert() has appended
 * samples. position_ follows the place in the source, skip_ marks the first wanted frame and
 * taken_ counts what was handed out. Reading only goes forward, and the start and gain are merely
 * stored for the caller.
 */
#include "audio_mux/mux_source.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fw::native::audio_mux {

std::int64_t seconds_to_ticks(double seconds) {
  // Checked first because clamp lets NaN through, and llround has no defined result for it.
  if (std::isnan(seconds)) return 0;
  // The limit keeps llround in range and leaves room to multiply the ticks by kSamplesPerTick (80)
  // without overflow. In the normal range 0.25 s gives 150 ticks.
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1024);
  return static_cast<std::int64_t>(std::llround(std::clamp(seconds * kTicksPerSecond, -kLimit, kLimit)));
}

std::optional<std::int64_t> duration_ticks(std::int64_t av_duration) {
  // A negative duration counts as unknown too. Otherwise 1500000 units, 1.5 s, give 900 ticks.
  if (av_duration == AV_NOPTS_VALUE || av_duration < 0) return std::nullopt;
  return av_rescale_rnd(av_duration, kTicksPerSecond, AV_TIME_BASE, AV_ROUND_NEAR_INF);
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

InputPtr open_media(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // On failure FFmpeg frees the context itself, so there is nothing to close here. Once InputPtr
  // holds it, the early returns below close the file.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  InputPtr input(raw);
  // FFmpeg reads a text file as ANSI art ("tty"); no media framework takes that for media.
  if (std::strcmp(input->iformat->name, "tty") == 0) return nullptr;
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

// Owns `input` from the call on, so a failed open also closes the file.
std::expected<MuxSource, std::string> MuxSource::open(const std::string& path, InputPtr input, int stream,
                                                     std::int64_t begin, std::int64_t skip, std::int64_t length,
                                                     float volume) {
  const auto unsupported = [&] {
    return std::unexpected("unsupported audio source (AVFoundation cannot demux/decode): " + path);
  };
  MuxSource source;
  AVStream* st = input->streams[stream];
  // Lets the demuxer skip the other streams' packets; refill() still checks the index of those
  // that arrive.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return unsupported();
  source.decoder_.reset(avcodec_alloc_context3(codec));
  if (!source.decoder_ || avcodec_parameters_to_context(source.decoder_.get(), st->codecpar) < 0 ||
      avcodec_open2(source.decoder_.get(), codec, nullptr) < 0)
    return unsupported();
  AVChannelLayout in_layout{};
  // The resampler needs a definite layout. When the file gives only a channel count, the default
  // for that count is used, 2 becoming stereo; a count of 0 is taken as mono.
  if (source.decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || source.decoder_->ch_layout.nb_channels == 0)
    av_channel_layout_default(&in_layout, std::max(source.decoder_->ch_layout.nb_channels, 1));
  else
    av_channel_layout_copy(&in_layout, &source.decoder_->ch_layout);
  AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  const int configured = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, kMixRate, &in_layout,
                                             source.decoder_->sample_fmt, source.decoder_->sample_rate, 0, nullptr);
  // Released before the result is checked, so the failure path does not leak it. The resampler
  // likewise gets its owner first.
  av_channel_layout_uninit(&in_layout);
  source.resampler_.reset(swr);
  if (configured < 0 || swr_init(swr) < 0) return unsupported();
  source.packet_.reset(av_packet_alloc());
  source.frame_.reset(av_frame_alloc());
  if (!source.packet_ || !source.frame_) return std::unexpected(std::string("reader failed: out of memory"));
  // A skip of 12000 frames is 0.25 s, or 11025 in a 1/44100 time base. After a successful seek the
  // decoder is flushed so that nothing from the old place remains in it.
  if (skip > 0) {
    // Lands at or before the wanted point; the samples before it are dropped by position.
    const std::int64_t target = av_rescale_q(skip, AVRational{1, kMixRate}, st->time_base);
    if (av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
      avcodec_flush_buffers(source.decoder_.get());
    else
      av_seek_frame(input.get(), stream, 0, AVSEEK_FLAG_BACKWARD);  // read from the start instead
  }
  source.input_ = std::move(input);
  source.stream_ = stream;
  source.begin_ = begin;
  source.skip_ = skip;
  source.length_ = length;
  source.volume_ = volume;
  return source;
}

// A null frame flushes the samples the resampler still holds back.
std::expected<void, std::string> MuxSource::convert(const AVFrame* frame) {
  // Only the first frame sets the position; from there read() counts frames itself. After a seek
  // this is what tells how much to drop. Without a timestamp the position stays 0.
  if (frame && !positioned_) {
    const std::int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
      position_ = av_rescale_q(pts, input_->streams[stream_]->time_base, AVRational{1, kMixRate});
    positioned_ = true;
  }
  const int in_samples = frame ? frame->nb_samples : 0;
  const int room = swr_get_out_samples(resampler_.get(), in_samples);
  if (room < 0) return std::unexpected("reader failed: " + av_error_text(room));
  // Waits until at least half the queue has been read, so the unread rest is not moved on each
  // call. It must come before `used` is taken, as it shifts the data.
  if (queue_at_ > 0 && queue_at_ * 2 >= queue_.size()) {  // drop what has been read
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_at_));
    queue_at_ = 0;
  }
  const std::size_t used = queue_.size();
  // `room` is an upper bound, so the queue grows to it and is cut to the real count after the
  // conversion. The output pointer is taken after the resize, which may move the buffer.
  queue_.resize(used + static_cast<std::size_t>(room) * kMixChannels);
  auto* out = reinterpret_cast<std::uint8_t*>(queue_.data() + used);
  const int made = swr_convert(resampler_.get(), &out, room,
                               frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, in_samples);
  if (made < 0) {
    // Removes the unfilled space, which would otherwise be read as silence.
    queue_.resize(used);
    return std::unexpected("reader failed: " + av_error_text(made));
  }
  queue_.resize(used + static_cast<std::size_t>(made) * kMixChannels);
  return {};
}

std::expected<bool, std::string> MuxSource::refill() {
  // Compares the unread amount, not the queue size, because convert() may also drop the part
  // already read. A frame can yield no samples yet, hence the loop.
  const std::size_t before = queue_.size() - queue_at_;
  while (queue_.size() - queue_at_ == before) {
    // Tested on each pass: if the final flush adds samples this call still returns true, and the
    // next one returns false.
    if (drained_) return false;
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) {
      auto converted = convert(frame_.get());
      av_frame_unref(frame_.get());
      if (!converted) return std::unexpected(converted.error());
      continue;
    }
    // The decoder is empty, but the resampler may still hold a tail, so it is flushed once.
    if (received == AVERROR_EOF) {
      if (auto flushed = convert(nullptr); !flushed) return std::unexpected(flushed.error());
      drained_ = true;
      continue;
    }
    if (received != AVERROR(EAGAIN)) return std::unexpected("reader failed: " + av_error_text(received));
    // After the end of input has been signalled the decoder must not ask for more; without this
    // check the loop could spin forever.
    if (input_ended_) return std::unexpected(std::string("reader failed: the decoder stalled"));
    const int read = av_read_frame(input_.get(), packet_.get());
    if (read == AVERROR_EOF) {
      input_ended_ = true;
      // The null packet starts draining. AVERROR_EOF only says that draining had already begun.
      if (int sent = avcodec_send_packet(decoder_.get(), nullptr); sent < 0 && sent != AVERROR_EOF)
        return std::unexpected("reader failed: " + av_error_text(sent));
      continue;
    }
    if (read < 0) return std::unexpected("reader failed: " + av_error_text(read));
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_.get());
      continue;
    }
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    // The decoder keeps its own reference, so the packet is released whether or not the send
    // worked.
    av_packet_unref(packet_.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return std::unexpected("reader failed: " + av_error_text(sent));
  }
  return true;
}

// Returns fewer frames when `length_` is reached as well as when the file ends, and 0 from then
// on. The gain is not applied here.
std::expected<std::size_t, std::string> MuxSource::read(float* out, std::size_t frames) {
  std::size_t produced = 0;
  while (produced < frames && taken_ < length_) {
    std::size_t available = (queue_.size() - queue_at_) / kMixChannels;
    if (available == 0) {
      auto more = refill();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      continue;
    }
    // A seek may land early: at position 11000 with a skip of 12000, 1000 frames are dropped, over
    // several passes if the queue holds fewer.
    if (position_ < skip_) {
      const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(skip_ - position_, available));
      queue_at_ += drop * kMixChannels;
      position_ += static_cast<std::int64_t>(drop);
      continue;
    }
    // The smallest of what is queued, what fits in `out` and what is left of the wanted length.
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(available), static_cast<std::int64_t>(frames - produced),
                                length_ - taken_}));
    std::memcpy(out + produced * kMixChannels, queue_.data() + queue_at_, take * kMixChannels * sizeof(float));
    queue_at_ += take * kMixChannels;
    position_ += static_cast<std::int64_t>(take);
    taken_ += static_cast<std::int64_t>(take);
    produced += take;
  }
  return produced;
}

}  // namespace fw::native::audio_mux
