/*
 * Turns the first audio stream of a source file into 16-bit WAV at 48 kHz and keeps the result on
 * disk for reuse. A render request checks the path and stats the source; path, size and time make
 * the key that names the cache folder. On a miss FFmpeg decodes into a temporary file there, frame
 * by frame through the resampler into the WAV sink, and the file is renamed into place once it
 * proves usable. Calls share state through that folder, not through memory.
 */
#include "audio/voice_decode.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/voice_digest.h"
#include "audio/voice_pcm_wav.h"
#include "audio/voice_read_file.h"
#include "common/paths.h"

namespace fw::audio {

namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// The result of fclose is dropped here, so write errors must be caught earlier, by the flush in
// PlainWavSink::finish.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes interleaved s16 samples after a placeholder header; patches the header at the end.
class PlainWavSink {
 public:
  PlainWavSink(std::FILE* file, int channels) : file_(file), channels_(channels) {}
  bool begin() { return write_plain_wav_header(file_, spec(), 0); }
  // A frame is one sample for each channel, so 1024 stereo frames take 1024 * 2 * 2 = 4096 bytes.
  // A block that would pass the limit is left out whole and still counts as success, so an
  // overlong source does not fail.
  bool append(const std::uint8_t* data, int frames) {
    const std::uint64_t bytes = std::uint64_t(frames) * channels_ * 2;
    if (data_bytes_ + bytes > kMaxBytes) return true;  // the 32-bit size fields are full
    if (std::fwrite(data, 1, bytes, file_) != bytes) return false;
    data_bytes_ += bytes;
    frames_ += std::uint64_t(frames);
    return true;
  }
  // The sizes are known only now, so the header is written again over the placeholder. The last
  // flush brings out write errors while they can still be reported.
  bool finish() {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    return write_plain_wav_header(file_, spec(), static_cast<std::uint32_t>(data_bytes_)) && std::fflush(file_) == 0;
  }
  std::uint64_t frames() const { return frames_; }

 private:
  // The RIFF size field holds the data size plus 36, the 44-byte header less its first 8 bytes,
  // and that sum must fit in 32 bits.
  static constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFULL - 36;
  WavSpec spec() const {
    return WavSpec{static_cast<std::uint16_t>(channels_), kDecodedSampleRate, 16, SampleFormat::Int};
  }
  // Borrowed: the caller keeps the file open until after finish and closes it.
  std::FILE* file_;
  int channels_;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t frames_ = 0;
};

struct SourceStat {
  std::uint64_t size = 0;
  unsigned __int128 mtime_ns = 0;
};

std::expected<SourceStat, std::string> stat_source(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("{} (os error {})", std::strerror(errno), errno));
  }
  SourceStat out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // A time before 1970 stays 0. Widening before the multiplication keeps the product from
  // overflowing: 1700000000 s and 123456789 ns give 1700000000123456789.
  if (st.st_mtim.tv_sec >= 0) {
    out.mtime_ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                   static_cast<unsigned>(st.st_mtim.tv_nsec);
  }
  return out;
}

}  // namespace

std::string voice_source_cache_key(const std::string& path_text, std::uint64_t size, unsigned __int128 mtime_ns) {
  // The two numbers have fixed widths, 8 and 16 bytes, so the path needs no separator: the last 24
  // bytes are never part of it.
  std::string bytes = path_display(path_text);
  append_le(bytes, size, 8);
  append_le(bytes, mtime_ns, 16);
  return sha256_hex(bytes);
}

std::expected<std::filesystem::path, std::string> voice_sources_cache_root() {
  auto cache = paths::cache_dir();
  if (!cache) return std::unexpected(std::string("No cache directory available"));
  return *cache / "Framewell" / "voice-sources";
}

std::expected<void, std::string> decode_audio_to_wav(const std::filesystem::path& source,
                                                    const std::filesystem::path& output) {
  AVFormatContext* raw_format = nullptr;
  if (int rc = avformat_open_input(&raw_format, source.c_str(), nullptr, nullptr); rc < 0) {
    return std::unexpected(av_error_text(rc));
  }
  // Ownership starts only here because avformat_open_input frees its context itself when it fails.
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
  if (int rc = avformat_find_stream_info(format.get(), nullptr); rc < 0) return std::unexpected(av_error_text(rc));
  int stream_index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_index = static_cast<int>(i);
      break;
    }
  }
  if (stream_index < 0) return std::unexpected(std::string("no audio stream"));
  AVStream* stream = format->streams[stream_index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return std::unexpected(std::string("no decoder for the audio stream"));
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return std::unexpected(std::string("out of memory"));
  if (int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar); rc < 0) {
    return std::unexpected(av_error_text(rc));
  }
  if (int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) return std::unexpected(av_error_text(rc));
  const int channels = decoder->ch_layout.nb_channels;
  // The count sizes the sample buffer and goes into the header, so it is checked before either is
  // made.
  if (channels <= 0 || channels > 64) return std::unexpected(fmt::format("unusable channel count {}", channels));

  AVChannelLayout in_layout{};
  // Some sources give a channel count without an order; the default layout for that count then
  // stands in, such as stereo for 2.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in_layout, channels);
  } else {
    av_channel_layout_copy(&in_layout, &decoder->ch_layout);
  }
  AVChannelLayout out_layout{};
  // The output takes the input's layout, so channels are neither mixed nor dropped; only rate and
  // sample format change.
  av_channel_layout_copy(&out_layout, &in_layout);
  SwrContext* raw_swr = nullptr;
  int rc = swr_alloc_set_opts2(&raw_swr, &out_layout, AV_SAMPLE_FMT_S16, kDecodedSampleRate, &in_layout,
                               decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
  // The resampler keeps its own copies. Both layouts are released before rc is checked, so the
  // failure path frees them too.
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  std::unique_ptr<SwrContext, SwrCloser> swr(raw_swr);
  if (rc < 0) return std::unexpected(av_error_text(rc));
  if (rc = swr_init(swr.get()); rc < 0) return std::unexpected(av_error_text(rc));

  // The output is created only after the decoder and resampler are ready, so a source refused
  // earlier leaves no file.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(output.c_str(), "wb"));
  if (!file) return std::unexpected(fmt::format("create {}: {}", output.string(), std::strerror(errno)));
  PlainWavSink sink(file.get(), channels);
  if (!sink.begin()) return std::unexpected(fmt::format("write {}: {}", output.string(), std::strerror(errno)));

  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  std::vector<std::uint8_t> converted;
  std::string decode_error;
  // A null input asks for the samples still held in the resampler. Each path that returns false
  // sets decode_error first, which the caller relies on for its message.
  auto convert = [&](const AVFrame* input) -> bool {
    const int in_samples = input ? input->nb_samples : 0;
    // This is an upper bound that includes samples held from earlier calls; only the count that
    // swr_convert returns is written.
    const int capacity = swr_get_out_samples(swr.get(), in_samples);
    if (capacity <= 0) return true;
    converted.resize(std::size_t(capacity) * channels * 2);
    std::uint8_t* out_planes[1] = {converted.data()};
    // extended_data reaches all planes of planar audio, while data has room for only eight.
    const int got = swr_convert(swr.get(), out_planes, capacity,
                                input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, in_samples);
    if (got < 0) {
      decode_error = av_error_text(got);
      return false;
    }
    if (!sink.append(converted.data(), got)) {
      decode_error = fmt::format("write {}: {}", output.string(), std::strerror(errno));
      return false;
    }
    return true;
  };
  // One packet may yield several frames or none. EAGAIN means that the decoder wants more input
  // and EOF that it is empty, so both end the loop as success.
  auto drain = [&]() -> bool {
    for (;;) {
      int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        decode_error = av_error_text(r);
        return false;
      }
      const bool ok = convert(frame.get());
      av_frame_unref(frame.get());
      if (!ok) return false;
    }
  };
  bool ok = true;
  while (ok) {
    int r = av_read_frame(format.get(), packet.get());
    if (r < 0) break;  // end of input (or an unreadable tail: keep what decoded)
    if (packet->stream_index == stream_index) {
      // A damaged packet is skipped, as players do; the frame count decides the outcome.
      if (avcodec_send_packet(decoder.get(), packet.get()) >= 0) ok = drain();
    }
    av_packet_unref(packet.get());
  }
  if (ok) {
    // A null packet makes the decoder release the frames it has delayed. This must come before the
    // resampler is flushed, or those frames would arrive after its tail.
    avcodec_send_packet(decoder.get(), nullptr);
    ok = drain();
  }
  if (ok) ok = convert(nullptr);  // flush the resampler
  if (!ok) return std::unexpected(decode_error);
  if (sink.frames() == 0) return std::unexpected(std::string("no audio frames decoded"));
  if (!sink.finish()) return std::unexpected(fmt::format("write {}: {}", output.string(), std::strerror(errno)));
  return {};
}

std::expected<std::filesystem::path, std::string> decode_voice_source(const std::filesystem::path& source) {
  auto stat = stat_source(source);
  if (!stat) return std::unexpected(stat.error());
  const std::string key = voice_source_cache_key(source.native(), stat->size, stat->mtime_ns);
  auto root = voice_sources_cache_root();
  if (!root) return std::unexpected(root.error());
  const std::filesystem::path job = *root / key;
  std::error_code ec;
  std::filesystem::create_directories(job, ec);
  if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
  const std::filesystem::path result = job / "source.wav";
  // Testing for a usable WAV and not mere existence means that an empty leftover is converted
  // again.
  if (is_usable_wav(result)) return result;

  // The random name keeps simultaneous decodes of one source apart, and the shared folder lets the
  // rename replace the result in one step.
  const std::filesystem::path temporary = job / fmt::format("source-{}.wav", random_uuid_v4());
  auto decoded = decode_audio_to_wav(source, temporary);
  if (decoded && is_usable_wav(temporary)) {
    std::filesystem::rename(temporary, result, ec);
    if (!ec) return result;
    // The text is copied first because the removal below reuses ec.
    const std::string cause = ec.message();
    std::filesystem::remove(temporary, ec);
    return std::unexpected(fmt::format("Could not save decoded voice source: {}", cause));
  }
  std::filesystem::remove(temporary, ec);
  const std::string message = decoded ? std::string("no audio frames decoded") : decoded.error();
  return std::unexpected(
      fmt::format("Could not read an audio track from {}: {}", path_display(source.native()), message));
}

std::expected<std::vector<std::uint8_t>, std::string> decode_audio_for_render_bytes(const std::string& source_path) {
  std::error_code ec;
  // The empty test must come first, since front() on an empty string is undefined.
  if (source_path.empty() || source_path.front() != '/' ||
      !std::filesystem::is_regular_file(std::filesystem::path(source_path), ec)) {
    return std::unexpected(std::string("Audio source must be an existing absolute file path"));
  }
  auto wav = decode_voice_source(source_path);
  if (!wav) return std::unexpected(wav.error());
  auto text = read_whole_file(*wav, kDecodedVoiceReadBytes);
  if (!text) return std::unexpected(text.error());
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace fw::audio
