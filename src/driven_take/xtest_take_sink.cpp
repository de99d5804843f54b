/*
 * Carries out a take's input steps by passing each to the external-action C functions and turning
 * their status codes into an expected value with a readable error. Button edges take another path:
 * they go through the HeldButtonPorts given at construction, so the service behind them can know
 * what is still down when release_held_buttons is called. Separately, record_take_click_event adds
 * click edges to the running recording's samples; posting a button does not do this by itself, so
 * the caller has to call record_click too.
 */
#include "driven_take/xtest_take_sink.h"

#include <chrono>
#include <limits>
#include <thread>

#include "driven_take/take_quiet.h"
#include "external_action_driver/blocking_alert.h"
#include "framewell_external_action.h"
#include "permissions/click_tap_flags.h"
#include "recording/session_state.h"

namespace fw::driven_take {
namespace {

constexpr std::int32_t kNoSource = -103;

std::expected<void, std::string> posted(std::int32_t status, const char* failure) {
  // Has to be tested before the general case, since -103 is non-zero as well and would otherwise
  // get the caller's text.
  if (status == kNoSource) return std::unexpected(std::string("could not create a CGEventSource"));
  if (status != 0) return std::unexpected(std::string(failure));
  return {};
}

}  // namespace

void record_take_click_event(bool is_down, double x, double y) {
  if (permissions::click_tap_running.load()) return;
  recording::session_slot()->with([&](std::optional<recording::ActiveRecording>& take) {
    if (!take) return;
    double px = x, py = y;
    // With a capture space at (100, 50), the point (130, 70) is stored as (30, 20). Without one
    // the coordinates stay as given.
    if (take->capture_space) {
      px -= take->capture_space->x;
      py -= take->capture_space->y;
    }
    std::uint64_t timestamp = recording::elapsed_ms(take->started_at, recording::MonotonicInstant::now());
    if (!take->cursor_positions.empty()) {
      const std::uint64_t last = take->cursor_positions.back().timestamp;
      // If the last sample is at 1000 and the elapsed time reads 1000 or 900, the new one gets
      // 1001. At the largest 64-bit value it repeats that value, since adding one would wrap to 0.
      if (timestamp <= last) timestamp = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
    }
    take->cursor_positions.push_back({px, py, timestamp, is_down ? "mouseDown" : "mouseUp", std::nullopt});
  });
}

// The ports are called without a check for an empty function, which would throw
// std::bad_function_call, so each one that gets used must be set.
XTestTakeSink::XTestTakeSink(HeldButtonPorts buttons) : buttons_(std::move(buttons)) {}

std::optional<std::pair<double, double>> XTestTakeSink::pointer_location() {
  double x = 0, y = 0;
  if (framewell_external_action_cursor_position(&x, &y) != 0) return std::nullopt;
  return std::make_pair(x, y);
}

std::expected<void, std::string> XTestTakeSink::move(double x, double y) {
  return posted(framewell_external_action_session_mouse_moved(x, y), "could not create a mouse move event");
}

std::expected<void, std::string> XTestTakeSink::button(std::uint8_t button, bool down, int click_count, double x,
                                                       double y) {
  // The port's own error text is handed on unchanged; posted() is not involved.
  return buttons_.post(button, down, click_count, x, y);
}

std::expected<void, std::string> XTestTakeSink::drag(double x, double y) {
  return posted(framewell_external_action_session_mouse_dragged(0, x, y), "could not create a mouse drag event");
}

void XTestTakeSink::track_held(std::uint8_t button, bool down, double x, double y) {
  buttons_.track(button, down, x, y);
}

std::expected<void, std::string> XTestTakeSink::scroll(std::int32_t line_delta) {
  return posted(framewell_external_action_session_scroll_lines(line_delta), "could not create a scroll event");
}

std::expected<void, std::string> XTestTakeSink::key(std::uint16_t key_code, bool down, std::uint64_t flags) {
  // The C function takes the flags before the direction, the reverse of this method's parameter
  // order.
  return posted(framewell_external_action_session_key(key_code, flags, down ? 1 : 0),
                "could not create a chord key event");
}

std::expected<void, std::string> XTestTakeSink::type_units(const std::vector<std::uint16_t>& units) {
  // An empty list is passed on as a count of 0, possibly with a null pointer.
  return posted(framewell_external_action_session_unicode(units.data(), static_cast<std::uint32_t>(units.size())),
                "could not create a typing key down event");
}

std::int32_t XTestTakeSink::frontmost_pid() { return framewell_driven_take_frontmost_pid(); }

std::optional<std::string> XTestTakeSink::blocking_alert(std::int32_t pid) {
  return external_action::check_blocking_alert(pid);
}

void XTestTakeSink::record_click(bool down, double x, double y) { record_take_click_event(down, x, y); }

// Blocks the calling thread for the full 8 ms; a cancel request does not cut it short.
void XTestTakeSink::pause_after_key() { std::this_thread::sleep_for(std::chrono::milliseconds(8)); }

void XTestTakeSink::release_held_buttons() { release_take_held_buttons(buttons_.release_all); }

}  // namespace fw::driven_take
