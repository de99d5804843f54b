// The agent's one-shot input commands: "agent-key" (an authored key press in the running recording,
// announced to the application's windows), "agent-post-key", "agent-post-text", "agent-post-drag",
// "agent-post-click" (synthetic input into one process's windows; the user's pointer stays put),
// "agent-ax-press" (the Accessibility element under a point), "agent-click-probe" (whether a click
// lands on a small focusable element) and "agent-shadow-pointer" with its clear (the drawn pointer
// the capture overlays follow). Each runs as a paced command: its waits are timer waits, so no
// task-pool thread is held meanwhile. The commands keep no state but the shadow pointer's playback;
// two aimed at one process interleave their events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_bridge/native_router.h"
#include "agent_bridge/paced_command.h"
#include "common/capture_area.h"
#include "common/json.h"
#include "external_action_driver/shadow_pointer.h"

namespace fw::agent_bridge {

class BridgeHost;
struct AgentPointerChoreographyGestureArgs;  // argument_records.h

// What the commands reach outside themselves. Native calls answer a status (0 done, -100 not
// trusted for Accessibility, anything else a failure); points are global display points.
struct InputPorts {
  std::function<std::int32_t(std::int32_t pid, std::uint16_t key_code, std::uint64_t flags, std::int32_t down)> post_key;
  std::function<std::int32_t(std::int32_t pid, const std::uint16_t* units, std::uint32_t count)> post_unicode;
  std::function<std::int32_t(std::int32_t pid, std::int32_t button, std::int32_t down, std::int32_t click_count,
                             double x, double y)>
      post_mouse;
  std::function<std::int32_t(std::int32_t pid, std::int32_t button, double x, double y)> post_mouse_dragged;
  std::function<std::int32_t(std::int32_t pid, double x, double y)> ax_press;
  // check_blocking_alert: the alert sentence, or none.
  std::function<std::optional<std::string>(std::int32_t pid)> blocking_alert;
  std::function<bool()> activity_active;
  // Whether a tray recording status is shown (an agent recording or a driven take runs). The alert
  // guard runs while this or an agent activity holds.
  std::function<bool()> recording_shown;
  // framewell_external_action_ax_focused_frame: x, y, width, height of the focused element.
  std::function<std::int32_t(std::int32_t pid, double* rect)> focused_frame;
  // Starts the shadow pointer's playback of `paths` (generation and start as the command gives
  // them) off the calling thread; returns at once.
  std::function<void(std::vector<external_action::ShadowPath> paths, std::uint64_t generation,
                     std::uint64_t start_epoch_ms)>
      spawn_shadow_pointer;
  // set_shadow_pointer(none): the drawn pointer disappears and is no longer pressed.
  std::function<void()> clear_shadow_pointer;
  // record_agent_key_event.
  std::function<void(std::string_view event_type, std::uint16_t key_code, std::optional<std::string> key_char,
                     std::uint32_t modifiers)>
      record_key;
  // To every window of the application; failures are ignored.
  std::function<void(const std::string& event, json::Value payload)> emit_to_all;
  // Told of each button this module pressed (down) and released (up), so that quitting can release
  // what is still held. Optional.
  std::function<void(std::uint8_t button, bool down, double x, double y)> track_button;
  Pacer pacer;
};

// The application's ports: the native functions of the external-action group, the recording's key
// samples, AGENT_ACTIVITY, the host's events and timers, and the held-button tracker set below.
InputPorts native_input_ports(BridgeHost& host);

// The tracker of buttons pressed by these commands (the quit path's registry); set once at start-up.
void set_held_button_tracker(std::function<void(std::uint8_t button, bool down, double x, double y)> tracker);

// Whether `command` is one of the nine.
bool is_agent_input_command(std::string_view command);

// Runs one of the nine with the request's "args"; `done` runs once, on this thread when nothing
// waits, else on the pacer's timer thread. Returns before the first wait.
void run_agent_input_command(std::string_view command, InputPorts ports, json::Value args, RouteDone done);

// Whether a click at (x, y) registered on the focused frame read after it: a frame above 0 and below
// 400 points both ways holding the point, edges included.
bool click_probe_registered(const std::optional<CaptureArea>& focus_after, double x, double y);

// One shadow path per gesture, in order: its points plus `origin`, its time, duration and drag flag.
std::vector<external_action::ShadowPath> build_shadow_pointer_paths(
    const std::vector<AgentPointerChoreographyGestureArgs>& gestures, double origin_x, double origin_y);

// Appends one KeyEvent stamped on the recording clock to the running recording's key samples; does
// nothing when no recording runs. Holds the session slot's lock for the append only. Any thread.
void record_agent_key_event(std::string_view event_type, std::uint16_t key_code, std::optional<std::string> key_char,
                            std::uint32_t modifiers);

}  // namespace fw::agent_bridge
