/*
 * Switches an editor's native window between bench, normal and outer-capture presentation.
 * apply_editor_bench_presentation resolves the target label, moves the window, sends the ordered
 * settings and then sets click-through. set_editor_capture_presentation prepares a background
 * editor for recording, reads the window back and reports success if the read-back matches,
 * otherwise it falls back to bench. Both refuse while a recording owns the surface. The saved
 * positions in the context link successive calls: bench stores where the window stood, and normal
 * takes that entry to put it back.
 */
#include "editor/bench_presentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/record_reader.h"
#include "editor/capture_profile.h"
#include "recording/neighbour_state.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

constexpr double kBenchAlpha = 0.001;
constexpr double kBenchLevel = 25;  // floating, above the camera shells
constexpr double kStationaryBehavior = 88;
// Leaves room for rounding in the alpha read back: 0.9999995 passes as opaque, 0.999 does not.
constexpr double kAlphaTolerance = 0.000001;
constexpr std::int64_t kBeyondMonitorsMargin = 64;
constexpr std::int64_t kMaxCoordinate = 32767;  // X11 window coordinates are 16-bit

// True when the whole window lies on the monitor; touching the right or bottom edge still counts.
// The sums are done in 64 bits because a signed 32-bit position plus an unsigned 32-bit size would
// be unsigned, and a negative position would wrap: x -100 with width 300 must end at 200.
bool inside(PhysicalPoint at, PhysicalSize size, const MonitorRecord& m) {
  const std::int64_t right = static_cast<std::int64_t>(at.x) + size.width;
  const std::int64_t bottom = static_cast<std::int64_t>(at.y) + size.height;
  return at.x >= m.x && at.y >= m.y && right <= static_cast<std::int64_t>(m.x) + m.width &&
         bottom <= static_cast<std::int64_t>(m.y) + m.height;
}

// The lowest-numbered open editor "editor-<n>".
std::optional<std::string> first_editor(const std::vector<std::string>& labels) {
  std::optional<std::pair<std::uint64_t, std::string>> best;
  for (const auto& label : labels) {
    const auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
    // The numbers are compared, not the text, so "editor-2" comes before "editor-10". Labels
    // without a parsable number are passed over.
    if (n && (!best || *n < best->first)) best = {{*n, label}};
  }
  if (!best) return std::nullopt;
  return best->second;
}

// The monitor the window is measured against: its own capture monitor for a background editor,
// else the primary one. None skips the repositioning.
std::optional<MonitorRecord> reference_monitor(PresentationContext& c, std::string_view label, bool enabled,
                                               PhysicalSize size) {
  double s = 1;
  // A failed, non-finite or below-1 scale leaves s at 1, so the divisions further down cannot
  // divide by zero.
  if (auto scale = c.shell.scale_factor(label); scale && std::isfinite(*scale) && *scale >= 1) s = *scale;
  const bool background = is_background_only_window(c.payloads, label);
  // With a capture display set in its payload, the editor is measured against the monitor it is on
  // now, and no other monitor is chosen.
  if (enabled && background && editor_capture_display_id(c.payloads, label)) {
    auto monitor = c.shell.current_monitor(label);
    return monitor ? *monitor : std::nullopt;
  }
  if (enabled && background) {
    auto monitors = c.shell.available_monitors(label);
    if (!monitors) return std::nullopt;
    // The outer size is in physical pixels and is turned into logical points first: 2400 by 1600
    // at scale 2 is matched as 1200 by 800.
    return choose_capture_monitor(*monitors, size.width / s, size.height / s);
  }
  // Reached for editors that are not background-only, and for any window going back to normal
  // presentation.
  auto primary = c.shell.primary_monitor(label);
  return primary ? *primary : std::nullopt;
}

// A point past the right and bottom edges of every monitor (where the occlusion step puts a hidden
// background editor): a window whose top-left corner is there shows on no screen. None without
// monitors.
std::optional<PhysicalPoint> beyond_monitors(const std::vector<MonitorRecord>& monitors) {
  if (monitors.empty()) return std::nullopt;
  // Starting from the lowest value rather than 0 lets monitors that lie wholly at negative
  // coordinates set the edge.
  std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
  for (const MonitorRecord& m : monitors) {
    right = std::max(right, static_cast<std::int64_t>(m.x) + m.width);
    bottom = std::max(bottom, static_cast<std::int64_t>(m.y) + m.height);
  }
  // Adds the margin, then clamps to the X11 range. Monitors of 1920x1080 at (0,0) and 2560x1440 at
  // (1920,0) have their edges at 4480 and 1440, which gives the point (4544, 1504).
  const auto coordinate = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + kBeyondMonitorsMargin, 0, kMaxCoordinate));
  };
  return PhysicalPoint{coordinate(right), coordinate(bottom)};
}

// Moves the window for bench, or back for normal. It reports nothing: a failed read ends it
// quietly and a failed move is ignored, so the caller goes on to the settings either way.
void reposition(PresentationContext& c, std::string_view label, bool enabled) {
  // Read before any move, since this is the position that bench saves.
  const auto at = c.shell.outer_position(label);
  const auto size = c.shell.outer_size(label);
  if (!at || !size) return;
  if (enabled && !c.shell.compositing(label)) {
    // Bench opacity needs a compositing manager. Without one (a bare X server, Xvfb with openbox)
    // the 0.001 alpha is drawn opaque, and a benched window ordered front would cover the screen:
    // windows mapped after it would never be exposed. So it is asked to stand past every monitor
    // instead of at its monitor's top-left (the window manager may keep a strip of it on screen):
    // still mapped and painting, its size, X properties, window-manager states, check record,
    // click-through and focus unchanged, and still captured (the window streams redirect it).
    // Its first position is saved as usual, and normal presentation brings it back.
    const auto monitors = c.shell.available_monitors(label);
    if (!monitors) return;
    const auto away = beyond_monitors(*monitors);
    if (!away) return;
    // Held over both the save and the move, so that another presentation cannot take or save a
    // position between them.
    const std::lock_guard hold(c.saved.mutex());
    c.saved.save_first(label, *at);
    (void)c.shell.set_outer_position(label, *away);
    return;
  }
  const auto monitor = reference_monitor(c, label, enabled, *size);
  if (!monitor) return;
  const std::lock_guard hold(c.saved.mutex());
  if (enabled) {
    // A background editor goes to the corner even when it already fits. Benching twice is harmless
    // to the saved position: a window at (300, 200) is moved to (0, 0), the second call reads (0,
    // 0), and save_first keeps (300, 200).
    if (!inside(*at, *size, *monitor) || is_background_only_window(c.payloads, label)) {
      c.saved.save_first(label, *at);
      (void)c.shell.set_outer_position(label, {monitor->x, monitor->y});
    }
    return;
  }
  // Taking removes the entry, so the next bench saves a fresh position. A window that bench never
  // moved has no entry and stays where it is.
  if (auto back = c.saved.take(label)) (void)c.shell.set_outer_position(label, *back);
}

// JSON has no form for NaN or infinity, so those become null.
json::Value real_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

// The keys both answers carry.
json::Value common_answer(const std::string& label, bool enabled) {
  // Builds ten keys: four set here by name and six from the loop. The values are fixed by the
  // request, not measured; backgroundOnly can be a constant because the caller has already refused
  // other windows.
  json::Value answer = json::Value::object();
  answer["editorWindow"] = label;
  answer["capturePresentation"] = enabled;
  answer["presentationMode"] = enabled ? "opaque-click-through-below-desktop" : "transparent-composited-bench";
  answer["backgroundOnly"] = true;
  for (const char* key : {"applicationActivationRequired", "focusRequested", "windowOrderingRequested",
                          "physicalPointerEvents", "globalPointerEvents", "focusChanged"})
    answer[key] = false;
  return answer;
}

}  // namespace

// Does not lock: the caller must already hold mutex(). Locking here would deadlock, since
// reposition calls it with that non-recursive mutex held.
void BenchSavedPositions::save_first(std::string_view label, PhysicalPoint at) {
  if (positions_.find(label) == positions_.end()) positions_.emplace(std::string(label), at);
}

std::optional<PhysicalPoint> BenchSavedPositions::take(std::string_view label) {
  const auto it = positions_.find(label);
  if (it == positions_.end()) return std::nullopt;
  const PhysicalPoint at = it->second;
  positions_.erase(it);
  return at;
}

// Unlike take, leaves the entry in place, so a later return to normal can still use it. The caller
// holds mutex() here too.
std::optional<PhysicalPoint> BenchSavedPositions::peek(std::string_view label) const {
  const auto it = positions_.find(label);
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

std::vector<WindowSettingStep> presentation_steps(bool bench) {
  using S = WindowSetting;
  if (bench) {
    // The order matters: the window ignores the mouse and is nearly transparent before
    // OrderFrontRegardless raises it, so it does not come to the front opaque and clickable.
    return {{S::IgnoresMouseEvents, 1},        {S::AlphaValue, kBenchAlpha},
            {S::HasShadow, 0},                 {S::Level, kBenchLevel},
            {S::OrderFrontRegardless, 0},      {S::CollectionBehavior, kStationaryBehavior},
            {S::Movable, 0},                   {S::MovableByWindowBackground, 0},
            {S::ExcludedFromWindowsMenu, 1}};
  }
  // No OrderFrontRegardless here, so going back to normal does not ask for the window to be
  // raised.
  return {{S::IgnoresMouseEvents, 0}, {S::Level, 0},   {S::HasShadow, 1},
          {S::AlphaValue, 1},         {S::CollectionBehavior, 0}, {S::Movable, 1},
          {S::ExcludedFromWindowsMenu, 0}};
}

bool editor_recorder_owns_surface() {
  return recording::editor_recording_owns_stream();
}

std::expected<std::string, std::string> apply_editor_bench_presentation(PresentationContext& c,
                                                                        std::optional<std::string> label, bool enabled) {
  // Checked before anything is touched, so a refusal leaves the window's position and settings as
  // they were.
  if (editor_recorder_owns_surface()) {
    return std::unexpected(
        std::string("editor bench presentation cannot change while an editor-window recording owns the native SCK surface"));
  }
  std::string target;
  if (label) {
    // The label is checked against the list taken when the context was built, not against the
    // windows open at this moment.
    if (std::find(c.open_labels.begin(), c.open_labels.end(), *label) == c.open_labels.end())
      return std::unexpected(fmt::format("no window with label '{}'", *label));
    target = *label;
  } else {
    auto first = first_editor(c.open_labels);
    if (!first) return std::unexpected(std::string("no editor window open"));
    target = *first;
  }
  reposition(c, target, enabled);
  if (auto native = c.shell.native_window(target); !native) return std::unexpected("Failed to get NSWindow: " + native.error());
  if (auto applied = c.shell.apply_settings(target, presentation_steps(enabled)); !applied)
    return std::unexpected("failed to apply background editor presentation: " + applied.error());
  // Click-through is set a second time through the web-view shell, after the native
  // IgnoresMouseEvents step, with the same value.
  if (auto flag = c.shell.set_ignore_cursor_events(target, enabled); !flag) {
    return std::unexpected("failed to update background editor click-through: " + flag.error());
  }
  return target;
}

std::expected<CapturePresentationArgs, std::string> parse_capture_presentation_args(const json::Value& args) {
  using A = CapturePresentationArgs;
  // Built once, on the first call, and shared by later ones; initialization of a local static is
  // thread-safe. Keys other than the two listed are refused.
  static const auto reader = json::RecordReader<A>("AgentEditorCapturePresentationArgs", json::UnknownKeys::Refuse)
                                 .required("editorWindow", &A::editor_window)
                                 .required("enabled", &A::enabled);
  auto read = reader.read(args);
  if (!read) return std::unexpected("invalid editor capture presentation arguments: " + read.error());
  return *read;
}

std::expected<json::Value, std::string> set_editor_capture_presentation(PresentationContext& c,
                                                                        const CapturePresentationArgs& args) {
  const std::string& label = args.editor_window;
  // The refusals run from the label's form to the window's kind, the recorder and the open list,
  // and all come before the first change to the window. The first one that applies decides the
  // error text.
  if (!shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix))
    return std::unexpected(fmt::format("'{}' is not an editor window", label));
  if (!is_background_only_window(c.payloads, label)) {
    return std::unexpected(
        std::string("outer editor capture presentation is restricted to background editors opened by project_open"));
  }
  if (editor_recorder_owns_surface()) {
    return std::unexpected(
        std::string("outer editor capture presentation cannot change while an in-process editor recorder owns the native surface"));
  }
  if (std::find(c.open_labels.begin(), c.open_labels.end(), label) == c.open_labels.end())
    return std::unexpected(fmt::format("editor window '{}' is not open", label));
  // Switching capture presentation off means going back to bench, not to normal: the editor stays
  // nearly transparent and click-through.
  if (!args.enabled) {
    if (auto bench = apply_editor_bench_presentation(c, label, true); !bench) return std::unexpected(bench.error());
    return common_answer(label, false);
  }
  if (auto native = c.shell.native_window(label); !native)
    return std::unexpected("could not resolve background editor NSWindow: " + native.error());
  // A negative result is a refusal; zero or more goes on to the read-back, which decides.
  if (c.shell.prepare_for_outer_capture(label) < 0)
    return std::unexpected(std::string("native outer-capture presentation rejected the editor window"));
  const auto read = c.shell.read_presentation(label);
  const std::int64_t expected_level = c.shell.outer_capture_window_level();
  // All the properties must hold together, and a failed read counts as not attested. The null
  // check comes first because the later terms dereference read.
  const bool attested = read && std::fabs(read->alpha - 1) <= kAlphaTolerance && read->level == expected_level &&
                        read->ignores_mouse_events && !read->has_shadow && !read->is_key_window;
  // The result of the fallback is dropped, since the caller is told of the failed attestation in
  // either case.
  if (!attested) {
    (void)apply_editor_bench_presentation(c, label, true);
    return std::unexpected(std::string("native outer-capture presentation did not attest an opaque, click-through, non-key window"));
  }
  const auto size = c.shell.outer_size(label);
  if (!size) return std::unexpected("could not inspect prepared editor size: " + size.error());
  const auto at = c.shell.outer_position(label);
  if (!at) return std::unexpected("could not inspect prepared editor position: " + at.error());
  const auto scale = c.shell.scale_factor(label);
  if (!scale) return std::unexpected("could not inspect prepared editor scale: " + scale.error());
  const auto number = c.shell.window_number(label);
  if (!number) return std::unexpected("could not resolve background editor NSWindow: " + number.error());
  json::Value answer = common_answer(label, true);
  answer["windowId"] = *number;
  answer["alpha"] = real_or_null(read->alpha);
  answer["windowLevel"] = read->level;
  // Equal to expected_level at this point, because attestation required the two levels to match.
  answer["expectedWindowLevel"] = read->level;
  // This and the next two values can be constants: attestation has already refused a window that
  // reads back differently.
  answer["ignoresMouseEvents"] = true;
  answer["hasShadow"] = false;
  answer["isKeyWindow"] = false;
  // Position and size are in physical pixels, as the shell's outer geometry calls return them.
  answer["outerBounds"] = json::Value{{"x", at->x}, {"y", at->y}, {"width", size->width}, {"height", size->height}};
  answer["displayBackingScale"] = real_or_null(*scale);
  return answer;
}

}  // namespace fw::editor
