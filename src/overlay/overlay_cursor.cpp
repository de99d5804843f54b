/*
 * Follows one pointer across the displays and tells the overlay under it where the pointer is, in
 * that display's own coordinates. run_overlay_cursor_task loops on a shared flag, blocking in a
 * TickWait and then calling tick, which picks a point from the sources, finds its display and
 * emits through the targets. The tracker's fields have no lock, so ticks must not overlap.
 * application_pointer_sources supplies the live readings.
 */
#include "overlay/overlay_cursor.h"

#include <cmath>
#include <memory>
#include <thread>

#include "capture/displays.h"
#include "overlay/agent_pointer.h"
#include "overlay/overlay_layout.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"
#include "recording/x11_input_port.h"

namespace fw::overlay {
namespace {

// JSON has no number for NaN or infinity, which subtracting huge coordinates can produce.
json::Value finite_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

}  // namespace

std::atomic<bool>& overlay_cursor_active() { return recording::OVERLAY_CURSOR_ACTIVE; }

OverlayCursorTracker::OverlayCursorTracker(PointerSources sources, OverlayTargets targets)
    : sources_(std::move(sources)), targets_(std::move(targets)) {
  displays_ = sources_.displays();
  main_height_ = sources_.main_display_height();
}

std::optional<recording::Point> OverlayCursorTracker::position() const {
  if (auto authored = sources_.authored()) return authored;
  if (auto shadow = sources_.shadow()) return shadow;
  // Flips the reading to a top-left origin: with a main height of 982, y = 900 becomes 82.
  if (auto system = sources_.system_bottom_left()) return recording::Point{system->x, main_height_ - system->y};
  return std::nullopt;
}

void OverlayCursorTracker::tick() {
  // At 16 ms a tick this is about once a second (60 x 16 = 960 ms), so a changed display layout
  // can go unnoticed for that long.
  if (++ticks_ % 60 == 0) {
    displays_ = sources_.displays();
    main_height_ = sources_.main_display_height();
  }
  const std::optional<recording::Point> at = position();
  if (!at) return;
  const std::optional<std::size_t> index = display_at(displays_, at->x, at->y);
  if (!index) return;
  const std::string label = overlay_label(*index);
  // Returning here, as in a gap between displays, leaves last_index_ alone, so the previous
  // overlay gets its leave event only once the pointer reaches another open overlay.
  if (!targets_.is_open(label)) return;
  if (static_cast<std::int32_t>(*index) != last_index_) {
    if (last_index_ >= 0) targets_.emit_to(overlay_label(static_cast<std::size_t>(last_index_)), "overlay-cursor-leave", nullptr);
    last_index_ = static_cast<std::int32_t>(*index);
  }
  const CaptureArea& display = displays_[*index];
  json::Value payload = json::Value::object();
  payload["x"] = finite_or_null(at->x - display.x);
  payload["y"] = finite_or_null(at->y - display.y);
  payload["absX"] = finite_or_null(at->x);
  payload["absY"] = finite_or_null(at->y);
  payload["displayIndex"] = static_cast<std::uint64_t>(*index);
  payload["pressed"] = sources_.pressed();
  targets_.emit_to(label, "overlay-cursor", payload);
}

TickWait periodic_ticks(std::chrono::steady_clock::duration period) {
  auto next = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  // The deadline advances by a fixed period, not from the moment of waking, so small delays do not
  // add up. It sits behind a shared_ptr so that copies of the returned function follow one
  // schedule.
  return [next, period] {
    std::this_thread::sleep_until(*next);
    *next += period;
  };
}

void run_overlay_cursor_task(OverlayCursorTracker& tracker, const std::atomic<bool>& active, const TickWait& wait) {
  while (active.load()) {
    wait();
    tracker.tick();
  }
}

PointerSources application_pointer_sources() {
  PointerSources sources;
  sources.authored = []() -> std::optional<recording::Point> {
    return recording::session_slot()->with([](std::optional<recording::ActiveRecording>& take) -> std::optional<recording::Point> {
      if (!take || !take->authored_pointer) return std::nullopt;
      recording::Point point = *take->authored_pointer;
      if (take->recording_area) {
        point.x += take->recording_area->x;
        point.y += take->recording_area->y;
      }
      return point;
    });
  };
  sources.shadow = []() -> std::optional<recording::Point> {
    std::lock_guard lock(SHADOW_POINTER.mutex);
    return SHADOW_POINTER.point;
  };
  // One connection for the task's life; without a server the system pointer reads as none.
  auto port = std::make_shared<std::shared_ptr<recording::InputPort>>();
  if (auto opened = recording::open_x11_input_port()) *port = std::move(*opened);
  // Written by main_display_height and read by system_bottom_left, which turns the top-left X
  // reading upside down. The tracker flips it back with the height it got from the same call, so
  // the terms cancel: height 1080 and y = 100 give 980, then 100 again.
  auto height = std::make_shared<double>(0);
  sources.main_display_height = [height] {
    const std::vector<capture::DisplayInfo> displays = capture::list_displays();
    *height = displays.empty() ? 0 : displays.front().height;
    return *height;
  };
  sources.system_bottom_left = [port, height]() -> std::optional<recording::Point> {
    if (!*port) return std::nullopt;
    const std::optional<recording::PointerReading> reading = (*port)->pointer();
    if (!reading) return std::nullopt;
    return recording::Point{reading->x, *height - reading->y};
  };
  sources.pressed = [] { return SHADOW_POINTER_PRESSED.load(); };
  sources.displays = [] { return capture::list_active_displays(); };
  return sources;
}

}  // namespace fw::overlay
