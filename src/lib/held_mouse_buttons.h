// Synthetic mouse buttons that the application pressed and has not released yet, so that every exit
// path can release them. Process-wide registry, created on first use, guarded by its own mutex
// (never held while an event is posted); any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace fw {

// One pressed button: global position in points and the button (0 left, 1 right).
struct HeldMouseButton {
  double x = 0;
  std::uint8_t button = 0;
  double y = 0;
};

// Posts one button event at (x, y) by the session route (framewell_external_action_session_mouse:
// XTest, X buttons 1 and 3, the pointer moved there first) and records it. Errors "could not create
// a CGEventSource" (no X display), "could not create a mouse button event" (any other failure,
// Accessibility trust among them).
std::expected<void, std::string> post_mouse_button_event(std::uint8_t button, bool is_down, int click_count,
                                                         double x, double y);

// The registry update alone: drops every entry of `button`, then appends it when `is_down`.
void track_held_mouse_button(std::uint8_t button, bool is_down, double x, double y);

// A copy of the registry, oldest first.
std::vector<HeldMouseButton> held_mouse_buttons();

// Takes the whole registry and posts a button-up (click count 1) at each entry's point through
// `post` (post_mouse_button_event by default); answers how many posts succeeded.
using PostButton = std::function<std::expected<void, std::string>(std::uint8_t, bool, int, double, double)>;
int release_held_mouse_buttons(const PostButton& post = post_mouse_button_event);

}  // namespace fw
