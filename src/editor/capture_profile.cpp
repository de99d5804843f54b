/*
 * Turns the capture request in an editor's payload into checked numbers, ranks monitors by how
 * well they hold a given size, and derives the page zoom from two scales. The profile parser
 * reports the first rule that fails, while the payload readers answer nullopt for missing and
 * invalid values alike, so their callers cannot tell the two apart. No state is kept between
 * calls.
 */
#include "editor/capture_profile.h"

#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "capture/displays.h"

namespace fw::editor {
namespace {

// Leaves room for floating-point error in the product, yet 641 * 1.5 = 961.5 is half a pixel off
// and refused.
constexpr double kIntegralTolerance = 0.001;
constexpr std::uint32_t kMaxEncodedSide = 7680;

// A JSON integer without sign or fraction within [low, high].
std::optional<std::uint32_t> bounded_integer(const json::Value& object, const char* key, std::uint32_t low,
                                             std::uint32_t high) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Read as signed, so a negative number stays negative and falls below the lower bound.
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// round(logical × s), halves away from zero, when within the tolerance of an integer.
std::optional<std::uint64_t> integral_product(std::uint32_t logical, double s) {
  const double product = static_cast<double>(logical) * s;
  const double rounded = std::round(product);
  if (std::fabs(rounded - product) > kIntegralTolerance) return std::nullopt;
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

std::expected<CaptureProfile, std::string> parse_capture_profile(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(std::string("captureProfile must be an object"));
  const auto width = bounded_integer(value, "logicalWidth", 640, 3840);
  if (!width) return std::unexpected(std::string("captureProfile.logicalWidth must be an integer from 640 to 3840"));
  const auto height = bounded_integer(value, "logicalHeight", 360, 2160);
  if (!height) return std::unexpected(std::string("captureProfile.logicalHeight must be an integer from 360 to 2160"));
  const auto scale = value.find("effectiveBackingScale");
  // Starting from NaN lets a missing or non-numeric scale fail the same finite test as a bad
  // number.
  double s = std::numeric_limits<double>::quiet_NaN();
  if (scale != value.end() && scale->is_number()) s = scale->get<double>();
  if (!std::isfinite(s) || s < 1 || s > 4) {
    return std::unexpected(std::string("captureProfile.effectiveBackingScale must be finite from 1 to 4"));
  }
  const auto encoded_width = integral_product(*width, s);
  const auto encoded_height = integral_product(*height, s);
  // A width of 3840 at scale 2 gives exactly 7680 and passes; at scale 2.5 it gives 9600 and is
  // refused, though each value is in its own range.
  if (!encoded_width || !encoded_height || *encoded_width > kMaxEncodedSide || *encoded_height > kMaxEncodedSide) {
    return std::unexpected(std::string(
        "captureProfile logical dimensions times effectiveBackingScale must produce integral encoded dimensions no "
        "larger than 7680"));
  }
  return CaptureProfile{*width, *height, s, static_cast<std::uint32_t>(*encoded_width),
                        static_cast<std::uint32_t>(*encoded_height)};
}

std::optional<CaptureProfile> requested_capture_profile(const EditorPayloads& payloads, std::string_view label) {
  const auto value = payloads.read_key(label, "captureProfile");
  if (!value || value->is_null()) return std::nullopt;
  auto profile = parse_capture_profile(*value);
  if (!profile) return std::nullopt;
  return *profile;
}

bool is_native_display_id(const json::Value& value) {
  // Unsigned values are read as unsigned because one above the signed 64-bit range would not keep
  // its value as an int64.
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    return id >= 1 && id <= std::numeric_limits<std::uint32_t>::max();
  }
  if (!value.is_number_integer()) return false;
  const auto id = value.get<std::int64_t>();
  return id >= 1 && id <= std::numeric_limits<std::uint32_t>::max();
}

std::optional<std::uint32_t> editor_capture_display_id(const EditorPayloads& payloads, std::string_view label) {
  const auto value = payloads.read_key(label, "captureDisplayId");
  if (!value || !is_native_display_id(*value)) return std::nullopt;
  // The cast loses nothing, since the test above limits the id to 1 up to the 32-bit maximum.
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

std::optional<MonitorRecord> choose_capture_monitor(const std::vector<MonitorRecord>& monitors, double width,
                                                    double height) {
  std::optional<MonitorRecord> chosen;
  std::tuple<bool, bool, std::uint64_t, std::int64_t> best{};
  for (const MonitorRecord& m : monitors) {
    // A scale that is not finite or is below 1 counts as 1, so such a monitor is still ranked.
    const double s = std::isfinite(m.scale_factor) && m.scale_factor >= 1 ? m.scale_factor : 1;
    const auto need_w = static_cast<std::uint64_t>(std::round(std::max(width, 1.0) * s));
    const auto need_h = static_cast<std::uint64_t>(std::round(std::max(height, 1.0) * s));
    const bool fits = need_w <= m.width && need_h <= m.height;
    const bool retina_fit = fits && s >= 2;
    // The area is the part of the needed pixels that the monitor can show, which ranks monitors
    // when none fits.
    const std::uint64_t area = std::min<std::uint64_t>(m.width, need_w) * std::min<std::uint64_t>(m.height, need_h);
    const auto milli = static_cast<std::int64_t>(std::round(s * 1000));
    // Compared from left to right: for 1280x720, a 2880x1800 monitor at scale 2 needs 2560x1440,
    // fits, and beats a fitting 1920x1080 one at scale 1. An empty list leaves the result unset.
    const std::tuple key{retina_fit, fits, area, milli};
    if (!chosen || key >= best) {  // ">=": the later of equal monitors wins
      best = key;
      chosen = m;
    }
  }
  return chosen;
}

std::expected<double, std::string> check_page_zoom_range(double s, double d) {
  if (!std::isfinite(s) || !std::isfinite(d) || s < 1 || d < 1) {
    return std::unexpected(std::string("background capture scales must be finite and at least 1"));
  }
  // With s = 2 and d = 1 the zoom is 2; with s = 1 and d = 4 it is 0.25 and refused.
  const double z = s / d;
  if (!std::isfinite(z) || z < 0.5 || z > 4) {
    return std::unexpected(
        fmt::format("required background editor page zoom {} is outside the supported 0.5..4 range", real_text(z)));
  }
  return z;
}

std::string real_text(double value) { return capture::plain_number(value); }

}  // namespace fw::editor
