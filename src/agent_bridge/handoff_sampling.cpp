/*
 * Turns the person's pointer in the handed-over window into cursor samples of the running
 * recording. The installed callback receives the take and the time, reads eight numbers about the
 * window and passes them to handoff_samples. That function scales the pointer to the window's
 * original size and finds presses and releases by comparing the buttons with those the request
 * remembers from the tick before.
 */
#include "agent_bridge/handoff_sampling.h"

#include <cmath>
#include <limits>

#include "framewell_human_handoff.h"
#include "recording/active_recording.h"
#include "recording/neighbour_state.h"

namespace fw::agent_bridge {
namespace {

std::uint64_t button_bits(double value) {
  if (!(value > 0)) return 0;  // negative or NaN
  // The literal rounds to 2^64 as a double; converting a value that large to 64 bits would be
  // undefined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::vector<recording::CursorPosition> handoff_samples(external_action::HandoffRequest& request,
                                                       const std::array<double, 8>& input, std::uint64_t now_ms) {
  const double x = input[0], y = input[1], width = input[2], height = input[3], px = input[4], py = input[5];
  request.revealed_frame = CaptureArea{x, y, width, height};
  const std::uint64_t buttons = button_bits(input[6]);
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
                      std::isfinite(px) && std::isfinite(py);
  // The left and top edges count as inside, the right and bottom ones do not: with x 100 and width
  // 800, px 100 is in and px 900 is out.
  const bool inside = input[7] != 0.0 && finite && width > 0 && height > 0 && x <= px && px < x + width && y <= py &&
                      py < y + height;
  std::vector<recording::CursorPosition> samples;
  if (inside) {
    // Undoes the scaling of the window: at x 100, shown 1600 wide and originally 800, px 900
    // becomes (900 - 100) * 800 / 1600 = 400.
    const double mx = (px - x) * request.original.width / width;
    const double my = (py - y) * request.original.height / height;
    // Just the change between no button and some button matters; a second button pressed while the
    // first is held gives "position".
    const char* event = request.last_buttons == 0 && buttons != 0   ? "mouseDown"
                        : request.last_buttons != 0 && buttons == 0 ? "mouseUp"
                                                                    : "position";
    request.last_buttons = buttons;
    request.last_pointer = std::pair{mx, my};
    samples.push_back({mx, my, now_ms, event, std::nullopt});
    return samples;
  }
  // Leaving the window with a button held adds one "mouseUp" at the last inside position, so the
  // press does not stay open. The reset below keeps later outside ticks from repeating it.
  if (request.last_buttons != 0 && request.last_pointer) {
    samples.push_back({request.last_pointer->first, request.last_pointer->second, now_ms, "mouseUp", std::nullopt});
  }
  request.last_buttons = 0;
  return samples;
}

void install_handoff_pointer_sampler() {
  recording::set_handoff_pointer_sampler([](recording::ActiveRecording& take, std::uint64_t now_ms) {
    // A tick that finds the record busy takes no sample.
    (void)external_action::human_handoff_state().try_with([&](std::optional<external_action::HandoffRequest>& request) {
      if (!request || request->phase != "user" || !take.target_id || *take.target_id != request->window_id) return;
      // Extended before the window is read, so the span also grows on ticks that yield no sample.
      if (!take.handoff_spans.empty()) take.handoff_spans.back().second = now_ms;
      std::array<double, 8> input{};
      if (framewell_human_window_input(request->window_id, request->owner_pid, input.data()) != 1) return;
      for (recording::CursorPosition& sample : handoff_samples(*request, input, now_ms)) {
        // Copy first, move second; the other order would store a moved-from sample here.
        take.cursor_positions.push_back(sample);
        take.handoff_positions.push_back(std::move(sample));
      }
    });
  });
}

}  // namespace fw::agent_bridge
