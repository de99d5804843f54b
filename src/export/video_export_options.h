// `StartCompositionRenderOptions`: the one options record of both video export commands, as pages
// send it under "options" (an object with 23 snake_case keys, or the 23 values as an array in
// declaration order), and the values both commands derive from it. Plain values; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_reader.h"
#include "export/mux_source_input.h"

namespace fw::exports {

struct StartCompositionRenderOptions {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  std::optional<std::uint32_t> viewport_width;   // points
  std::optional<std::uint32_t> viewport_height;  // points
  std::uint32_t fps = 0;
  std::uint32_t duration_frames = 0;
  std::optional<std::uint32_t> source_fps;
  std::optional<std::uint32_t> source_duration_frames;
  std::optional<std::uint32_t> source_start_frame;
  std::string output_filename;  // empty: a generated name
  std::optional<std::uint64_t> video_bitrate_bps;
  std::optional<bool> webcodecs_canvas;
  std::optional<bool> webcodecs_native_encode;  // read, no effect
  std::optional<std::uint32_t> webcodecs_render_frames;  // read, no effect
  std::optional<std::uint32_t> webcodecs_drop_first_frames;  // read, no effect
  std::optional<std::uint32_t> webcodecs_warmup_duplicate_frames;  // read, no effect
  std::optional<std::string> renderer_variant;
  bool has_audio = false;
  std::optional<std::uint32_t> sample_rate;   // Hz
  std::optional<std::uint32_t> num_channels;
  std::optional<std::string> color_space;
  std::optional<double> webcodecs_audio_mix_duration_seconds;  // read, no effect
  std::optional<std::vector<WebCodecsAudioSourceMuxInput>> webcodecs_audio_sources;  // read, no effect

  // Unknown keys ignored; "missing field `<key>`" after the whole object is read (width, height, fps,
  // duration_frames, output_filename, has_audio in that order); null refused for those six and
  // absent for the rest; arrays of exactly 23 values ("invalid length <n>, expected …").
  static json::Read<StartCompositionRenderOptions> read_json(const json::Value& value);
};

// What both video commands take from the options beyond the plain fields.
struct VideoExportDerived {
  std::uint32_t viewport_width = 0;   // `viewport_width` or `width`
  std::uint32_t viewport_height = 0;  // `viewport_height` or `height`
  std::uint32_t source_fps = 0;       // `source_fps` or `fps`
  std::uint32_t source_frame_count = 0;  // `source_duration_frames` or `duration_frames`
  std::uint32_t source_start_frame = 0;  // clamped to the last source frame (a count of 0 taken as 1)
  std::uint32_t sample_rate = 48000;     // Hz
  std::uint32_t num_channels = 2;
};

VideoExportDerived derive_video_export_values(const StartCompositionRenderOptions& options);

// Pages send bare names: a non-empty name holding "/" or being "." or ".." is refused with "Video
// output filename must be a filename, not a path". Empty (a generated name) passes.
std::expected<void, std::string> check_video_output_filename(std::string_view name);

// Clears an output path before its writer starts: a file or link there is deleted ("Failed to delete
// existing file: <cause>"); a directory is never removed ("Failed to delete existing file: Is a
// directory"). `announce` prints "🗑️ Deleting existing file: <path>" first. Blocking; any thread.
std::expected<void, std::string> clear_video_output_path(const std::filesystem::path& path, bool announce);

}  // namespace fw::exports
