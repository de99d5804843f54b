/*
 * Turns one still-export request into values the export can use directly. The record is read from
 * JSON, its dimensions and then its format are checked, and the resulting format goes into the
 * derived values, which in turn feed the page query. Deriving reports no errors, it only clamps,
 * so the checks have to come first. The file name is completed before it is checked, because the
 * rule applies to the name that will be written.
 */
#include "export/still_export_options.h"

#include <algorithm>

#include <fmt/format.h>

#include "export/render_env.h"

namespace fw::exports {
namespace {

// Accepts integers and fractions alike and narrows them to `float`; the 0..1 range of a quality is
// not checked here.
json::Read<std::optional<float>> read_optional_f32(const json::Value& value) {
  if (value.is_null()) return std::optional<float>();
  if (!value.is_number()) return std::unexpected(json::invalid_type(value, "f32"));
  auto number = json::read_f64(value);
  return std::optional<float>(static_cast<float>(*number));
}

}  // namespace

json::Read<StartBrowserSnapshotOptions> StartBrowserSnapshotOptions::read_json(const json::Value& value) {
  using O = StartBrowserSnapshotOptions;
  // Built on the first call and reused; C++ runs a local static's initializer once even when
  // threads arrive together.
  static const auto reader = json::RecordReader<O>("StartBrowserSnapshotOptions", json::UnknownKeys::Ignore)
                                 .required("width", &O::width)
                                 .required("height", &O::height)
                                 .required("fps", &O::fps)
                                 .required("duration_frames", &O::duration_frames)
                                 .required("output_filename", &O::output_filename)
                                 .required("format", &O::format)
                                 .optional("quality", &O::quality, read_optional_f32)
                                 .optional("color_space", &O::color_space)
                                 .optional("start_frame", &O::start_frame);
  return reader.read(value);
}

std::expected<void, std::string> check_still_dimensions(const StartBrowserSnapshotOptions& o) {
  // The product is taken in 64 bits, since 65536 × 65536 would wrap to 0 in 32. The area limit
  // also refuses sizes whose sides both pass: 32767 × 16384 is 536,854,528 and fits, while 32767 ×
  // 16385 is 536,887,295 and does not.
  const bool valid = o.width != 0 && o.height != 0 && o.fps != 0 &&
                     std::uint64_t{o.width} * o.height <= kMaxStillPixels && o.width <= kMaxWindowSide &&
                     o.height <= kMaxWindowSide;
  if (!valid) return std::unexpected(std::string("Invalid image export dimensions or frame rate"));
  return {};
}

std::expected<ImageFormat, std::string> still_image_format(const StartBrowserSnapshotOptions& options) {
  if (auto format = image_format_from_name(options.format)) return *format;
  return std::unexpected(std::string("Unsupported image format"));
}

StillExportValues derive_still_export_values(const StartBrowserSnapshotOptions& options, ImageFormat format) {
  StillExportValues values;
  values.format = format;
  values.extension = format == ImageFormat::jpeg ? "jpg" : format == ImageFormat::webp ? "webp" : "png";
  // At least 1, so that `page_duration - 1` below cannot wrap to 4294967295 and let any start
  // frame through.
  values.page_duration = std::max(options.duration_frames, 1u);
  // Frames count from 0: with 100 frames, a start of 250 becomes 99.
  values.export_frame = options.start_frame ? std::min(*options.start_frame, values.page_duration - 1) : 0;
  values.color_space = color_space_from_name(options.color_space ? options.color_space->c_str() : nullptr);
  return values;
}

const char* color_space_text(ColorSpace space) { return space == ColorSpace::display_p3 ? "display-p3" : "srgb"; }

std::string still_image_file_name(std::string_view output_filename, std::string_view extension,
                                  const std::tm& local_time) {
  if (output_filename.empty()) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_time);
    return fmt::format("snapshot_{}.{}", stamp, extension);
  }
  // The comparison is case-sensitive and knows one spelling per format, so "cover.jpeg" exported
  // as JPEG becomes "cover.jpeg.jpg".
  if (output_filename.ends_with(extension)) return std::string(output_filename);
  return fmt::format("{}.{}", output_filename, extension);
}

std::expected<void, std::string> check_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(std::string("Image output filename must be a filename, not a path"));
  }
  return {};
}

bool render_debug_flag(const char* value) { return render_switch_on(value); }

std::string still_render_page_query(const StartBrowserSnapshotOptions& options, const StillExportValues& values,
                                    bool render_debug, std::uint64_t session) {
  // Takes the clamped frame and duration, not the raw options, so `frame` stays below
  // `durationInFrames`. The inserted values are numbers or fixed words, which is why nothing needs
  // URL escaping.
  return fmt::format("render=true&frame={}&width={}&height={}&fps={}&durationInFrames={}&settle={}&renderSession={}&mode=image",
                     values.export_frame, options.width, options.height, options.fps, values.page_duration,
                     render_debug ? "balanced" : "fast", session);
}

}  // namespace fw::exports
