// The render encoder threads of an export: each owns one writer (with an optional AAC track) and
// answers the commands of its channel one at a time. Run each on a new thread; they return nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "encoder/encoder_command.h"

namespace fw::encoder {

struct RenderEncoderSettings {
  std::optional<std::uint64_t> bitrate;  // bits per second; none = the writer's default
  std::string output_path;
  std::string color_space;
  std::uint64_t width = 0, height = 0;
  std::uint32_t fps = 30;
  bool add_audio_track = false;
  std::uint32_t audio_sample_rate = 48'000;
  std::uint32_t audio_channels = 2;
  std::uint32_t encoder_threads = 0;  // the H.264 encoder's threads; 0: its own choice
  // A parallel render window's segment: its finish leaves the other windows' capture streams
  // running (the render tears them down once every window is done).
  bool keeps_capture_streams = false;
};

// The browser render (hidden render windows).
void run_render_encoder_thread(RenderEncoderSettings settings, EncoderCommandReceiver commands,
                               const VideoWriterApi& api = native_video_writer());
// The composition render (frames and audio pushed by the interface). `created`, when given, is
// answered once the writer and its audio track are ready, or with the start's rejection text:
// "Failed to create encoder: <cause>", "Failed to add audio track: <cause>".
void run_render_audio_encoder_thread(RenderEncoderSettings settings, EncoderCommandReceiver commands,
                                     std::optional<OneShotSender<Ack>> created = std::nullopt,
                                     const VideoWriterApi& api = native_video_writer());

// RGBA to BGRA in place: swaps bytes 0 and 2 of every whole 4-byte pixel.
void swap_red_blue(std::vector<std::uint8_t>& pixels);

}  // namespace fw::encoder
