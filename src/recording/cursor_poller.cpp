/*
 * Turns the live pointer, buttons, software cursor windows and keys into timed samples appended to
 * the active take. A detached thread calls start once and then tick until it returns false. A tick
 * first looks for a moving software cursor when a scan is due, then samples inside the session
 * slot, following the hand-off, isolated or physical path. The scan leaves its findings in the sw_
 * members, which the sampling paths read.
 */
#include "recording/cursor_poller.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "recording/neighbour_state.h"

namespace fw::recording {
namespace {

// A software cursor that has rested this long after moving is recorded as having clicked.
constexpr std::uint64_t kIdleClickMs = 150;
// Distance the physical pointer must cover from its baseline to end an authored pointer.
constexpr double kTakeoverDistance = 3.0;

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

void append(std::vector<CursorPosition>& list, const std::string& event, double x, double y, std::uint64_t ts) {
  if (!finite(x, y)) return;  // a non-finite point could not be read back from "cursors.json"
  list.push_back(CursorPosition{x, y, ts, event, std::nullopt});
}

// Stays at UINT64_MAX instead of wrapping to a small timestamp.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

CursorPoller::CursorPoller(InputPort& port, std::optional<Point> capture_offset, RecordingClock clock, Now now)
    : port_(port), offset_(capture_offset), clock_(clock), now_(std::move(now)) {}

std::uint64_t CursorPoller::now_ms(const ActiveRecording& take) const { return elapsed_ms(take.started_at, now_()); }

std::expected<void, std::string> CursorPoller::start(SessionSlot& slot) {
  const bool physical = slot.with([](std::optional<ActiveRecording>& take) {
    return take.has_value() && !take->isolate_physical_input;
  });
  if (physical) {
    // The exchange claims the flag, so only one caller starts the tap and later takes find it set.
    // A failed start clears it again so that the next take can retry.
    if (port_.can_listen() && !EVENT_TAP_STARTED.exchange(true)) {
      if (!port_.start_event_tap()) {
        EVENT_TAP_STARTED.store(false);
        return std::unexpected(std::string("failed to spawn thread"));
      }
    }
    (void)port_.take_ring();  // no button event from before this take
  }
  previous_buttons_ = 0;
  sw_point_.reset();
  sw_moved_at_.reset();
  sw_tracked_.reset();
  sw_centres_.clear();
  // Makes the next scan only learn which windows exist, so those already open do not count as
  // newly appeared.
  first_scan_done_ = false;
  sw_active_ = false;
  key_down_.fill(false);
  tick_counter_ = 0;
  key_tick_counter_ = 0;
  return {};
}

bool CursorPoller::tick(SessionSlot& slot) {
  ++tick_counter_;
  // Scans on ticks 1, 5, 10 and so on, before the slot is entered for sampling.
  if (tick_counter_ == 1 || tick_counter_ % 5 == 0) scan(slot);
  return slot.with([&](std::optional<ActiveRecording>& take) {
    if (!take) return false;
    return sample(*take);
  });
}

// Reads the time in a short slot access of its own and lists the windows outside it. The window
// that moved furthest, by at least 1 point, becomes the tracked cursor. A new window has distance
// 0: it is chosen only while there is no candidate, and a later one that moved replaces it.
void CursorPoller::scan(SessionSlot& slot) {
  std::optional<std::uint64_t> now;
  slot.with([&](std::optional<ActiveRecording>& take) {
    if (take && (take->computer_use_cursor || !take->isolate_physical_input)) now = now_ms(*take);
  });
  if (!now) return;
  const auto windows = port_.software_cursor_windows(kSoftwareCursorCapacity);
  std::optional<std::uint32_t> candidate;
  Point candidate_centre;
  double candidate_distance = -1;
  std::map<std::uint32_t, Point> seen;
  for (std::size_t i = 0; i < windows.size() && i < kSoftwareCursorCapacity; ++i) {
    const auto& w = windows[i];
    const Point centre{w.x + w.width * 0.5, w.y + w.height * 0.5};
    seen[w.window_number] = centre;
    auto known = sw_centres_.find(w.window_number);
    if (known != sw_centres_.end()) {
      const double distance = std::hypot(centre.x - known->second.x, centre.y - known->second.y);
      // Stored even for tiny moves, so a drift of 0.4 points per scan never adds up to a movement.
      known->second = centre;
      if (distance >= 1.0 && (!candidate || distance > candidate_distance)) {
        candidate = w.window_number;
        candidate_centre = centre;
        candidate_distance = distance;
      }
    } else {
      sw_centres_[w.window_number] = centre;
      if (first_scan_done_ && !candidate) {
        candidate = w.window_number;
        candidate_centre = centre;
        candidate_distance = 0;
      }
    }
  }
  first_scan_done_ = true;
  if (candidate) {
    sw_tracked_ = candidate;
    sw_point_ = candidate_centre;
    sw_moved_at_ = *now;
    sw_active_ = true;
  } else if (sw_tracked_) {
    // Follows a small drift without renewing the movement time, so the idle wait keeps running.
    if (auto it = sw_centres_.find(*sw_tracked_); it != sw_centres_.end()) sw_point_ = it->second;
  }
  // Forgets windows that are gone; a number that returns is treated as new.
  std::erase_if(sw_centres_, [&](const auto& entry) { return !seen.contains(entry.first); });
}

// Fires once per movement, since only a scan sets sw_active_ again: moved at 1000, nothing at
// 1149, idle at 1150. It only ever sets went_idle to true, so callers start it as false.
void CursorPoller::update_idle(std::uint64_t now, bool& went_idle) {
  if (sw_active_ && sw_moved_at_ && (now > *sw_moved_at_ ? now - *sw_moved_at_ : 0) >= kIdleClickMs) {
    sw_active_ = false;
    went_idle = true;
  }
}

bool CursorPoller::sample(ActiveRecording& take) {
  if (HANDOFF_ACTIVE.load()) {
    sample_handoff_pointer(take, now_ms(take));
  } else if (take.isolate_physical_input) {
    if (take.computer_use_cursor) isolated_software_cursor(take);
  } else {
    auto reading = port_.pointer();
    if (!reading) return false;
    physical(take, *reading);
    return true;
  }
  // Reached on the non-physical paths. Clearing the state means that a button or key still held
  // when physical sampling resumes is seen as newly pressed.
  previous_buttons_ = 0;
  key_down_.fill(false);
  return true;
}

void CursorPoller::physical(ActiveRecording& take, const PointerReading& reading) {
  const std::uint64_t now = now_ms(take);
  bool went_idle = false;
  update_idle(now, went_idle);
  Point p{reading.x, reading.y};
  // Samples use c, the software cursor's point when one is known, while the takeover test below
  // uses the real pointer p.
  Point c = sw_point_.value_or(p);
  if (offset_) {
    p = {p.x - offset_->x, p.y - offset_->y};
    c = {c.x - offset_->x, c.y - offset_->y};
  }
  if (take.authored_pointer) {
    if (!take.physical_pointer_baseline) take.physical_pointer_baseline = p;
    // A missing deadline counts as passed. The baseline is not renewed while waiting, so movement
    // made before the deadline takes over as soon as it passes. From (100, 100), a move to (102,
    // 102) is about 2.8 and too short; (103, 100) is enough.
    const bool deadline_passed = !take.takeover_not_before || now_() >= *take.takeover_not_before;
    const auto& b = *take.physical_pointer_baseline;
    const bool moved = std::hypot(p.x - b.x, p.y - b.y) >= kTakeoverDistance;
    if (deadline_passed && (reading.buttons != 0 || moved)) {
      take.authored_pointer.reset();
      take.takeover_not_before.reset();
      take.physical_pointer_baseline.reset();
    } else {
      (void)port_.take_ring();
      // Ring entries and buttons are discarded while the authored pointer rules, so its clicks do
      // not surface later; keys are still recorded.
      previous_buttons_ = 0;
      scan_keys(take, now, reading.modifiers);
      return;
    }
  } else {
    take.physical_pointer_baseline.reset();
  }

  // Compares the whole button mask with zero, so a second button pressed while one is held is no
  // new press.
  const bool down = reading.buttons != 0 && previous_buttons_ == 0;
  const bool up = reading.buttons == 0 && previous_buttons_ != 0;
  previous_buttons_ = reading.buttons;
  // With the tap running, clicks come from the ring and polling adds positions only.
  const bool tap = port_.tap_running();
  const char* polled = tap ? "position" : down ? "mouseDown" : up ? "mouseUp" : "position";
  append(take.cursor_positions, polled, c.x, c.y, now);

  const bool polled_down = std::string_view(polled) == "mouseDown";
  const bool polled_release_without_tap = up && !tap;
  // Without the tap, a transition just polled is skipped here so that it is not recorded twice.
  for (const auto& entry : port_.take_ring()) {
    if (entry.is_mouse_down && polled_down) continue;
    if (!entry.is_mouse_down && polled_release_without_tap) continue;
    double x = entry.x, y = entry.y;
    if (offset_) {
      x -= offset_->x;
      y -= offset_->y;
    }
    const std::uint64_t ts = clock_ms_from_host_ns(clock_, entry.timestamp);
    append(take.cursor_positions, entry.is_mouse_down ? "mouseDown" : "mouseUp", x, y, ts);
  }
  if (went_idle) {
    append(take.cursor_positions, "mouseDown", c.x, c.y, now);
    // The release comes 1 ms after the press, for example 1150 and 1151.
    append(take.cursor_positions, "mouseUp", c.x, c.y, saturating_add(now, 1));
  }
  scan_keys(take, now, reading.modifiers);
}

// Works on every third call and records only keys whose state differs from the last scan.
void CursorPoller::scan_keys(ActiveRecording& take, std::uint64_t now, std::uint32_t modifiers) {
  ++key_tick_counter_;
  if (key_tick_counter_ % 3 != 0) return;
  const KeyStates states = port_.keys();
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (code >= 55 && code <= 63) continue;
    if (states[code] == key_down_[code]) continue;
    key_down_[code] = states[code];
    KeyEvent event;
    event.timestamp = now;
    event.event_type = states[code] ? "keyDown" : "keyUp";
    event.key_code = code;
    if (auto label = key_label(code)) event.key_char = std::string(*label);
    event.modifiers = modifiers & 0xF;
    take.key_events.push_back(std::move(event));
  }
}

// Writes positions relative to the recording area, edges included, and nothing outside it.
void CursorPoller::isolated_software_cursor(ActiveRecording& take) {
  const std::uint64_t now = now_ms(take);
  bool went_idle = false;
  update_idle(now, went_idle);
  if (!take.recording_area || !sw_point_) return;
  const auto& area = *take.recording_area;
  const double rx = sw_point_->x - area.x, ry = sw_point_->y - area.y;
  if (rx >= 0 && rx <= area.width && ry >= 0 && ry <= area.height) append(take.cursor_positions, "position", rx, ry, now);
}

void track_cursor(std::shared_ptr<SessionSlot> slot, std::optional<Point> capture_offset, RecordingClock clock,
                  std::shared_ptr<InputPort> port) {
  // The thread holds shared ownership of slot and port, because the poller keeps only a reference
  // to the port.
  std::thread([slot = std::move(slot), capture_offset, clock, port = std::move(port)] {
    CursorPoller poller(*port, capture_offset, clock);
    if (auto started = poller.start(*slot); !started) {
      std::fputs(fmt::format("❌ Cursor tracking ended: {}\n", started.error()).c_str(), stderr);
      return;
    }
    while (poller.tick(*slot)) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }).detach();
}

}  // namespace fw::recording
