// One audio source of the native mux: its file's first audio stream decoded and resampled to
// interleaved 48 kHz stereo floats, cut to the part the mix uses. Owned by the muxing thread.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "av_handles/av_deleters.h"

namespace fw::native::audio_mux {

inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;
inline constexpr std::int64_t kTicksPerSecond = 600;                    // media time scale
inline constexpr std::int64_t kSamplesPerTick = kMixRate / kTicksPerSecond;  // 80

// Seconds as ticks of 1/600 s, rounded to the nearest; NaN counts as 0, huge values saturate.
std::int64_t seconds_to_ticks(double seconds);

// A duration in AV_TIME_BASE units as ticks; none when unknown.
std::optional<std::int64_t> duration_ticks(std::int64_t av_duration);

std::string av_error_text(int code);

using FormatCloser = av::InputClose;
using CodecFreer = av::CodecFree;
using SwrFreer = av::SwrFree;
using FrameFreer = av::FrameFree;
using PacketFreer = av::PacketFree;
using InputPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// Opens a media file for reading and reads its stream information; none when FFmpeg cannot (or
// takes it for text).
InputPtr open_media(const std::string& path);

class MuxSource {
 public:
  // The part of the file that starts `skip` samples in and lasts `length` samples (48 kHz), placed at
  // output sample `begin` with gain `volume`. `input` holds an audio stream `stream`.
  static std::expected<MuxSource, std::string> open(const std::string& path, InputPtr input, int stream,
                                                   std::int64_t begin, std::int64_t skip, std::int64_t length,
                                                   float volume);

  std::int64_t begin() const { return begin_; }
  std::int64_t end() const { return begin_ + length_; }
  float volume() const { return volume_; }

  // Fills `out` with up to `frames` stereo frames of the used part, in order; fewer only once the
  // file has ended. Error: "reader failed: <cause>".
  std::expected<std::size_t, std::string> read(float* out, std::size_t frames);

 private:
  MuxSource() = default;
  // Decodes more into the queue; false once the file and the resampler are drained.
  std::expected<bool, std::string> refill();
  std::expected<void, std::string> convert(const AVFrame* frame);

  InputPtr input_;
  CodecPtr decoder_;
  SwrPtr resampler_;
  PacketPtr packet_;
  FramePtr frame_;
  int stream_ = -1;
  std::int64_t begin_ = 0, skip_ = 0, length_ = 0;
  float volume_ = 1.0f;
  std::vector<float> queue_;      // interleaved stereo, from queue_at_
  std::size_t queue_at_ = 0;      // first unread float
  std::int64_t position_ = 0;     // source position (48 kHz frames) of the first unread frame
  bool positioned_ = false;       // the first decoded frame set `position_`
  std::int64_t taken_ = 0;        // frames handed out
  bool input_ended_ = false, drained_ = false;
};

}  // namespace fw::native::audio_mux
