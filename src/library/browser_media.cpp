/*
 * Works out which file, which stretch of it and which speed stand for a bundle's video.
 * media_from_save picks one overlay from the saved editor state, turns its "src" into a path,
 * moves that path into the present bundle and converts frames to seconds. If the state, an overlay
 * or a usable source is lacking, the caller's fallback comes back unchanged. Everything is
 * computed from the arguments; whether the file exists is not checked here.
 */
#include "library/browser_media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/utf8.h"
#include "common/percent_coding.h"
#include "library/bundle_values.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// The reading rule of the editor state: a finite JSON number, else `fallback`.
double number_or(const json::Value& object, std::string_view key, double fallback) {
  const std::optional<double> value = number_at(object, key);
  return value && std::isfinite(*value) ? *value : fallback;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the "%": for "%4" i + 2 equals the size and decoding fails, while
    // "%41" gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[i + 1]);
    const int low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The components of a path without empty and "." ones.
std::vector<std::string> components(const fs::path& path) {
  // Makes "/a/./b/" and "/a/b" compare equal; ".." is kept as it is, not resolved.
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// `source` moved from the bundle it was saved in (`base`) to `bundle`, when it lies in that bundle's
// "media" or "recording" folder; else unchanged.
fs::path rerooted(const fs::path& source, const std::optional<std::string>& base, const std::string& bundle) {
  if (!base) return source;
  const std::vector<std::string> from = components(*base);
  const std::vector<std::string> parts = components(source);
  // Whole components are compared, so "/a/b1" does not count as inside "/a/b". Requiring more
  // parts than the base has also makes the index below valid.
  if (parts.size() <= from.size() || !std::equal(from.begin(), from.end(), parts.begin())) return source;
  const std::string& first = parts[from.size()];
  if (first != "media" && first != "recording") return source;
  // With base "/old/p" and bundle "/new/p", "/old/p/media/a.mp4" becomes "/new/p/media/a.mp4".
  fs::path moved(bundle);
  for (std::size_t i = from.size(); i < parts.size(); ++i) moved /= parts[i];
  return moved;
}

// The earliest visible video overlay: smallest "from", then smallest "row", then array order.
const json::Value* picked_overlay(const json::Value& overlays) {
  const json::Value* picked = nullptr;
  double picked_from = 0, picked_row = 0;
  for (const json::Value& overlay : overlays) {
    if (!is_visible_video_overlay(overlay)) continue;
    const double from = number_or(overlay, "from", 0), row = number_or(overlay, "row", 0);
    if (!picked || from < picked_from || (from == picked_from && row < picked_row)) {
      picked = &overlay;
      picked_from = from;
      picked_row = row;
    }
  }
  return picked;
}

// Answers the first segment of positive length. Missing frames count as 0, so a segment without
// them is passed over; null tells the caller to use the overlay's own range.
const json::Value* active_segment(const json::Value& overlay) {
  const json::Value* segments = member(overlay, "segments");
  if (!segments || !segments->is_array()) return nullptr;
  for (const json::Value& segment : *segments) {
    if (number_or(segment, "startFrame", 0) < number_or(segment, "endFrame", 0)) return &segment;
  }
  return nullptr;
}

}  // namespace

BrowserMedia default_browser_media(const std::string& bundle, const json::Value& metadata) {
  // Milliseconds to seconds; without a usable duration the length, and with it the end, is 0.
  const double length = number_or(metadata, "duration_ms", 0) / 1000.0;
  BrowserMedia media;
  media.source = fs::path(bundle) / "recording" / text_at(metadata, "video_file").value_or("recording.mp4");
  media.end = length;
  media.duration = length;
  return media;
}

bool is_visible_video_overlay(const json::Value& overlay) {
  if (!overlay.is_object() || text_at(overlay, "type") != "video") return false;
  // A missing "content" compares unequal and passes, whereas a missing "type" above fails the
  // test.
  if (text_at(overlay, "content") == "__camera_overlay__") return false;
  const json::Value* styles = member(overlay, "styles");
  if (styles && styles->is_object() && bool_at(*styles, "_screenReplacement") == true) return false;
  const std::optional<double> frames = number_at(overlay, "durationInFrames");
  if (!frames || !std::isfinite(*frames) || *frames <= 0) return false;
  const std::optional<double> opacity = styles ? number_at(*styles, "opacity") : std::nullopt;
  // An overlay without an opacity counts as visible; 0 or less hides it.
  return !opacity || *opacity > 0;
}

std::optional<std::string> overlay_source_path(std::string_view src) {
  // A plain path is not decoded, so a "%" in a file name stays as it is.
  if (src.starts_with('/')) return std::string(src);
  constexpr std::array<std::string_view, 4> kPrefixes = {"asset://localhost/", "http://asset.localhost/",
                                                         "https://asset.localhost/", "file://"};
  for (std::string_view prefix : kPrefixes) {
    if (!src.starts_with(prefix)) continue;
    auto decoded = percent_decode_strict(src.substr(prefix.size()));
    if (!decoded || !utf8::is_valid(*decoded) || !decoded->starts_with('/')) return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

BrowserMedia media_from_save(const std::string& bundle, const json::Value& save, const BrowserMedia& fallback) {
  const json::Value* state = member(save, "data");
  if (!state || !state->is_object()) return fallback;
  const json::Value* overlays = member(*state, "overlays");
  if (!overlays || !overlays->is_array()) return fallback;
  // At least 1, because every frame count below is divided by it.
  const double fps = std::max(number_or(*state, "compositionFps", 60.0), 1.0);
  const json::Value* overlay = picked_overlay(*overlays);
  if (!overlay) return fallback;
  const std::optional<std::string> src = text_at(*overlay, "src");
  if (!src || src->empty()) return fallback;
  const std::optional<std::string> path = overlay_source_path(*src);
  if (!path) return fallback;
  std::optional<std::string> base = text_at(*overlay, "_mediaBundlePath");
  // The overlay's own base goes before the project's; with neither, the path stays as saved.
  if (!base) base = text_at(*state, "_projectBundlePath");

  BrowserMedia media;
  media.source = rerooted(*path, base, bundle);
  const double speed0 = number_or(*overlay, "speed", 1.0);
  const double frames = number_or(*overlay, "durationInFrames", 0);
  if (const json::Value* segment = active_segment(*overlay)) {
    media.speed = std::max(speed0 * number_or(*segment, "speed", 1.0), 0.001);
    media.start = std::max(number_or(*segment, "startFrame", 0) / fps, 0.0);
    // Each timeline second uses `speed` seconds of the source, so the overlay's length can cut the
    // segment short. At 60 fps with speed 2, 300 frames and a segment from 60 to 900, start is 1
    // and end is min(15, 5 * 2 + 1) = 11.
    media.end = std::min(number_or(*segment, "endFrame", 0) / fps, frames / fps * media.speed + media.start);
  } else {
    media.speed = std::max(speed0, 0.001);
    // Despite its name, "videoStartTime" is treated as a frame count: 120 at 60 fps is 2 seconds.
    media.start = std::max(number_or(*overlay, "videoStartTime", 0) / fps, 0.0);
    media.end = frames / fps * media.speed + media.start;
  }
  double last_frame = 0;
  for (const json::Value& item : *overlays) {
    // Zoom items do not lengthen the timeline; all other items count, hidden ones too. An item
    // from frame 120 lasting 300 ends at 420, which is 7 seconds at 60 fps. Unlike start and end,
    // this measures the timeline, not the source.
    if (text_at(item, "type") == "zoom") continue;
    last_frame = std::max(last_frame, number_or(item, "from", 0) + number_or(item, "durationInFrames", 0));
  }
  media.duration = last_frame / fps;
  media.edited = true;
  return media;
}

}  // namespace fw::library
