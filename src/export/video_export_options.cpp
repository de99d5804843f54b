/*
 * Reads the options record of the video exports and prepares the values and the path that an
 * export needs. A record comes in through a keyed reader, which checks types and required keys;
 * the derivation then fills absent optionals from their plain counterparts. The two path helpers
 * stand apart from the record: one judges the bare name as text, the other touches the disk to
 * make room for the new file.
 */
#include "export/video_export_options.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/console_lines.h"

namespace fw::exports {

json::Read<StartCompositionRenderOptions> StartCompositionRenderOptions::read_json(const json::Value& value) {
  using O = StartCompositionRenderOptions;
  // Built once, on the first read, and shared by later ones. The order of the entries is a rule of
  // the format: a positional array is matched to it, and it decides which missing key is named
  // first, so a new field must go in at its declared place.
  static const auto reader = json::RecordReader<O>("StartCompositionRenderOptions", json::UnknownKeys::Ignore)
                                 .required("width", &O::width)
                                 .required("height", &O::height)
                                 .optional("viewport_width", &O::viewport_width)
                                 .optional("viewport_height", &O::viewport_height)
                                 .required("fps", &O::fps)
                                 .required("duration_frames", &O::duration_frames)
                                 .optional("source_fps", &O::source_fps)
                                 .optional("source_duration_frames", &O::source_duration_frames)
                                 .optional("source_start_frame", &O::source_start_frame)
                                 .required("output_filename", &O::output_filename)
                                 .optional("video_bitrate_bps", &O::video_bitrate_bps)
                                 .optional("webcodecs_canvas", &O::webcodecs_canvas)
                                 .optional("webcodecs_native_encode", &O::webcodecs_native_encode)
                                 .optional("webcodecs_render_frames", &O::webcodecs_render_frames)
                                 .optional("webcodecs_drop_first_frames", &O::webcodecs_drop_first_frames)
                                 .optional("webcodecs_warmup_duplicate_frames", &O::webcodecs_warmup_duplicate_frames)
                                 .optional("renderer_variant", &O::renderer_variant)
                                 .required("has_audio", &O::has_audio)
                                 .optional("sample_rate", &O::sample_rate)
                                 .optional("num_channels", &O::num_channels)
                                 .optional("color_space", &O::color_space)
                                 .optional("webcodecs_audio_mix_duration_seconds",
                                           &O::webcodecs_audio_mix_duration_seconds)
                                 .optional("webcodecs_audio_sources", &O::webcodecs_audio_sources);
  return reader.read(value);
}

// Expects a record that has been read but not range-checked: a given 0 is kept, since the fallback
// applies to absent values and not to zero.
VideoExportDerived derive_video_export_values(const StartCompositionRenderOptions& options) {
  VideoExportDerived derived;
  derived.viewport_width = options.viewport_width.value_or(options.width);
  derived.viewport_height = options.viewport_height.value_or(options.height);
  derived.source_fps = options.source_fps.value_or(options.fps);
  derived.source_frame_count = options.source_duration_frames.value_or(options.duration_frames);
  if (options.source_start_frame) {
    // The inner max keeps the unsigned subtraction from wrapping when the count is 0. Start 500 of
    // 100 frames becomes 99; start 500 of 0 frames becomes min(500, 1 − 1) = 0.
    derived.source_start_frame = std::min(*options.source_start_frame, std::max(derived.source_frame_count, 1u) - 1);
  }
  derived.sample_rate = options.sample_rate.value_or(48000);
  derived.num_channels = options.num_channels.value_or(2);
  return derived;
}

std::expected<void, std::string> check_video_output_filename(std::string_view name) {
  // The name is compared whole with "." and "..", so "..." and ".hidden.mp4" pass.
  if (!name.empty() && (name.find('/') != std::string_view::npos || name == "." || name == "..")) {
    return std::unexpected(std::string("Video output filename must be a filename, not a path"));
  }
  return {};
}

std::expected<void, std::string> clear_video_output_path(const std::filesystem::path& path, bool announce) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The status is that of the link itself, not of its target. A dangling link is therefore found
  // and removed, and a link to a directory counts as a link, whose target stays.
  const auto status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return {};
  if (announce) say(fmt::format("🗑️ Deleting existing file: {}\n", path.string()));
  // Must come before the removal, because fs::remove would delete an empty directory.
  if (fs::is_directory(status)) return std::unexpected(std::string("Failed to delete existing file: Is a directory"));
  if (!fs::remove(path, error)) return std::unexpected(fmt::format("Failed to delete existing file: {}", error.message()));
  return {};
}

}  // namespace fw::exports
