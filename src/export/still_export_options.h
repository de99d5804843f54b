// `StartBrowserSnapshotOptions`: the options of one still-image export as the page sends them under
// "options", the refusals of the command's first two steps, and the values an export derives from
// them once (extension, page duration, export frame, colour space, file name, page query). Plain
// values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/record_reader.h"
#include "export/color_space.h"
#include "export/image_encoding.h"

namespace fw::exports {

struct StartBrowserSnapshotOptions {
  std::uint32_t width = 0;   // pixels; also the render window's content width in points
  std::uint32_t height = 0;  // pixels; also the content height in points
  std::uint32_t fps = 0;
  std::uint32_t duration_frames = 0;  // 0 counts as 1
  std::string output_filename;        // empty: a generated name
  std::string format;                 // "png", "jpg", "jpeg" or "webp" in any ASCII case
  std::optional<float> quality;       // JPEG quality 0..1; none: 0.9
  std::optional<std::string> color_space;
  std::optional<std::uint32_t> start_frame;  // none: frame 0

  // An object with snake_case keys (or the nine values as an array in this order); unknown keys
  // ignored; the six required keys refuse null; the optional ones take null as absent.
  static json::Read<StartBrowserSnapshotOptions> read_json(const json::Value& value);
};

inline constexpr std::uint64_t kMaxStillPixels = 536'870'911;  // below 2^29
inline constexpr std::uint32_t kMaxWindowSide = 32767;         // an X window's largest side, in pixels

// Step 1: "Invalid image export dimensions or frame rate" unless width, height and fps are non-zero,
// width × height is at most kMaxStillPixels and neither side exceeds kMaxWindowSide.
std::expected<void, std::string> check_still_dimensions(const StartBrowserSnapshotOptions& options);
// Step 2: the format, or "Unsupported image format".
std::expected<ImageFormat, std::string> still_image_format(const StartBrowserSnapshotOptions& options);

// What one export takes from options that passed both checks.
struct StillExportValues {
  ImageFormat format = ImageFormat::png;
  std::string extension;            // "png", "jpg" or "webp"
  std::uint32_t page_duration = 1;  // duration_frames, or 1 when it is 0
  std::uint32_t export_frame = 0;   // start_frame limited to page_duration − 1; 0 without it
  ColorSpace color_space = ColorSpace::srgb;
};
StillExportValues derive_still_export_values(const StartBrowserSnapshotOptions& options, ImageFormat format);

// "srgb" or "display-p3".
const char* color_space_text(ColorSpace space);

// The file name: a non-empty `output_filename` unchanged when its bytes end with `extension` (no dot
// compared), else with "." and the extension appended; an empty one gives
// "snapshot_<%Y%m%d_%H%M%S of local_time>.<extension>".
std::string still_image_file_name(std::string_view output_filename, std::string_view extension,
                                  const std::tm& local_time);
// "Image output filename must be a filename, not a path" unless `name` is one ordinary path
// component ("." and ".." and anything with "/" are refused).
std::expected<void, std::string> check_bare_file_name(std::string_view name);

// The render debug flag from the value of FRAMEWELL_RENDER_DEBUG (null when unset): "1", "on",
// "yes" or "true" after ASCII lower-casing, without trimming.
bool render_debug_flag(const char* value);

// The query of the still export's render page, keys in this order:
// "render=true&frame=<f>&width=<w>&height=<h>&fps=<fps>&durationInFrames=<d>&settle=<fast|balanced>
// &renderSession=<s>&mode=image".
std::string still_render_page_query(const StartBrowserSnapshotOptions& options, const StillExportValues& values,
                                    bool render_debug, std::uint64_t session);

}  // namespace fw::exports
