// One MP4 file with an H.264 (libx264) video stream and an optional AAC stream, written with FFmpeg.
//
// Created and configured on the owner's thread; after `write_header` every call comes from one
// thread at a time (the handle's worker). Times: video pts in ms (time base 1/1000), audio start
// times in ms, the finish deadline on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "video_encoder/encoder_settings.h"

struct FwSampleBuffer;

namespace fw::native {

class Mp4Writer {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the video encoder and the output file (created or truncated now).
  static std::expected<std::unique_ptr<Mp4Writer>, std::string> open(const EncoderSettings& settings);
  ~Mp4Writer();

  // AAC at 256 kbit/s, 1 or 2 channels; before `write_header` only.
  std::expected<void, std::string> add_audio(int sample_rate, int channels);
  // Chooses the container form; false once the header is written.
  bool set_container(ContainerForm container);
  // Reopens the video encoder with the offline preset and chooses the faststart form, keeping the
  // size, rate and colours; before `write_header` only.
  std::expected<void, std::string> use_offline_form();
  // Reopens the video encoder with `threads` threads (0: its own choice); before `write_header` only.
  std::expected<void, std::string> set_threads(int threads);
  // Writes the container header; for the fragmented form, "ftyp" and the empty "moov".
  std::expected<void, std::string> write_header();

  // Converts a BGRA frame (BT.709, limited range; scaled when its size differs) and encodes it.
  std::expected<void, std::string> encode_video(const FwSampleBuffer& frame, int64_t pts_ms);
  // Interleaved samples, `frames` frames of the track's channel count, starting at `start_ms`.
  std::expected<void, std::string> encode_audio(const float* samples, int frames, int64_t start_ms);

  // Flushes both encoders, writes the index and closes the file; gives up at the deadline.
  std::expected<void, std::string> finish(Deadline deadline);
  // Closes the file as it stands, without an index (a fragmented file keeps its fragments).
  void abandon();

  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

 private:
  struct State;
  explicit Mp4Writer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// FFmpeg's text for an error code.
std::string av_error_text(int code);

}  // namespace fw::native
