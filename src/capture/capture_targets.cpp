/*
 * Turns the backend's targets and window lists into CaptureTarget records, both for a list to
 * choose from and for a hit test at a point. get_window_under_cursor feeds stacking_windows to
 * window_list_pass and, when that finds nothing or fails, client_list_windows to fallback_pass.
 * Both passes need their list front to back, since the first window to survive the filters is
 * taken as the topmost. An id is an index into the one list it was built from, so ids from
 * different lists must not be mixed.
 */
#include "capture/capture_targets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace fw::capture {
namespace {

// Only A to Z are folded, by adding 32 ('F' 70 becomes 'f' 102); bytes beyond ASCII must match
// exactly. The size test has to come first, because std::equal reads as many characters from b as
// a holds.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The match is exact and case-sensitive: "Dock" is a system owner, "dock" is not.
bool is_system_owner(std::string_view owner) {
  static constexpr std::array<std::string_view, 7> kOwners = {
      "Dock", "Window Server", "ControlCenter", "SystemUIServer", "Control Centre", "Notification Center",
      "Notification Centre"};
  return std::find(kOwners.begin(), kOwners.end(), owner) != kOwners.end();
}

}  // namespace

std::expected<std::vector<CaptureTarget>, std::string> get_capture_targets(const Backend& backend) {
  // Asked before targets(), so a missing permission gets its own text instead of the
  // library-failure one.
  if (!backend.screen_capture_allowed()) {
    return std::unexpected(std::string("Screen capture permission not granted. Please request permission first."));
  }
  auto targets = backend.targets();
  if (!targets) {
    return std::unexpected("Failed to get capture targets - the screen-capture library failed: " + targets.error());
  }
  std::vector<CaptureTarget> out;
  for (std::size_t i = 0; i < targets->size(); ++i) {
    const FrontEndTarget& t = (*targets)[i];
    CaptureTarget target;
    // Displays and windows share one numbering: after two displays the first window gets id 2.
    target.id = static_cast<std::uint32_t>(i);
    // Neither branch reads the target's rect or pid. The sizes are constants and bounds, owner_pid
    // and app_name keep their defaults, so real geometry comes only from the window passes.
    if (t.is_display) {
      target.title = fmt::format("Display {}", t.display_id);
      target.width = 1920;
      target.height = 1080;
      target.is_window = false;
    } else {
      target.title = t.title;
      target.width = 800;
      target.height = 600;
      target.is_window = true;
    }
    out.push_back(std::move(target));
  }
  return out;
}

json::OrderedValue capture_targets_json(const std::vector<CaptureTarget>& targets) {
  json::OrderedValue out = json::OrderedValue::array();
  for (const CaptureTarget& t : targets) out.push_back(capture_target_json(t));
  return out;
}

std::optional<CaptureTarget> window_list_pass(double x, double y, const std::vector<NativeWindow>& windows) {
  say(fmt::format("[mac_get_window_under_point] request coords (device px): x={}, y={}", x, y));
  say(fmt::format("[mac_get_window_under_point] on-screen windows: {}", windows.size()));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // The try block sits inside the loop so that an exception on one window costs only that
    // window; the ones behind it are still tested.
    try {
      const NativeWindow& w = windows[i];
      const std::string& owner = w.app_name;
      // Both ends are kept: layers -1000 and 19 pass, -1001 and 20 are skipped.
      if (w.layer < -1000 || w.layer > 19) continue;
      if (is_system_owner(owner)) continue;
      // Edges count as inside: x=100 with width 50 accepts 100 to 150, so on an edge shared by two
      // windows the front one wins. Written as a negation, the test also skips a window when a
      // coordinate is NaN.
      if (!(w.x <= x && x <= w.x + w.width && w.y <= y && y <= w.y + w.height)) continue;
      if (w.title == "Camera Preview" || w.title == "Screen Capture Overlay") continue;
      // Skipping lets the window behind a "framewell" one match instead of ending the search.
      if (equals_ignoring_ascii_case(owner, "framewell") || equals_ignoring_ascii_case(w.title, "framewell")) continue;
      // Both limits must be reached: 4000 × 3000 is skipped, while 5000 × 2000 stays eligible.
      if (w.width >= 4000 && w.height >= 3000) continue;
      if (w.title == "Notification Center" || w.title == "Notification Centre") continue;
      // The height limit is lower than in fallback_pass: a 200 × 40 window can match here but not
      // there.
      if (w.width < 50 || w.height < 30) continue;
      say(fmt::format("[mac_get_window_under_point] matched window idx={} title=\"{}\" owner=\"{}\" layer={}", i,
                      w.title, owner, w.layer));
      return CaptureTarget{static_cast<std::uint32_t>(i), w.title, w.width, w.height, true,
                           CaptureArea{w.x, w.y, w.width, w.height}, w.pid, owner};
    } catch (const std::exception&) {
      say(fmt::format("[mac_get_window_under_point] ⚠️ Window {} caused panic, skipping", i));
    }
  }
  say("[mac_get_window_under_point] no layer-0 window found, fallback disabled for stability");
  say("[mac_get_window_under_point] no matching window found for point");
  return std::nullopt;
}

// Filters less than window_list_pass: layers, system owners, "Camera Preview" and the notification
// titles are not checked here.
std::optional<CaptureTarget> fallback_pass(double x, double y, const std::vector<NativeWindow>& windows) {
  say(fmt::format("[get_window_at_point_simple] found {} windows", windows.size()));
  std::optional<std::size_t> chosen;
  for (std::size_t j = 0; j < windows.size(); ++j) {
    const NativeWindow& w = windows[j];
    // This name serves the log and the filter below; a window known only by its exe_name can
    // therefore still be skipped as "framewell".
    const std::string app = !w.app_name.empty() ? w.app_name : !w.exe_name.empty() ? w.exe_name : "unknown";
    const bool hit = w.x <= x && x <= w.x + w.width && w.y <= y && y <= w.y + w.height;
    say(fmt::format("[get_window_at_point_simple] window {} '{}' app='{}' bounds=({},{},{},{}) hit={}", j, w.title, app,
                    w.x, w.y, w.width, w.height, hit));
    if (equals_ignoring_ascii_case(app, "framewell") || equals_ignoring_ascii_case(w.title, "framewell")) continue;
    if (w.title == "Screen Capture Overlay") continue;
    if (w.width >= 4000 && w.height >= 3000) continue;
    if (w.width < 50 || w.height < 50) continue;
    if (!hit) continue;
    // Keeps the first hit but does not leave the loop, so the log lists every window with its hit
    // result.
    if (!chosen) chosen = j;
  }
  if (!chosen) {
    say("[get_window_at_point_simple] no window found at point");
    return std::nullopt;
  }
  const NativeWindow& w = windows[*chosen];
  say(fmt::format("[get_window_at_point_simple] selected topmost window (index {}): '{}' ({}x{})", *chosen, w.title,
                  w.width, w.height));
  // With both names empty app_name stays empty; "unknown" appears only in the log.
  return CaptureTarget{static_cast<std::uint32_t>(*chosen), w.title, w.width, w.height, true,
                       CaptureArea{w.x, w.y, w.width, w.height}, w.pid,
                       !w.app_name.empty() ? w.app_name : w.exe_name};
}

std::optional<CaptureTarget> get_window_under_cursor(double x, double y, const Backend& backend) {
  say(fmt::format("[get_window_under_cursor] called with x={}, y={}", x, y));
  if (!backend.screen_capture_allowed()) {
    say("[get_window_under_cursor] no screen capture permission");
    return std::nullopt;
  }
  try {
    auto windows = backend.stacking_windows();
    // Rethrowing the error value sends a failed listing and an exception from the pass to the same
    // handler, after which the fallback runs.
    if (!windows) throw std::runtime_error(windows.error());
    if (auto found = window_list_pass(x, y, *windows)) {
      say(fmt::format("[get_window_under_cursor] CoreGraphics found: {}", found->title));
      return found;
    }
    say("[get_window_under_cursor] CoreGraphics found no window");
  } catch (const std::exception& e) {
    say(fmt::format("[get_window_under_cursor] ⚠️ CoreGraphics pass failed ({}), using the fallback", e.what()));
  }
  try {
    say(fmt::format("[get_window_at_point_simple] checking point ({}, {})", x, y));
    // A failed listing here is only logged. There is no third pass, so an error, an exception and
    // a plain miss all end in nullopt.
    auto windows = backend.client_list_windows();
    std::optional<CaptureTarget> found;
    if (!windows) {
      say(fmt::format("[get_window_at_point_simple] error getting windows: {}", windows.error()));
    } else {
      found = fallback_pass(x, y, *windows);
    }
    if (found) {
      say(fmt::format("[get_window_under_cursor] fallback found: {}", found->title));
      return found;
    }
    say("[get_window_under_cursor] no window detected; returning None");
  } catch (const std::exception&) {
    say("[get_window_under_cursor] ⚠️ Window detection crashed, returning None");
  }
  return std::nullopt;
}

}  // namespace fw::capture
