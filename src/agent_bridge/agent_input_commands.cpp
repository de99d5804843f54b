/*
 * Carries out the agent's input commands: keys, text, drags, clicks, presses, focus probes and the
 * shadow pointer. A command name is looked up in one table and leads to a coroutine that reads its
 * arguments, checks them, acts through the InputPorts functions and ends with a JSON value or an
 * error text. Pauses go through the pacer, which hands the continuation to the host as a timed
 * task. native_input_ports binds the ports to the platform, the host and the recording, and copies
 * the held-button tracker at that moment, so the tracker has to be set before the ports are built.
 */
#include "agent_bridge/agent_input_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "agent_bridge/agent_activity.h"
#include "agent_bridge/argument_records.h"
#include "agent_bridge/bridge_host.h"
#include "common/utf8.h"
#include "driven_take/key_chord.h"
#include "external_action_driver/blocking_alert.h"
#include "framewell_external_action.h"
#include "overlay/agent_pointer.h"
#include "recording/session_state.h"

namespace fw::agent_bridge {
namespace {

using std::chrono::milliseconds;
using external_action::native_status_error;

constexpr std::uint64_t kMaxHoldMs = 2000;
// Counted in code points, not bytes. The refusal text in agent_post_text spells the number out, so
// the two have to change together.
constexpr std::size_t kMaxTextCharacters = 2000;
constexpr std::uint16_t kTabKey = 48, kReturnKey = 36;
constexpr std::int32_t kLeft = 0, kRight = 1;

// Process-wide holder of the button callback. The mutex covers replacing and copying the function;
// calls made through a copy run outside it.
struct HeldButtonTracker {
  std::mutex mutex;
  std::function<void(std::uint8_t, bool, double, double)> tracker;
};
// A function-local static is built on first use, and thread-safely, so callers do not depend on
// the order in which globals are initialized.
HeldButtonTracker& held_button_tracker() {
  static HeldButtonTracker held;
  return held;
}

// Only the upper end is limited: 5000 becomes 2000 and 0 stays 0. The limit is applied before the
// conversion, so a huge unsigned value cannot overflow the signed duration.
milliseconds hold_of(std::uint64_t hold_ms) { return milliseconds(std::min(hold_ms, kMaxHoldMs)); }

// What every command acting on a process checks once its arguments are read: the alert guard while an
// agent activity is in progress or a recording status is shown, then the pid (the Accessibility press
// leaves that to the native side).
std::optional<std::string> refuse_target(const InputPorts& ports, std::int32_t pid, bool check_pid) {
  const bool guarded = ports.activity_active() || (ports.recording_shown && ports.recording_shown());
  if (guarded && ports.blocking_alert) {
    // The alert is asked about first, so its text wins over the pid error when both apply.
    if (auto alert = ports.blocking_alert(pid)) return alert;
  }
  if (check_pid && pid < 1) return std::string("pid must name a running process");
  return std::nullopt;
}

// Reads a command's argument record and puts the command's prefix before the reader's error, so
// "missing field `text`" becomes "invalid text arguments: missing field `text`".
template <class Args>
Read<Args> read_args(const json::Value& args, std::string_view prefix) {
  auto record = Args::read_json(args);
  if (!record) return std::unexpected(std::string(prefix) + record.error());
  return record;
}

// Reports a button change if a tracker is set. Callers do this only after the matching event was
// posted successfully, so the tracker follows what the target was sent, not what was attempted.
void track(const InputPorts& ports, std::int32_t button, bool down, double x, double y) {
  if (ports.track_button) ports.track_button(static_cast<std::uint8_t>(button), down, x, y);
}

// An absent character is sent as an explicit null, so the payload has the same four fields for
// both phases.
json::Value agent_key_payload(const AgentKeyArgs& key, const char* phase) {
  return json::Value{{"keyChar", key.key_char ? json::Value(*key.key_char) : json::Value(nullptr)},
                     {"keyCode", key.key_code},
                     {"modifiers", key.modifiers},
                     {"phase", phase}};
}

// Records and announces a key without posting it to a process, which is why it needs neither a pid
// nor the alert guard. Like the other bodies it takes its parameters by value: the coroutine can
// go on after its caller has returned, and references to the caller's objects would then dangle.
PacedCommand agent_key(InputPorts ports, json::Value args, RouteDone done) {
  auto key = read_args<AgentKeyArgs>(args, "invalid key arguments: ");
  if (!key) co_return std::unexpected(key.error());
  ports.record_key("keyDown", key->key_code, key->key_char, key->modifiers);
  ports.emit_to_all("agent-key", agent_key_payload(*key, "down"));
  co_await wait_for(ports.pacer, hold_of(key->hold_ms));
  ports.record_key("keyUp", key->key_code, key->key_char, key->modifiers);
  ports.emit_to_all("agent-key", agent_key_payload(*key, "up"));
  co_return json::Value{{"acknowledged", true}, {"keyCode", key->key_code}};
}

// Presses the chord's modifiers one by one, then the key, holds it, and releases everything in
// reverse order. From the first press on, an error is stored instead of returned, so the code
// always reaches the release loop.
PacedCommand agent_post_key(InputPorts ports, json::Value args, RouteDone done) {
  auto key = read_args<AgentPostKeyArgs>(args, "invalid key arguments: ");
  if (!key) co_return std::unexpected(key.error());
  if (auto refused = refuse_target(ports, key->pid, true)) co_return std::unexpected(std::move(*refused));
  const auto chord = driven_take::parse_key_chord(key->chord);
  if (!chord) co_return std::unexpected(chord.error());
  const std::uint16_t code = chord->key_code;
  const std::uint32_t mask = driven_take::chord_modifier_mask(chord->flags);
  const std::string name = driven_take::chord_key_name(key->chord).value_or("");

  // Holds the first failure only. Returning at that point would leave modifiers pressed in the
  // target process.
  std::optional<std::string> error;
  std::uint64_t pressed_flags = 0;
  std::vector<std::uint16_t> pressed;
  for (const driven_take::ChordModifier& modifier : driven_take::chord_modifiers()) {
    if ((chord->flags & modifier.flag) == 0) continue;
    // The flags build up with the presses: for a chord of two modifiers the first event carries
    // its own flag and the second carries both.
    pressed_flags |= modifier.flag;
    if (const std::int32_t status = ports.post_key(key->pid, modifier.key_code, pressed_flags, 1)) {
      error = native_status_error("PID keyDown", status);
      break;
    }
    // Listed only after a successful post, so the release loop does not release a modifier that
    // never went down.
    pressed.push_back(modifier.key_code);
    co_await wait_for(ports.pacer, milliseconds(8));
  }
  // When a modifier failed the key is left out altogether; sent with fewer modifiers it would be a
  // different shortcut.
  if (!error) {
    ports.record_key("keyDown", code, name, mask);
    if (const std::int32_t status = ports.post_key(key->pid, code, pressed_flags, 1)) {
      error = native_status_error("PID keyDown", status);
    }
    co_await wait_for(ports.pacer, hold_of(key->hold_ms));
    // The key-up is posted even if the key-down failed, and its own failure is reported only when
    // there is no earlier error to hide.
    if (const std::int32_t status = ports.post_key(key->pid, code, pressed_flags, 0); status != 0 && !error) {
      error = native_status_error("PID keyUp", status);
    }
    ports.record_key("keyUp", code, name, mask);
  }
  // Released with the full flags; a failure here never fails the command.
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    ports.post_key(key->pid, *it, pressed_flags, 0);
    co_await wait_for(ports.pacer, milliseconds(8));
  }
  if (error) co_return std::unexpected(std::move(*error));
  co_return json::Value{{"acknowledged", true}, {"keyCode", code}, {"modifiers", mask}};
}

// Types the text one code point at a time. Tab and line breaks go out as real key presses,
// everything else as a Unicode event, and each character leaves a keyDown and keyUp sample in the
// recording.
PacedCommand agent_post_text(InputPorts ports, json::Value args, RouteDone done) {
  auto typing = read_args<AgentPostTextArgs>(args, "invalid text arguments: ");
  if (!typing) co_return std::unexpected(typing.error());
  const std::int32_t pid = typing->pid;
  if (auto refused = refuse_target(ports, pid, true)) co_return std::unexpected(std::move(*refused));
  // Decoding first means that a character of several bytes counts once towards the limit and is
  // not split between two events.
  const std::vector<utf8::CodePoint> characters = utf8::code_points(typing->text);
  if (characters.empty() || characters.size() > kMaxTextCharacters) {
    co_return std::unexpected(std::string("text must be 1 to 2000 characters"));
  }
  // Both ends are limited: an interval of 0 becomes 10 ms and 900 becomes 500 ms.
  const milliseconds pause(std::clamp<std::uint64_t>(typing->interval_ms, 10, 500));
  for (std::size_t k = 0; k < characters.size(); ++k) {
    // An alert can appear while typing, so it is looked for again before characters 0, 4, 8 and so
    // on. If one is found the command fails, but the characters already typed stay in the target.
    if (k % 4 == 0) {
      if (auto alert = ports.blocking_alert(pid)) co_return std::unexpected(std::move(*alert));
    }
    const char32_t c = characters[k].value;
    // Here 0 means that the character has no key of its own and is posted as text; the branch
    // below depends on it.
    const std::uint16_t code = c == U'\t' ? kTabKey : (c == U'\n' || c == U'\r') ? kReturnKey : 0;
    // The label is only for the recording: a visible symbol for Tab and Return, which would
    // otherwise show as blank, and the character's own bytes for the rest.
    const std::string label = c == U'\t' ? "\u21E5" : code == kReturnKey ? "\u23CE" : std::string(characters[k].bytes);
    ports.record_key("keyDown", code, label, 0);
    std::optional<std::string> error;
    if (code != 0) {
      // A key that did not go down gets neither the 12 ms hold nor a key-up.
      if (const std::int32_t status = ports.post_key(pid, code, 0, 1)) {
        error = native_status_error("PID keyDown", status);
      } else {
        co_await wait_for(ports.pacer, milliseconds(12));
        if (const std::int32_t up = ports.post_key(pid, code, 0, 0)) error = native_status_error("PID keyUp", up);
      }
    } else {
      // Code points above U+FFFF take two UTF-16 units: U+1F600 becomes D83D DE00 with a count of
      // 2. Both units go out in one call, because half a pair is not a character.
      const utf8::Utf16Units encoded = utf8::utf16_units(c);
      const std::uint16_t* units = encoded.units;
      const std::uint32_t count = encoded.count;
      if (const std::int32_t status = ports.post_unicode(pid, units, count)) {
        error = native_status_error("PID unicode key", status);
      }
    }
    // A failed posting still closes its sample, so the key never shows held to the recording's end.
    ports.record_key("keyUp", code, label, 0);
    if (error) co_return std::unexpected(std::move(*error));
    // The pause stands between characters only, so three characters take two pauses.
    if (k + 1 < characters.size()) co_await wait_for(ports.pacer, pause);
  }
  co_return json::Value{{"acknowledged", true}, {"characters", characters.size()}};
}

// Presses the left button at `from`, moves it along an eased path and releases it at `to`. Once
// the press has succeeded, every path through the code tries the release.
PacedCommand agent_post_drag(InputPorts ports, json::Value args, RouteDone done) {
  auto drag = read_args<AgentPostDragArgs>(args, "invalid drag arguments: ");
  if (!drag) co_return std::unexpected(drag.error());
  const std::int32_t pid = drag->pid;
  if (auto refused = refuse_target(ports, pid, true)) co_return std::unexpected(std::move(*refused));
  // The lower limit also protects the divisions below: 80 ms gives 5 samples, so the sample count
  // cannot be 0. The upper limit of 5000 ms gives 312.
  const std::uint64_t duration = std::clamp<std::uint64_t>(drag->duration_ms, 80, 5000);
  const std::uint64_t samples = duration / 16;
  const DragPoint from = drag->from, to = drag->to;
  // Nothing is held yet if this fails, so returning at once is fine here, unlike in the loop.
  if (const std::int32_t status = ports.post_mouse(pid, kLeft, 1, 1, from.x, from.y)) {
    co_return std::unexpected(native_status_error("PID mouseDown", status));
  }
  track(ports, kLeft, true, from.x, from.y);
  // Every step is timed from this one instant, so a late wake-up does not push back the steps
  // after it.
  const PaceClock::time_point start = ports.pacer.now();
  std::optional<std::string> drag_error;
  for (std::uint64_t i = 1; i <= samples; ++i) {
    // The easing starts and ends slowly: t = 0.25 gives e = 0.15625, t = 0.5 gives 0.5 and t =
    // 0.75 gives 0.84375.
    const double t = static_cast<double>(i) / static_cast<double>(samples);
    const double e = t * t * (3 - 2 * t);  // smoothstep; the last sample lands on `to` exactly
    const double x = i == samples ? to.x : from.x + e * (to.x - from.x);
    const double y = i == samples ? to.y : from.y + e * (to.y - from.y);
    if (const std::int32_t status = ports.post_mouse_dragged(pid, kLeft, x, y)) {
      // Stored, and the loop left, so that the button is still released below.
      drag_error = native_status_error("PID mouseDragged", status);
      break;
    }
    // Multiplying before dividing keeps the rounding from adding up: 100 ms in 6 samples waits
    // until 16, 33, 50, 66, 83 and exactly 100 ms.
    co_await wait_until(ports.pacer, start + milliseconds(i * duration / samples));
  }
  std::optional<std::string> up_error;
  // Runs after a broken-off drag too, and at `to` even then, so the target is not left with the
  // button down.
  if (const std::int32_t status = ports.post_mouse(pid, kLeft, 0, 1, to.x, to.y)) {
    up_error = native_status_error("PID mouseUp", status);
  } else {
    track(ports, kLeft, false, to.x, to.y);
  }
  // The drag's error came first and is the likelier cause, so it is reported ahead of a failed
  // release.
  if (drag_error) co_return std::unexpected(std::move(*drag_error));
  if (up_error) co_return std::unexpected(std::move(*up_error));
  co_return json::Value{{"acknowledged", true}, {"samples", samples}};
}

// Posts one to three clicks at the same point, each held for 60 ms with 90 ms between them, so a
// double click takes about 210 ms.
PacedCommand agent_post_click(InputPorts ports, json::Value args, RouteDone done) {
  auto click = read_args<AgentPostClickArgs>(args, "invalid click arguments: ");
  if (!click) co_return std::unexpected(click.error());
  const std::int32_t pid = click->pid;
  if (auto refused = refuse_target(ports, pid, true)) co_return std::unexpected(std::move(*refused));
  // Out-of-range counts are corrected, not refused: 0 gives one click and 7 gives three. The
  // answer reports the corrected count.
  const std::int32_t clicks = std::clamp(click->click_count, 1, 3);
  const std::int32_t button = click->right ? kRight : kLeft;
  for (std::int32_t i = 1; i <= clicks; ++i) {
    // The running number i goes along with the press and its release, so a double click arrives as
    // click 1 and then click 2, not as two first clicks.
    if (const std::int32_t status = ports.post_mouse(pid, button, 1, i, click->x, click->y)) {
      co_return std::unexpected(native_status_error("PID mouseDown", status));
    }
    track(ports, button, true, click->x, click->y);
    co_await wait_for(ports.pacer, milliseconds(60));
    if (const std::int32_t status = ports.post_mouse(pid, button, 0, i, click->x, click->y)) {
      co_return std::unexpected(native_status_error("PID mouseUp", status));
    }
    track(ports, button, false, click->x, click->y);
    if (i < clicks) co_await wait_for(ports.pacer, milliseconds(90));
  }
  co_return json::Value{{"acknowledged", true}, {"clickCount", clicks}};
}

PacedCommand agent_ax_press(InputPorts ports, json::Value args, RouteDone done) {
  auto press = read_args<AgentAxPressArgs>(args, "invalid press arguments: ");
  if (!press) co_return std::unexpected(press.error());
  if (auto refused = refuse_target(ports, press->pid, false)) co_return std::unexpected(std::move(*refused));
  // No mouse button is posted on this route, so there is nothing to report to the button tracker.
  if (const std::int32_t status = ports.ax_press(press->pid, press->x, press->y)) {
    co_return std::unexpected(native_status_error("AX press", status));
  }
  co_return json::Value{{"acknowledged", true}};
}

// Answers nothing both when the port is not set and when the native call gives a non-zero status,
// so callers treat the two alike.
std::optional<CaptureArea> focused_frame_of(const InputPorts& ports, std::int32_t pid) {
  double rect[4] = {0, 0, 0, 0};
  if (!ports.focused_frame || ports.focused_frame(pid, rect) != 0) return std::nullopt;
  return CaptureArea{rect[0], rect[1], rect[2], rect[3]};
}

// JSON has no NaN or infinity, so a coordinate that is not finite becomes null; a missing frame
// becomes null as a whole.
json::Value frame_json(const std::optional<CaptureArea>& frame) {
  if (!frame) return nullptr;
  const auto number = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); };
  return json::Value{
      {"height", number(frame->height)}, {"width", number(frame->width)}, {"x", number(frame->x)}, {"y", number(frame->y)}};
}

// No alert guard: the probe is a look, not a step of a take.
PacedCommand agent_click_probe(InputPorts ports, json::Value args, RouteDone done) {
  auto probe = read_args<AgentClickProbeArgs>(args, "invalid probe arguments: ");
  if (!probe) co_return std::unexpected(probe.error());
  const std::int32_t pid = probe->pid;
  if (pid < 1) co_return std::unexpected(std::string("pid must name a running process"));
  // Reported to the caller for comparison only; the `registered` verdict is drawn from the later
  // frame alone.
  const std::optional<CaptureArea> before = focused_frame_of(ports, pid);
  if (const std::int32_t status = ports.post_mouse(pid, kLeft, 1, 1, probe->x, probe->y)) {
    co_return std::unexpected(native_status_error("PID mouseDown", status));
  }
  track(ports, kLeft, true, probe->x, probe->y);
  co_await wait_for(ports.pacer, milliseconds(60));
  if (const std::int32_t status = ports.post_mouse(pid, kLeft, 0, 1, probe->x, probe->y)) {
    co_return std::unexpected(native_status_error("PID mouseUp", status));
  }
  track(ports, kLeft, false, probe->x, probe->y);
  // Gives the target time to handle the click and move its focus; read at once, the frame could
  // still be the old one.
  co_await wait_for(ports.pacer, milliseconds(250));
  const std::optional<CaptureArea> after = focused_frame_of(ports, pid);
  co_return json::Value{{"focusAfter", frame_json(after)},
                        {"focusBefore", frame_json(before)},
                        {"registered", click_probe_registered(after, probe->x, probe->y)}};
}

PacedCommand agent_shadow_pointer(InputPorts ports, json::Value args, RouteDone done) {
  auto shadow = read_args<AgentShadowPointerArgs>(args, "invalid shadow pointer arguments: ");
  if (!shadow) co_return std::unexpected(shadow.error());
  // fetch_add returns the old value, hence the + 1: with the counter at 4, this playback gets
  // number 5.
  const std::uint64_t generation = external_action::SHADOW_POINTER_GENERATION.fetch_add(1) + 1;
  const std::size_t gestures = shadow->gestures.size();
  // Nothing waits for the playback here, so the answer confirms that it was handed over, not that
  // it has finished.
  ports.spawn_shadow_pointer(build_shadow_pointer_paths(shadow->gestures, shadow->origin.x, shadow->origin.y),
                             generation, shadow->start_epoch_ms);
  co_return json::Value{{"acknowledged", true}, {"gestures", gestures}};
}

PacedCommand agent_shadow_pointer_clear(InputPorts ports, json::Value, RouteDone done) {
  // Advanced before the pointer is cleared, so that by then earlier playbacks carry an outdated
  // number.
  external_action::SHADOW_POINTER_GENERATION.fetch_add(1);
  ports.clear_shadow_pointer();
  co_return json::Value{{"acknowledged", true}};
}

using CommandBody = PacedCommand (*)(InputPorts, json::Value, RouteDone);

struct InputCommand {
  std::string_view name;
  CommandBody body;
};
// The one list behind both is_agent_input_command and run_agent_input_command: a row added here
// makes a command recognized and runnable together, and the two cannot disagree.
constexpr InputCommand kInputCommands[] = {
    {"agent-key", agent_key},
    {"agent-post-key", agent_post_key},
    {"agent-post-text", agent_post_text},
    {"agent-post-drag", agent_post_drag},
    {"agent-post-click", agent_post_click},
    {"agent-ax-press", agent_ax_press},
    {"agent-click-probe", agent_click_probe},
    {"agent-shadow-pointer", agent_shadow_pointer},
    {"agent-shadow-pointer-clear", agent_shadow_pointer_clear},
};

}  // namespace

// Several of these functions keep a reference to `host`, and the copies moved into running
// commands keep it too, so the host has to outlive every command and shadow playback started with
// them.
InputPorts native_input_ports(BridgeHost& host) {
  InputPorts ports;
  ports.post_key = framewell_external_action_post_key;
  ports.post_unicode = framewell_external_action_post_unicode;
  ports.post_mouse = framewell_external_action_post_mouse;
  ports.post_mouse_dragged = framewell_external_action_post_mouse_dragged;
  ports.ax_press = framewell_external_action_ax_press;
  ports.blocking_alert = [](std::int32_t pid) { return external_action::check_blocking_alert(pid); };
  ports.activity_active = agent_activity_is_active;
  ports.recording_shown = [] { return recording::tray_recording_status().has_value(); };
  ports.focused_frame = framewell_external_action_ax_focused_frame;
  ports.spawn_shadow_pointer = [&host](std::vector<external_action::ShadowPath> paths, std::uint64_t generation,
                                       std::uint64_t start_epoch_ms) {
    external_action::ShadowPorts shadow;
    shadow.wall_ms = [] {
      const auto since = std::chrono::system_clock::now().time_since_epoch();
      // A system clock set before 1970 counts as 0; converted to unsigned, the negative value
      // would turn into an enormous time.
      return since.count() < 0 ? std::uint64_t{0}
                               : static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(since).count());
    };
    shadow.monotonic = [] { return std::chrono::steady_clock::now(); };
    shadow.set_point = [](std::optional<external_action::ShadowPoint> point) {
      overlay::set_shadow_pointer(point ? std::optional<recording::Point>(recording::Point{point->x, point->y})
                                        : std::nullopt);
    };
    shadow.set_pressed = [](bool pressed) { overlay::SHADOW_POINTER_PRESSED.store(pressed); };
    external_action::spawn_shadow_pointer_task(
        std::make_shared<external_action::ShadowPlayback>(std::move(paths), generation, start_epoch_ms, std::move(shadow)),
        [&host](milliseconds pause, std::function<void()> task) {
          // The playback asks for a pause relative to now while the host takes a point in time, so
          // the pause is converted here.
          host.spawn_at(std::chrono::steady_clock::now() + pause, std::move(task));
        });
  };
  ports.clear_shadow_pointer = [] { overlay::set_shadow_pointer(std::nullopt); };
  ports.record_key = record_agent_key_event;
  ports.emit_to_all = [&host](const std::string& event, json::Value payload) {
    (void)host.emit_to_all(event, std::move(payload));
  };
  {
    auto& held = held_button_tracker();
    std::lock_guard lock(held.mutex);
    // A copy taken under the lock: ports built earlier keep the tracker they had, even after
    // set_held_button_tracker installs another.
    ports.track_button = held.tracker;
  }
  // `now` and `run_at` have to use the same clock, because agent_post_drag adds its offsets to a
  // time from `now` and hands the sum back as a wake-up time.
  ports.pacer.now = [] { return PaceClock::now(); };
  ports.pacer.run_at = [&host](PaceClock::time_point at, std::function<void()> task) {
    host.spawn_at(at, std::move(task));
  };
  return ports;
}

// Takes effect for ports built afterwards. An empty function switches the reports off, since
// `track` skips an empty one.
void set_held_button_tracker(std::function<void(std::uint8_t, bool, double, double)> tracker) {
  auto& held = held_button_tracker();
  std::lock_guard lock(held.mutex);
  held.tracker = std::move(tracker);
}

bool is_agent_input_command(std::string_view command) {
  return std::any_of(std::begin(kInputCommands), std::end(kInputCommands),
                     [command](const InputCommand& entry) { return entry.name == command; });
}

// Starts the command and may return while it is still waiting between steps. The coroutine object
// is dropped, so `done` is the only way for a result to reach the caller.
void run_agent_input_command(std::string_view command, InputPorts ports, json::Value args, RouteDone done) {
  for (const InputCommand& entry : kInputCommands) {
    if (entry.name == command) {
      entry.body(std::move(ports), std::move(args), std::move(done));
      return;
    }
  }
  // No coroutine was started for an unknown name, so the error has to be delivered from here or
  // the request would get no answer.
  done(NativeAnswer{std::unexpected("unknown native agent command: " + std::string(command)), {}});
}

// A click counts as registered when the focused frame is less than 400 on both sides and contains
// the point, edges included. With a frame at (100, 100) of 200 by 30, a click at (150, 110)
// counts; the same click inside a focused 800 by 600 frame does not, nor does one with an empty
// frame or none.
bool click_probe_registered(const std::optional<CaptureArea>& focus_after, double x, double y) {
  if (!focus_after) return false;
  const CaptureArea& f = *focus_after;
  const bool small = f.width > 0 && f.width < 400 && f.height > 0 && f.height < 400;
  return small && x >= f.x && x <= f.x + f.width && y >= f.y && y <= f.y + f.height;
}

// Moves each gesture from coordinates relative to the origin to absolute ones: the point (10, 20)
// with origin (100, 50) becomes (110, 70). Timing and the drag flag are copied unchanged, and the
// order of gestures and points is kept.
std::vector<external_action::ShadowPath> build_shadow_pointer_paths(
    const std::vector<AgentPointerChoreographyGestureArgs>& gestures, double origin_x, double origin_y) {
  std::vector<external_action::ShadowPath> paths;
  paths.reserve(gestures.size());
  for (const AgentPointerChoreographyGestureArgs& gesture : gestures) {
    external_action::ShadowPath path;
    for (const AgentPointerPoint& point : gesture.points) path.points.push_back({point.x + origin_x, point.y + origin_y});
    path.at_ms = gesture.at_ms;
    path.duration_ms = gesture.duration_ms;
    path.drag_from_start = gesture.drag_from_start;
    paths.push_back(std::move(path));
  }
  return paths;
}

// Adds a key sample to the recording in progress; with none running the event is silently dropped,
// so commands can call this without checking first.
void record_agent_key_event(std::string_view event_type, std::uint16_t key_code, std::optional<std::string> key_char,
                            std::uint32_t modifiers) {
  recording::session_slot()->with([&](std::optional<recording::ActiveRecording>& take) {
    if (!take) return;
    // Measured on the monotonic clock from the take's own start, so a change of the system time
    // does not shift the samples.
    const std::uint64_t timestamp = recording::elapsed_ms(take->started_at, recording::MonotonicInstant::now());
    // The event type arrives as a view, so it is copied into a string that the take owns.
    take->key_events.push_back({timestamp, std::string(event_type), key_code, std::move(key_char), modifiers});
  });
}

}  // namespace fw::agent_bridge
