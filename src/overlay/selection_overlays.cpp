/*
 * Opens, focuses, blanks and closes the overlay windows and switches their click-through, reaching
 * windows only through an OverlayHost. No window list is kept here: the open overlays are found
 * afresh by filtering the host's labels through open_overlay_labels. A build removes the old set,
 * creates a window per display, raises the main window, sets the focus and starts pointer
 * tracking. Closing clears the tracking flag first, then takes down the windows and cameras and
 * announces it.
 */
#include "overlay/selection_overlays.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "camera/camera_previews.h"
#include "common/console_lines.h"
#include "overlay/overlay_cursor.h"
#include "overlay/overlay_layout.h"

namespace fw::overlay {
namespace {

// Expects a label that open_overlay_labels has accepted. 8 is the length of "overlay-", so
// "overlay-12" gives 12; the cap of nine digits there keeps stoull from throwing on an oversized
// number.
std::size_t index_of(const std::string& label) {
  return label == "overlay" ? 0 : static_cast<std::size_t>(std::stoull(label.substr(8)));
}

// The shells first, then the native previews (taken out of the map before teardown).
void clear_cameras(const OverlayHost& host) {
  // Calling an empty std::function throws, so the test lets a host leave this one unset.
  if (host.close_camera_windows) host.close_camera_windows();
  camera::clear_camera_preview_sessions();
}

}  // namespace

std::vector<std::string> open_overlay_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> overlays;
  for (const std::string& label : labels) {
    // Digits beyond any display count are not an overlay of ours.
    if (is_overlay_label(label) && label.size() <= 8 + 9) overlays.push_back(label);
  }
  // Sorted by number, since text order would put "overlay-10" before "overlay-2".
  std::sort(overlays.begin(), overlays.end(),
            [](const std::string& a, const std::string& b) { return index_of(a) < index_of(b); });
  return overlays;
}

std::expected<void, std::string> build_selection_overlays(const OverlayHost& host, std::string_view mode) {
  // Checked before anything is closed, so a refusal leaves the overlays and cameras already open
  // as they were.
  if (!host.screen_capture_allowed()) return std::unexpected(std::string("Screen capture permission not granted"));
  const std::vector<std::string> old = open_overlay_labels(host.window_labels());
  for (const std::string& label : old) host.request_close(label);
  clear_cameras(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The new overlays take the same labels: each old one must be gone first.
  for (const std::string& label : old) (void)host.wait_closed(label, kOldOverlayLimit);

  const std::vector<CaptureArea> displays = host.displays();
  const bool still = !host.compositing();
  say(fmt::format("Creating overlay windows for {} displays\n", displays.size()));
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const CaptureArea& d = displays[i];
    OverlayWindowSpec spec{overlay_label(i), overlay_page(mode, i, d, still), "Screen Capture Overlay", d};
    if (auto built = host.create_window(spec); !built)
      return std::unexpected(fmt::format("Failed to create overlay window {}: {}", spec.label, built.error()));
    // Windows of this desktop carry no shadow of their own: nothing to switch off.
    say(fmt::format("✅ Created overlay window {} at ({}, {}) size {}x{}\n", spec.label, query_number(d.x),
                    query_number(d.y), query_number(d.width), query_number(d.height)));
  }
  say(fmt::format("✅ All overlay windows created successfully for {} mode\n", mode));
  if (host.set_main_level(kMainAboveOverlaysLevel)) say("✅ Main window raised to level 25\n");
  focus_overlay_under_pointer(host);
  // exchange sets the flag and returns its old value in one step, so of two builds racing here
  // only one starts a task, and a rebuild with the flag still set starts none.
  if (!overlay_cursor_active().exchange(true)) host.start_cursor_task();
  return {};
}

void focus_overlay_under_pointer(const OverlayHost& host) {
  std::string target = "overlay";
  if (const std::optional<recording::Point> at = host.pointer()) {
    if (auto index = display_at_inclusive(host.displays(), at->x, at->y)) target = overlay_label(*index);
  }
  // The display under the pointer may have no open overlay, for instance when it was attached
  // after the build, so focus falls back to "overlay". The comparison avoids asking twice for the
  // same label.
  if (!host.present_and_focus(target) && target != "overlay") (void)host.present_and_focus("overlay");
}

std::expected<void, std::string> set_overlay_click_through(const OverlayHost& host, bool enabled,
                                                           const std::optional<std::string>& label) {
  const std::vector<std::string> labels = label ? std::vector<std::string>{*label} : open_overlay_labels(host.window_labels());
  for (const std::string& each : labels) {
    // Windows handled before a failure keep their new setting.
    if (auto set = host.set_click_through(each, enabled); !set)
      return std::unexpected(fmt::format("Failed to set click-through for {}: {}", each, set.error()));
  }
  return {};
}

void clear_overlays_for_take(const OverlayHost& host) {
  const std::vector<std::string> open = open_overlay_labels(host.window_labels());
  if (open.empty() || host.compositing()) return;
  for (const std::string& label : open) {
    if (host.clear_window) host.clear_window(label);
  }
  say(fmt::format("Cleared {} overlay window(s) off the screen for the take: no compositor shows it through them\n",
                  open.size()));
}

void close_overlay_windows(const OverlayHost& host) {
  // Cleared before the windows go, so tracking winds down meanwhile. A tick still in hand checks
  // is_open for the overlay under the pointer before it emits.
  overlay_cursor_active().exchange(false);
  // Closing is requested but not waited for, so "overlay-closed" may go out while a window is
  // still up. build_selection_overlays does its own waiting before it reuses the labels.
  for (const std::string& label : open_overlay_labels(host.window_labels())) {
    host.request_close(label);
    say(fmt::format("Closed overlay window: {}\n", label));
  }
  clear_cameras(host);
  host.emit_all("overlay-closed", nullptr);
  (void)host.set_main_level(kMainFloatingLevel);
}

}  // namespace fw::overlay
