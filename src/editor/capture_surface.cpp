/*
 * Gives a background editor window the native size and page zoom its capture profile asks for, and
 * later measures the live window against that profile. Without a display id the caller places the
 * window first and hands the picked monitor's scale to the configuration; with one, the
 * configuration moves the window itself. Nothing is kept between calls, so the check reads the
 * payload and the window afresh. A step that fails ends the call with a text, and steps already
 * taken are not undone.
 */
#include "editor/capture_surface.h"

#include <cmath>

#include <fmt/format.h>

namespace fw::editor {
namespace {

// Absolute slack for scales, zooms and point sizes, which are doubles: a zoom of 1.9995 passes for
// 2. Pixel sizes are integers and are compared exactly.
constexpr double kTolerance = 0.001;

// "<what>: <cause>" for a closure that could not be handed over, "<timed out text>: <channel text>"
// for one that gave no answer.
std::string main_call_text(const MainCallFailure& failure, std::string_view hand_over, std::string_view timed_out) {
  // Without a default label the compiler can warn when a kind is added. NoReply breaks out to the
  // final return, which also gives the function a result on every path.
  switch (failure.kind) {
    case MainCallFailure::Kind::HandOver:
      return fmt::format("{}: {}", hand_over, failure.cause);
    case MainCallFailure::Kind::TimedOut:
      return fmt::format("{}: {}", timed_out, kTimedOutOnChannel);
    case MainCallFailure::Kind::NoReply:
      break;
  }
  return fmt::format("{}: {}", timed_out, kChannelClosed);
}

// JSON has no NaN or infinity, so those become null.
json::Value real_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

}  // namespace

// An empty list answers true, and a scale that is not finite never counts as 2x.
bool lacks_retina_monitor(const std::vector<double>& scales) {
  for (double s : scales)
    if (std::isfinite(s) && s >= 2.0) return false;
  return true;
}

std::expected<MonitorPlacement, std::string> place_background_editor_on_best_monitor(
    BackgroundShell& shell, std::string_view label, std::uint32_t logical_width, std::uint32_t logical_height) {
  auto monitors = shell.available_monitors(label);
  if (!monitors) return std::unexpected("could not enumerate capture displays: " + monitors.error());
  MonitorPlacement placement;
  for (const MonitorRecord& m : *monitors) placement.scales.push_back(m.scale_factor);
  const auto chosen = choose_capture_monitor(*monitors, logical_width, logical_height);
  // Having no monitors is a success: the window stays where it is, and the configuration falls
  // back to the window's own scale.
  if (!chosen) return placement;
  // This position is in physical pixels, as in MonitorRecord; the named display path below moves
  // in points instead.
  if (auto moved = shell.set_outer_position(label, {chosen->x, chosen->y}); !moved) {
    return std::unexpected("could not place background editor on its capture display: " + moved.error());
  }
  // Handed on as the shell gave it. The choice counts an odd scale as 1, but the configuration
  // refuses one below 1 or not finite.
  placement.chosen_scale = chosen->scale_factor;
  return placement;
}

// The order matters: the window is moved before its scale is read, the zoom is checked before
// anything is sized, and the page zoom is set last. An impossible zoom therefore leaves a window
// that was moved but not resized. process_scale has an effect only together with display_id.
std::expected<void, std::string> configure_background_capture_surface(BackgroundShell& shell, std::string_view label,
                                                                      const CaptureProfile& profile,
                                                                      std::optional<std::uint32_t> display_id,
                                                                      std::optional<double> chosen_scale,
                                                                      ProcessScale process_scale) {
  const double s = profile.effective_backing_scale;
  double display_scale = 1;
  if (display_id) {
    const auto displays = shell.displays();
    // Points into the local list above, which has to outlive it.
    const capture::DisplayInfo* display = nullptr;
    for (const auto& candidate : displays)
      if (candidate.display_id == *display_id) display = &candidate;
    if (display == nullptr) {
      return std::unexpected(fmt::format(
          "captureDisplayId {} is not an active display; start/approve the isolated display once before project_open",
          *display_id));
    }
    // Besides holding the logical size, the display must have the scale S itself. A 1920x1080
    // profile at scale 1 is refused on a 1920x1080 display of scale 2, although a zoom of 0.5
    // would be in range.
    if (profile.logical_width > display->width + kTolerance || profile.logical_height > display->height + kTolerance ||
        std::fabs(display->scale_factor - s) > kTolerance) {
      return std::unexpected(fmt::format("captureDisplayId {} cannot contain the requested {}x{}@{}x editor", *display_id,
                                         profile.logical_width, profile.logical_height, real_text(s)));
    }
    if (auto moved = shell.set_outer_position_points(label, display->x, display->y); !moved) {
      return std::unexpected(
          fmt::format("could not place background editor on captureDisplayId {}: {}", *display_id, moved.error()));
    }
    display_scale = display->scale_factor;
  }
  auto window_scale = shell.scale_factor(label);
  if (!window_scale) return std::unexpected("could not inspect background editor display scale: " + window_scale.error());
  // Rescaling reaches the other windows of the process too, so it happens only when the caller
  // allows it and the scales really differ.
  if (display_id && process_scale == ProcessScale::MatchDisplay && std::fabs(*window_scale - display_scale) > kTolerance) {
    if (auto drawn = shell.draw_windows_at_scale(label, display_scale); !drawn) {
      return std::unexpected(
          fmt::format("could not draw background editor at display scale {}: {}", real_text(display_scale), drawn.error()));
    }
    // The scale has to be read again: with S = 2 and a window that went from 1 to 2, the old value
    // would give a zoom of 2 where 1 is needed.
    window_scale = shell.scale_factor(label);
    if (!window_scale) return std::unexpected("could not inspect background editor display scale: " + window_scale.error());
  }
  // With a display id the measured window scale decides and chosen_scale is ignored. Without one,
  // the picked monitor's scale takes precedence over the window's.
  const double d = display_id ? *window_scale : chosen_scale.value_or(*window_scale);
  // Tested ahead of the range check so that the text names the display scale as the cause.
  if (!std::isfinite(d) || d < 1) {
    return std::unexpected(fmt::format("background capture configuration display scale {} is invalid", real_text(d)));
  }
  const auto zoom = check_page_zoom_range(s, d);
  if (!zoom) return std::unexpected(zoom.error());
  // Asks for encoded pixels whatever the display's scale: 1280x720 at S = 2 is 2560x1440 on a 1x
  // monitor as well.
  if (auto sized = shell.set_inner_size(label, {profile.encoded_width, profile.encoded_height}); !sized) {
    return std::unexpected("could not allocate native background capture surface: " + sized.error());
  }
  // Divides by the display's scale and not by d, as the frame is in points of the display: 2800 ÷
  // 2 = 1400 even when the window is drawn at scale 1.
  if (display_id) {
    if (auto outer = set_isolated_outer_surface(shell, label, profile.encoded_width, profile.encoded_height, display_scale);
        !outer)
      return outer;
  }
  return set_background_page_zoom(shell, label, *zoom);
}

std::expected<void, std::string> set_isolated_outer_surface(BackgroundShell& shell, std::string_view label,
                                                            std::uint32_t encoded_width, std::uint32_t encoded_height,
                                                            double d) {
  if (!std::isfinite(d) || d < 1) return std::unexpected(std::string("isolated background editor has an invalid display backing scale"));
  const PointSize target{encoded_width / d, encoded_height / d};
  // One pixel at scale 2 would be half a point, which is refused before the shell is asked.
  if (!std::isfinite(target.width) || !std::isfinite(target.height) || target.width < 1 || target.height < 1) {
    return std::unexpected(std::string("isolated background editor has invalid target point dimensions"));
  }
  auto replied = shell.set_outer_frame(label, target);
  if (!replied) {
    return std::unexpected(main_call_text(replied.error(), "could not set the isolated background editor outer surface",
                                          "timed out setting the isolated background editor outer surface"));
  }
  // There are two layers of failure: the outer one means that no answer came back from the call,
  // the inner one that the call answered with its own error, which is passed on without a prefix.
  if (!*replied) return std::unexpected(replied->error());
  const PointSize found = **replied;
  // The answer is the frame found afterwards, so a window that was clamped to 1280x700 instead of
  // 1280x720 fails here although the call itself succeeded.
  if (std::fabs(found.width - target.width) > kTolerance || std::fabs(found.height - target.height) > kTolerance) {
    return std::unexpected(fmt::format("AppKit refused the exact isolated outer surface: expected {}x{} points, found {}x{}",
                                       real_text(target.width), real_text(target.height), real_text(found.width),
                                       real_text(found.height)));
  }
  return {};
}

std::expected<void, std::string> set_background_page_zoom(BackgroundShell& shell, std::string_view label, double zoom) {
  const auto replied = shell.set_page_zoom(label, zoom);
  if (!replied) {
    return std::unexpected(
        main_call_text(replied.error(), "could not set background editor page zoom", "timed out setting background editor page zoom"));
  }
  // The finite test is needed because a comparison with NaN is false, so NaN would otherwise pass
  // as a match.
  if (!std::isfinite(*replied) || std::fabs(*replied - zoom) > kTolerance) {
    return std::unexpected(
        fmt::format("WKWebView refused exact background page zoom {}; found {}", real_text(zoom), real_text(*replied)));
  }
  return {};
}

std::expected<double, std::string> read_background_page_zoom(BackgroundShell& shell, std::string_view label) {
  const auto replied = shell.read_page_zoom(label);
  if (!replied) {
    return std::unexpected(
        main_call_text(replied.error(), "could not inspect background editor WKWebView", "timed out reading background editor page zoom"));
  }
  return *replied;
}

// The payload and window_open are judged before the shell is used, so an editor that fails there
// causes no window call.
std::expected<json::Value, std::string> check_background_capture_profile(BackgroundShell& shell,
                                                                         const EditorPayloads& payloads,
                                                                         bool window_open, std::string_view label) {
  const auto profile = requested_capture_profile(payloads, label);
  if (!profile) return std::unexpected(fmt::format("editor '{}' has no requested captureProfile", label));
  if (!is_background_only_window(payloads, label)) {
    return std::unexpected(std::string("captureProfile is restricted to hidden background editors"));
  }
  if (!window_open) return std::unexpected(fmt::format("editor window '{}' is not open", label));
  const auto surface = shell.inner_size(label);
  if (!surface) return std::unexpected("could not inspect background editor native surface: " + surface.error());
  const auto d = shell.scale_factor(label);
  if (!d) return std::unexpected("could not inspect background editor display scale: " + d.error());
  const auto p = read_background_page_zoom(shell, label);
  if (!p) return std::unexpected(p.error());
  const double s = profile->effective_backing_scale;
  // Takes the window's present scale, so the expected zoom follows a window whose scale has
  // changed since it was configured.
  const auto z = check_page_zoom_range(s, *d);
  if (!z) return std::unexpected(z.error());
  const double effective = *d * *p;
  // Both the product and the zoom are tested, because they differ in strictness: at display scale
  // 2 a zoom off by 0.0008 passes the zoom test but moves the product by 0.0016 and fails.
  if (surface->width != profile->encoded_width || surface->height != profile->encoded_height ||
      std::fabs(effective - s) > kTolerance || std::fabs(*p - *z) > kTolerance) {
    return std::unexpected(fmt::format(
        "background capture profile expected {}x{} at effective {}x, found native {}x{} at display {}x and pageZoom {}",
        profile->encoded_width, profile->encoded_height, real_text(s), surface->width, surface->height, real_text(*d),
        real_text(*p)));
  }
  json::Value record = json::Value::object();
  record["displayBackingScale"] = real_or_null(*d);
  record["effectiveBackingScale"] = real_or_null(effective);
  // This and the other two flags are constants, since a record is built only after the comparisons
  // above have passed.
  record["effectiveBackingScaleAttested"] = true;
  record["encodedHeight"] = profile->encoded_height;
  record["encodedWidth"] = profile->encoded_width;
  record["logicalHeight"] = profile->logical_height;
  record["logicalWidth"] = profile->logical_width;
  record["mode"] = std::fabs(*p - 1) <= kTolerance ? "native-display-backing" : "physical-window-page-zoom";
  record["nativeSurfaceAttested"] = true;
  record["pageZoom"] = real_or_null(*p);
  record["pageZoomAttested"] = true;
  // Divides by the measured scale and not by S, so the result can stray slightly from the logical
  // size: 2560 ÷ 1.9995 is about 1280.32.
  record["sourceLogicalHeight"] = real_or_null(profile->encoded_height / effective);
  record["sourceLogicalWidth"] = real_or_null(profile->encoded_width / effective);
  record["sourcePixelHeight"] = profile->encoded_height;
  record["sourcePixelWidth"] = profile->encoded_width;
  return record;
}

}  // namespace fw::editor
