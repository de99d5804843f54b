/*
 * Answers the agent commands that start, query and stop a virtual capture display, turn a
 * background agent interactive, or close an idle instance. run_virtual_display_command picks the
 * handler by command name and hands its result to `done`. The display handlers pass a zeroed
 * status struct to a native function; a nonzero code becomes error text, and a zero code leads to
 * the JSON built by virtual_capture_display_status_json. Promotion and closing first ask whether a
 * recording runs, and closing also reuses the display status command.
 */
#include "agent_bridge/virtual_display_commands.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agent_bridge/agent_recording_commands.h"
#include "agent_bridge/bridge_app.h"
#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/instance_registration.h"
#include "agent_bridge/native_support.h"
#include "capture/displays.h"
#include "config/app_identity.h"
#include "external_action_driver/window_placement.h"
#include "lib/background_mode.h"
#include "shell/tray_inputs.h"
#include "webview/app.h"

namespace fw::agent_bridge {
namespace {

constexpr std::string_view kPromptRefusal =
    "virtual capture display start requires allowSystemDisplayPrompt=true because macOS may show one-time system "
    "display UI";
constexpr std::string_view kNotAttested = "native virtual capture display start returned without exact Retina attestation";

// JSON has no notation for NaN or infinity, so such readings become null.
json::Value number_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// before the cast. The fraction is cut off: 1439.9 gives 1439, -5 and NaN give 0, and 5e9 gives
// 4294967295.
std::uint32_t clamp_points(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// The windows that the background agent puts away before its display goes.
void put_windows_away() {
  webview::App* app = bridge_app();
  if (app == nullptr) return;
  (void)app->call_on_main([app] {
    // The main window is only hidden and so stays available, while the windows listed below are
    // closed.
    if (webview::Window* main = app->window("main")) {
      main->set_ignore_cursor_events(true);
      main->hide();
    }
    std::vector<std::string> labels = {"fluid-controls", "settings", "file-browser", "welcome", "ai-setup",
                                       "ai-agent", "overlay"};
    // Adds overlay-1 to overlay-9; labels without a window are skipped below.
    for (int i = 1; i <= 9; ++i) labels.push_back(fmt::format("overlay-{}", i));
    for (const std::string& label : labels) {
      if (webview::Window* window = app->window(label)) window->close();
    }
    return true;
  });
}

// True only for an object whose "recording" field is true; an error or a missing field counts as
// not recording.
bool recording_runs(BridgeHost& host) {
  auto status = recording_status_command(host);
  return status && status->is_object() && status->value("recording", false) == true;
}

// The steps run from refusal to commitment: a failed menu or activation returns while the process
// still counts as a background agent. Only after both succeed is the mode flag cleared.
RouteOutcome promote_interactive(BridgeHost& host) {
  if (recording_runs(host)) return std::unexpected(std::string("Finish recording before presenting the interactive editor"));
  if (auto menu = host.install_default_menu(); !menu) return std::unexpected(std::move(menu.error()));
  if (auto activated = host.activate_regular(); !activated) return std::unexpected(std::move(activated.error()));
  BACKGROUND_AGENT_MODE.store(false);
  shell::request_tray_refresh();
  // Registration reads the mode flag, so it must follow the store above; otherwise the instance
  // would be registered as a background agent again.
  if (auto registered = register_agent_bridge_instance(
          {std::string(config::kVersionText), running_executable_path(), BACKGROUND_AGENT_MODE.load()});
      !registered) {
    return std::unexpected(std::move(registered.error()));
  }
  return json::Value{{"backgroundAgent", false}, {"instanceId", agent_instance_id()}};
}

}  // namespace

// Checks for a recording, then open windows, then the display, and refuses at the first obstacle
// without changing anything. Only when all three pass is the exit requested.
NativeAnswer close_idle_instance(BridgeHost& host, const VirtualDisplayNative& native) {
  auto refuse = [](std::string text) { return NativeAnswer{std::unexpected(std::move(text)), {}}; };
  if (recording_runs(host)) return refuse("This instance is recording; finish its take before closing it");
  const auto labels = host.window_labels();
  // Any label besides "main" blocks closing: {"main", "settings"} is refused, while {"main"} or an
  // empty list passes.
  if (std::any_of(labels.begin(), labels.end(), [](const std::string& label) { return label != "main"; })) {
    return refuse(
        "This instance has an editor or auxiliary window open; save and close its work before closing the instance");
  }
  // If the display status cannot be read, closing is refused too, since the instance might still
  // own a display.
  auto status = virtual_capture_display_status_command(native);
  if (!status) return refuse(std::move(status.error()));
  if ((*status)["active"] == true) {
    return refuse("This instance retains the capture display; release the unused display before closing its owner");
  }
  // The reply travels together with the result of exit_after_delay; the other commands leave that
  // second part empty.
  return NativeAnswer{json::Value{{"closing", true}, {"instanceId", agent_instance_id()}}, exit_after_delay(host)};
}

json::Read<AgentVirtualCaptureDisplayStartArgs> AgentVirtualCaptureDisplayStartArgs::read_json(const json::Value& value) {
  using A = AgentVirtualCaptureDisplayStartArgs;
  // The prompt flag must be present, the sizes may be missing, and an unknown key is an error. A
  // flag that is present but false parses here and is refused later by
  // start_virtual_capture_display.
  static const auto r = json::RecordReader<A>("AgentVirtualCaptureDisplayStartArgs", json::UnknownKeys::Refuse)
                            .required("allowSystemDisplayPrompt", &A::allow_system_display_prompt)
                            .defaulted("logicalWidth", &A::logical_width)
                            .defaulted("logicalHeight", &A::logical_height);
  return r.read(value);
}

VirtualDisplayNative native_virtual_display() {
  VirtualDisplayNative native;
  native.origin_display_size = []() -> std::optional<std::pair<double, double>> {
    // macOS puts the main display at the origin of its global coordinates, so the display at 0,0
    // supplies the default size. Without one the caller keeps 1400 x 900.
    for (const capture::RawDisplay& d : capture::native_display_system().active_displays()) {
      if (d.x == 0 && d.y == 0) return std::pair{d.width, d.height};
    }
    return std::nullopt;
  };
  return native;
}

json::Value virtual_capture_display_status_json(const VirtualCaptureDisplayStatus& s, std::string_view operation) {
  // The first matching case wins. A supported display that is active and retained but lacks the
  // exact mode is "faulted", not "running"; with nothing active or retained the state stays
  // "stopped".
  std::string lifecycle = "stopped";
  if (!s.supported) {
    lifecycle = "unsupported";
  } else if (s.active && s.exactMode) {
    lifecycle = "running";
  } else if (s.retainedByProcess) {
    lifecycle = "faulted";
  }
  // Native flags are compared with 0 to become JSON booleans, and display id 0 becomes null. The
  // attestation sizes are fixed, so a 1440 x 900 display reports false for exact1400x900Logical
  // even if its exactMode is set. Scale and refresh rate allow a tolerance: 59.94 Hz passes as 60,
  // being only 0.06 away. The last five entries are constants, not readings.
  return json::Value{
      {"operation", std::string(operation)},
      {"lifecycle", lifecycle},
      {"supported", s.supported != 0},
      {"active", s.active != 0},
      {"retainedByProcess", s.retainedByProcess != 0},
      {"retention", "process-static-until-explicit-stop-or-process-exit"},
      {"terminationObserved", s.terminationObserved != 0},
      {"displayId", s.displayId == 0 ? json::Value(nullptr) : json::Value(s.displayId)},
      {"name", "Framewell Retina Capture"},
      {"frame", {{"x", number_or_null(s.frameX)}, {"y", number_or_null(s.frameY)},
                 {"width", number_or_null(s.frameWidth)}, {"height", number_or_null(s.frameHeight)}}},
      {"logical", {{"width", s.logicalWidth}, {"height", s.logicalHeight}}},
      {"physical", {{"width", s.physicalWidth}, {"height", s.physicalHeight}}},
      {"scale", number_or_null(s.scale)},
      {"refreshHz", number_or_null(s.refreshHz)},
      {"hiDPI", s.hiDPI != 0},
      {"identity", {{"vendorId", s.vendorId}, {"productId", s.productId}, {"serialNumber", s.serialNumber},
                    {"stable", s.stableIdentity != 0}}},
      {"displayState", {{"online", s.online != 0}, {"active", s.displayActive != 0}, {"main", s.main != 0},
                        {"builtIn", s.builtIn != 0}, {"mirrored", s.mirrored != 0},
                        {"nonReference", s.nonReference != 0}}},
      {"attestation", {{"exact1400x900Logical", s.logicalWidth == 1400 && s.logicalHeight == 900},
                       {"exact2800x1800Physical", s.physicalWidth == 2800 && s.physicalHeight == 1800},
                       {"exact2xScale", std::fabs(s.scale - 2) < 0.001},
                       {"exact60Hz", std::fabs(s.refreshHz - 60) < 0.5},
                       {"hiDPI", s.hiDPI != 0},
                       {"stableIdentity", s.stableIdentity != 0},
                       {"nonReference", s.nonReference != 0},
                       {"exactMode", s.exactMode != 0}}},
      {"backgroundOnly", true},
      {"applicationActivationRequested", false},
      {"focusRequested", false},
      {"windowOrderingRequested", false},
      {"firstStartMayPresentSystemDisplayUi", true},
  };
}

std::string virtual_capture_display_error_text(int code, const char* last_error) {
  std::string text;
  if (last_error != nullptr) {
    // Invalid UTF-8 becomes U+FFFD through the writer's repair; white space is trimmed at both ends.
    text = json::parse(json::write(json::Value(std::string(last_error)))).value_or(json::Value("")).get<std::string>();
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    // For " busy\n" first is 1 and the last kept index is 4, so 4 characters remain. Text of white
    // space alone has no first index and becomes empty.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
  }
  // Covers a null, empty or blank native message. With code 7, "busy" gives "busy (native code
  // 7)", and no text gives "native virtual capture display operation failed (7)".
  if (text.empty()) return fmt::format("native virtual capture display operation failed ({})", code);
  return fmt::format("{} (native code {})", text, code);
}

RouteOutcome start_virtual_capture_display(const AgentVirtualCaptureDisplayStartArgs& args,
                                           const VirtualDisplayNative& native) {
  // Consent is checked before any native call, so a refused request cannot bring up system UI.
  if (!args.allow_system_display_prompt) return std::unexpected(std::string(kPromptRefusal));
  std::uint32_t width = 1400, height = 900;
  // Both sizes must be given to count. A width alone is ignored, and the size comes from the
  // origin display or, failing that, from the 1400 x 900 default.
  if (args.logical_width && args.logical_height) {
    width = *args.logical_width;
    height = *args.logical_height;
  } else if (auto size = native.origin_display_size ? native.origin_display_size() : std::nullopt) {
    width = clamp_points(size->first);
    height = clamp_points(size->second);
  }
  VirtualCaptureDisplayStatus status{};
  if (const int code = native.start_sized(width, height, &status); code != 0) {
    return std::unexpected(virtual_capture_display_error_text(code, native.last_error()));
  }
  // A zero code is not enough: the start is reported as successful only if the status also
  // confirms the exact mode.
  if (!status.exactMode) return std::unexpected(std::string(kNotAttested));
  json::Value answer = virtual_capture_display_status_json(status, "start");
  answer["allowSystemDisplayPrompt"] = true;
  return answer;
}

RouteOutcome virtual_capture_display_status_command(const VirtualDisplayNative& native) {
  VirtualCaptureDisplayStatus status{};
  if (const int code = native.status(&status); code != 0) {
    return std::unexpected(virtual_capture_display_error_text(code, native.last_error()));
  }
  return virtual_capture_display_status_json(status, "status");
}

RouteOutcome stop_virtual_capture_display(const VirtualDisplayNative& native) {
  VirtualCaptureDisplayStatus status{};
  if (const int code = native.stop(&status); code != 0) {
    return std::unexpected(virtual_capture_display_error_text(code, native.last_error()));
  }
  json::Value answer = virtual_capture_display_status_json(status, "stop");
  // Taken from the status after the stop, not from the return code, so a display that is still
  // online yields false in an otherwise successful answer.
  answer["removed"] = status.online == 0;
  return answer;
}

// Matches by prefix, so an unknown virtual-capture-display- command is accepted here and gets its
// error at the end of run_virtual_display_command.
bool is_virtual_display_command(std::string_view command) {
  return command.starts_with("virtual-capture-display-") || command == "agent-promote-interactive" ||
         command == "agent-close-idle-instance";
}

// Every path calls `done` exactly once, before returning; a new branch must do the same or its
// request stays unanswered.
void run_virtual_display_command(BridgeHost& host, std::string_view command, const json::Value& args,
                                 RouteDone done) {
  if (command == "virtual-capture-display-start") {
    auto record = AgentVirtualCaptureDisplayStartArgs::read_json(args);
    if (!record) {
      return done(NativeAnswer{std::unexpected("invalid virtual capture display start arguments: " + record.error()), {}});
    }
    auto started = start_virtual_capture_display(*record, native_virtual_display());
    // Requested after a failed start as well.
    shell::request_tray_refresh();  // the tray lists the displays
    return done(NativeAnswer{std::move(started), {}});
  }
  if (command == "virtual-capture-display-status") {
    return done(NativeAnswer{virtual_capture_display_status_command(native_virtual_display()), {}});
  }
  if (command == "virtual-capture-display-stop") {
    // The follow target is cleared and the windows are put away before the stop, while the display
    // still exists. Outside background mode the windows are left alone.
    external_action::clear_capture_dialog_follow_target();
    if (BACKGROUND_AGENT_MODE.load()) put_windows_away();
    auto stopped = stop_virtual_capture_display(native_virtual_display());
    shell::request_tray_refresh();
    return done(NativeAnswer{std::move(stopped), {}});
  }
  if (command == "agent-promote-interactive") return done(NativeAnswer{promote_interactive(host), {}});
  if (command == "agent-close-idle-instance") return done(close_idle_instance(host, native_virtual_display()));
  done(NativeAnswer{std::unexpected("unknown native agent command: " + std::string(command)), {}});
}

}  // namespace fw::agent_bridge
