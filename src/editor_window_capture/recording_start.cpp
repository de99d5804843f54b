/*
 * Checks a start request, brings the editor window to a fitting size, measures what it really got
 * and hands the job to the recorder. The refusals that need no change to the window come first;
 * the bench presentation is the first step that touches it, followed by sizing, waiting and
 * inspection. The measured pixels, scale and zoom travel in one facts record and are merged with
 * the recorder's status into the answer. If the recorder fails, the bench presentation is applied
 * again before the failure is answered.
 */
#include "editor_window_capture/recording_start.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/capture_profile.h"
#include "editor/capture_surface.h"
#include "library/library_folders.h"
#include "shell/editor_labels.h"

namespace fw::editor_window_capture {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::uint32_t kMaxSide = 7680;
// Counted in blocks of 16x16 pixels. The limit per frame and the limit per second apply
// separately, so a size can pass the first and still be refused for its rate.
constexpr std::uint64_t kMaxFrameMacroblocks = 36864;
constexpr std::uint64_t kMaxMacroblockRate = 2073600;
constexpr auto kSettle = std::chrono::milliseconds(350);
// The window manager may apply a resize later than the settle: the size asked for is awaited in
// short steps, at most 40 of them.
constexpr auto kResizeStep = std::chrono::milliseconds(50);
// 40 steps of 50 ms add at most 2 s of sleep to the 350 ms settle.
constexpr int kResizeSteps = 40;

// The text after the last "." of the final component; none for "..", a leading-dot-only name or
// a name without a dot.
std::optional<std::string_view> extension(std::string_view path) {
  // The folders are cut off first, so a dot in a folder name does not count: "/a.b/clip" has no
  // extension. A name that ends in a dot answers an empty text, not none.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> check_output_path(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.front() != '/') return std::string("outputPath must be an absolute path");
  // Case matters: "/a/clip.MP4" is refused. A missing extension is an empty optional, which is
  // unequal to "mp4" and so refused as well.
  if (extension(trimmed) != std::optional<std::string_view>("mp4")) return std::string("outputPath must end in .mp4");
  return std::nullopt;
}

// Answers the refusal text, or none when the values pass.
std::optional<std::string> check_size_and_rate(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  if (width % 2 != 0 || width < 640 || width > kMaxSide)
    return fmt::format("width must be an even integer between 640 and {}", kMaxSide);
  if (height % 2 != 0 || height < 360 || height > kMaxSide)
    return fmt::format("height must be an even integer between 360 and {}", kMaxSide);
  if (fps < 1 || fps > 120) return std::string("fps must be between 1 and 120");
  // A partly covered block counts as a whole one: 1920x1080 is 120 x 68 = 8160 blocks. 3840x2160
  // gives 240 x 135 = 32400, which passes the frame limit; the rate limit then allows up to 64 fps
  // (32400 x 64 = 2073600) and refuses 65.
  const std::uint64_t blocks = std::uint64_t{(width + 15) / 16} * ((height + 15) / 16);
  if (blocks > kMaxFrameMacroblocks || blocks * fps > kMaxMacroblockRate)
    return fmt::format("{}x{} at {}fps exceeds Framewell's H.264 level 5.2 capture budget", width, height, fps);
  return std::nullopt;
}

// Allows one unit of overhang per edge: on a display spanning 0 to 1920 a frame from -1 to 1921
// still counts as inside, one starting at -2 does not.
bool contains(const CaptureArea& display, const CaptureArea& frame) {
  return frame.x >= display.x - 1 && frame.y >= display.y - 1 && frame.x + frame.width <= display.x + display.width + 1 &&
         frame.y + frame.height <= display.y + display.height + 1;
}

// The recorded binding alone does not show where the window is now, so its current bounds, found
// by window number, are also compared with the display's current rectangle. `parts.shell` must not
// be null; the caller has checked that.
std::expected<void, std::string> check_isolated_display(const StartParts& parts, const std::string& label,
                                                        std::uint32_t d) {
  editor::BackgroundShell& shell = *parts.shell;
  if (editor::editor_capture_display_id(*parts.payloads, label) != d)
    return Failure(fmt::format("editor '{}' is not bound to expected isolated displayId {}", label, d));
  auto number = resolve_window_number(shell, label);
  if (!number) return Failure("could not resolve isolated editor NSWindow: " + number.error());
  auto windows = parts.shareable_windows();
  if (!windows) return Failure(windows.error());
  const auto entry = std::find_if(windows->begin(), windows->end(),
                                  [&](const capture::CaptureTarget& t) { return t.id == *number; });
  if (entry == windows->end()) return Failure(std::string("isolated editor disappeared before native capture startup"));
  if (!entry->bounds) return Failure(std::string("isolated editor has no current WindowServer bounds"));
  const auto displays = shell.displays();
  const auto display = std::find_if(displays.begin(), displays.end(),
                                    [&](const capture::DisplayInfo& info) { return info.display_id == d; });
  if (display == displays.end())
    return Failure(fmt::format("expected isolated displayId {} disappeared before native editor capture startup", d));
  if (!contains({display->x, display->y, display->width, display->height}, *entry->bounds))
    return Failure(fmt::format("editor '{}' moved off expected isolated displayId {} before native capture startup",
                               label, d));
  return {};
}

// A NaN, infinite, zero or negative scale counts as 1, so the divisions in `capture_fit` stay
// meaningful.
double usable_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1; }

std::uint32_t rounded_side(double value) {
  return static_cast<std::uint32_t>(std::max(1.0, std::round(value)));
}

// Moves and sizes the window on its best monitor; keeps it where it is without a monitor list.
// Answers the size asked for, or none when the window was left as it was.
std::expected<std::optional<editor::PhysicalSize>, std::string> size_for_capture(editor::BackgroundShell& shell, const std::string& label,
                                                  std::uint32_t width, std::uint32_t height) {
  auto monitors = shell.available_monitors(label);
  // A missing monitor list is no failure: the window stays put, the caller skips the resize wait,
  // and the inspection decides whether the present size will do.
  if (!monitors || monitors->empty()) return std::nullopt;
  const editor::MonitorRecord* chosen = nullptr;
  MonitorFit best;
  for (const auto& monitor : *monitors) {
    const MonitorFit fit = capture_fit(monitor, width, height);
    // With equal scores the later monitor in the list wins, because of `>=`.
    if (chosen == nullptr || fit.score >= best.score) {
      chosen = &monitor;
      best = fit;
    }
  }
  // `best.size` is in physical pixels at the chosen monitor's scale, so the window is moved there
  // before it is sized.
  if (auto moved = shell.set_outer_position(label, {chosen->x, chosen->y}); !moved)
    return Failure("could not park capture editor: " + moved.error());
  if (auto sized = shell.set_inner_size(label, best.size); !sized)
    return Failure("could not size capture editor: " + sized.error());
  return best.size;
}

// Steps from the settle on: the prepared surface, its attestation and the resampling name.
std::expected<StartFacts, std::string> inspect_prepared(const StartParts& parts, const std::string& label,
                                                        std::uint32_t width, std::uint32_t height) {
  editor::BackgroundShell& shell = *parts.shell;
  auto size = shell.inner_size(label);
  if (!size) return Failure("could not inspect prepared exact-window outer backing size: " + size.error());
  auto scale = shell.scale_factor(label);
  if (!scale) return Failure("could not inspect prepared editor backing scale: " + scale.error());
  // The finite test is needed besides the comparison: NaN is not less than 1 and would pass it.
  if (!std::isfinite(*scale) || *scale < 1)
    return Failure("prepared editor reported invalid backing scale " + editor::real_text(*scale));
  StartFacts facts;
  facts.pixel_width = size->width;
  facts.pixel_height = size->height;
  facts.backing_scale = *scale;
  // Without a requested profile the zoom is not read and `page_zoom` and `profile_attested` keep
  // their defaults.
  if (auto profile = editor::requested_capture_profile(*parts.payloads, label)) {
    auto zoom = editor::read_background_page_zoom(shell, label);
    if (!zoom) return Failure(zoom.error());
    auto required = editor::check_page_zoom_range(profile->effective_backing_scale, *scale);
    if (!required) return Failure(required.error());
    // Both the zoom and its product with the display scale must hit the profile: at scale 1 and an
    // effective scale of 1.5, a zoom of 1.5 meets the product test and 1.502 misses it. The
    // negated `<=` also refuses a NaN zoom, which a plain `>` would let through.
    if (size->width != profile->encoded_width || size->height != profile->encoded_height ||
        !(std::abs(*zoom - *required) <= 0.001) ||
        !(std::abs(*scale * *zoom - profile->effective_backing_scale) <= 0.001))
      return Failure(std::string(
          "background editor captureProfile changed or lost its native surface/pageZoom attestation before SCK startup"));
    facts.page_zoom = *zoom;
    facts.profile_attested = true;
  }
  if (size->width < width || size->height < height)
    return Failure(fmt::format(
        "editor exact-window outer backing store is {}x{}, smaller than the {}x{} encoded output; refusing a "
        "ScreenCaptureKit upscale. Use a 2x Retina display or request dimensions no larger than the current native "
        "outer backing store",
        size->width, size->height, width, height));
  // After the check above neither side is smaller than the output, so what remains is equal or
  // larger: for a 1920x1080 output, a 1920x1080 window is "native-exact" and a 3840x2160 one is
  // downsampled.
  facts.resampling = size->width == width && size->height == height ? "native-exact" : "native-downsample-only";
  return facts;
}

// JSON has no NaN or infinity; null keeps the key present in the answer.
void put_real(json::Value& out, const char* key, double value) {
  if (std::isfinite(value)) out[key] = value;
  else out[key] = json::Value(nullptr);
}

}  // namespace

std::expected<std::uint64_t, std::string> resolve_window_number(editor::BackgroundShell& shell, std::string_view label) {
  // Looked up just for its error: a window without a native handle answers that text before the
  // number is asked for.
  if (auto native = shell.native_window(label); !native) return Failure(native.error());
  return shell.window_number(label);
}

// Built once, on the first call. Unknown keys are refused and "outputPath" alone is required; the
// start function fills in the fallback values for the others.
const json::RecordReader<EditorWindowRecordingOptions>& recording_options_reader() {
  using O = EditorWindowRecordingOptions;
  static const auto reader = json::RecordReader<O>("EditorWindowRecordingOptions", json::UnknownKeys::Refuse)
                                 .required("outputPath", &O::output_path)
                                 .defaulted("width", &O::width)
                                 .defaulted("height", &O::height)
                                 .defaulted("fps", &O::fps)
                                 .defaulted("overwrite", &O::overwrite)
                                 .defaulted("preserveCurrentViewport", &O::preserve_current_viewport)
                                 .defaulted("expectedIsolatedDisplayId", &O::expected_isolated_display_id);
  return reader;
}

// Works out the largest window of the output's shape that fits a monitor, and a score for
// comparing monitors. For an 800x800 output, a 1920x1080 monitor at scale 1 leaves 1600x900
// logical units, so the window is 900x900 and scores 810000. A 3840x2160 monitor at scale 2 has
// the same logical area but gives 1800x1800 pixels and scores 3240000, so it wins.
MonitorFit capture_fit(const editor::MonitorRecord& monitor, std::uint32_t width, std::uint32_t height) {
  const double s = usable_scale(monitor.scale_factor);
  // Logical units: physical size over scale, less a margin. The clamp keeps a tiny monitor from
  // yielding a zero or negative area.
  const double aw = std::clamp(monitor.width / s - 24, 320.0, 1600.0);
  const double ah = std::clamp(monitor.height / s - 64, 180.0, 900.0);
  // A zero side counts as 1, which avoids a division by zero.
  const double r = static_cast<double>(std::max<std::uint32_t>(width, 1)) / std::max<std::uint32_t>(height, 1);
  double lw = aw, lh = aw / r;
  // Full width is tried first; if it needs more height than there is, the height sets the size and
  // the width follows from the ratio.
  if (ah < aw / r) {
    lw = r * ah;
    lh = ah;
  }
  lw = std::max(1.0, std::floor(lw));
  lh = std::max(1.0, std::floor(lh));
  // For the score a scale below 1 counts as 1, while the size below uses the real scale.
  const double grow = std::max(s, 1.0);
  const double sw = std::round(lw * grow), sh = std::round(lh * grow);
  const double product = sw * sh;
  MonitorFit fit;
  // The limit is 2^64 as a double. Anything from there up is capped, since it would not fit the
  // 64-bit score.
  fit.score = product >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                 : static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh);
  fit.size = {rounded_side(lw * s), rounded_side(lh * s)};
  return fit;
}

json::Value start_answer(const EditorWindowRecordingStatus& status, const StartFacts& facts) {
  json::Value out = status_json(status);
  // Display scale times page zoom: 3840 pixels at scale 1 and zoom 2 have an effective scale of 2
  // and a logical width of 1920.
  const double effective = facts.backing_scale * facts.page_zoom;
  out["sourcePixelWidthAtStart"] = facts.pixel_width;
  out["sourcePixelHeightAtStart"] = facts.pixel_height;
  put_real(out, "sourceBackingScaleAtStart", effective);
  put_real(out, "sourceDisplayBackingScaleAtStart", facts.backing_scale);
  put_real(out, "sourcePageZoomAtStart", facts.page_zoom);
  put_real(out, "effectiveBackingScaleAtStart", effective);
  put_real(out, "sourceLogicalWidthAtStart", facts.pixel_width / effective);
  put_real(out, "sourceLogicalHeightAtStart", facts.pixel_height / effective);
  out["sourceRasterDensityAttested"] = true;
  out["retinaEquivalentCaptureActive"] = facts.profile_attested;
  out["captureResampling"] = facts.resampling;
  return out;
}

std::expected<json::Value, std::string> start_editor_window_recording(const StartParts& parts, const std::string& label,
                                                                      const EditorWindowRecordingOptions& options) {
  if (!parts.permission_granted())
    return Failure(std::string("Screen recording permission is not granted for this Framewell app identity"));
  if (parts.screen_recording_active())
    return Failure(std::string("screen recording is already active; stop it before recording the editor window"));
  // Checks and recorder both use this trimmed copy, so the path that was checked is the path that
  // is written.
  const std::string path(library::trim_unicode_space(options.output_path));
  if (auto refused = check_output_path(path)) return Failure(*refused);
  const std::uint32_t width = options.width.value_or(1920);
  const std::uint32_t height = options.height.value_or(1080);
  const std::uint32_t fps = options.fps.value_or(60);
  if (auto refused = check_size_and_rate(width, height, fps)) return Failure(*refused);
  if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix))
    return Failure(fmt::format("'{}' is not an editor window", label));
  if (!editor::is_background_only_window(*parts.payloads, label))
    return Failure(std::string(
        "editor UI recording is background-only; open the project with project_open (background=true) so recording "
        "cannot appear or steal focus"));
  if (!parts.window_open(label)) return Failure(fmt::format("editor window '{}' is not open", label));
  // Must precede the display check and the sizing, which both dereference the shell.
  if (parts.shell == nullptr) return Failure(parts.no_shell_text);
  editor::BackgroundShell& shell = *parts.shell;
  if (options.expected_isolated_display_id) {
    if (auto placed = check_isolated_display(parts, label, *options.expected_isolated_display_id); !placed)
      return Failure(placed.error());
  }
  // Done before the size steps, so size, scale and zoom are measured on the window as presented.
  if (auto presented = parts.bench_presentation(label); !presented) return Failure(presented.error());

  if (options.preserve_current_viewport.value_or(false)) {
    auto current = shell.inner_size(label);
    if (!current) return Failure("could not inspect current exact-window outer backing size: " + current.error());
    // Nothing is moved or resized in this branch, so the size must already match exactly; even a
    // larger window, which the other branch can accept, is refused.
    if (current->width != width || current->height != height)
      return Failure(fmt::format(
          "preserveCurrentViewport requires the current exact-window outer backing size to be exactly {}x{}, found "
          "{}x{}",
          width, height, current->width, current->height));
  } else {
    auto sized = size_for_capture(shell, label, width, height);
    if (!sized) return Failure(sized.error());
    parts.settle(kSettle);
    // Skipped when no size was asked for. A failed query or a match ends the wait; running out of
    // steps is no error here, because the inspection below judges the size actually reached.
    for (int step = 0; *sized && step < kResizeSteps; ++step) {
      auto now = shell.inner_size(label);
      if (!now || (now->width == (*sized)->width && now->height == (*sized)->height)) break;
      parts.settle(kResizeStep);
    }
  }

  auto facts = inspect_prepared(parts, label, width, height);
  if (!facts) return Failure(facts.error());
  auto number = resolve_window_number(shell, label);
  if (!number) return Failure("could not resolve NSWindow: " + number.error());
  // The number arrives wider than 32 bits, so zero and anything above the largest 32-bit value are
  // refused before the cast below.
  if (*number < 1 || *number > 4294967295u) return Failure(fmt::format("invalid CGWindowID {} for {}", *number, label));

  RecorderRequest request;
  request.label = label;
  request.output_path = path;
  request.width = width;
  request.height = height;
  request.fps = fps;
  request.overwrite = options.overwrite.value_or(false);
  request.window = static_cast<FwWindowRef>(*number);
  auto recorded = parts.recorder(request);
  if (!recorded) {
    // A failed restore is appended to the recorder's own failure, so neither text is lost.
    if (auto restored = parts.bench_presentation(label); !restored)
      return Failure(recorded.error() + "; additionally could not restore the background editor: " + restored.error());
    return Failure(recorded.error());
  }
  json::Value answer = start_answer(*recorded, *facts);
  if (!answer.is_object()) return Failure(std::string("editor recording summary did not serialize as an object"));
  return answer;
}

}  // namespace fw::editor_window_capture
