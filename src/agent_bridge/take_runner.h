// The driven take: after the checks of the take preflight, a recording of the chosen window, area or
// display during which the take's steps are posted as real input, then the stop, an editor on the
// result and the reply. The runner is a coroutine whose waits (the focus poll, the lead-in, the
// steps' pauses, the tail) are timers of the task pool: no task-pool thread waits meanwhile, only
// the recording's start and stop and the quieting's release block their thread as they do anywhere.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent_bridge/native_router.h"
#include "agent_bridge/paced_command.h"
#include "common/json.h"
#include "driven_take/take_cancel.h"
#include "driven_take/take_input.h"
#include "driven_take/take_preflight.h"
#include "driven_take/take_quiet.h"
#include "driven_take/xtest_take_sink.h"

namespace fw::agent_bridge {

class BridgeHost;
class RecordingNeighbours;

inline constexpr std::string_view kBackgroundEditorNote =
    "This Framewell runs as a background agent, which forces editors into the background. Relaunch it "
    "without --framewell-background-agent to see takes in a window.";

// What a take reaches outside itself; the application's are native_take_ports, tests use fakes.
struct TakePorts {
  RecordingNeighbours* recording = nullptr;  // lives as long as the take
  std::function<void(const std::string& event, json::Value payload)> emit_to_all;  // failures ignored
  std::function<bool()> screen_recording_allowed;
  std::function<bool()> background_agent;
  std::string instance_id;
  Pacer pacer;
  driven_take::PreflightPorts preflight;
  std::function<std::unique_ptr<driven_take::TakeInputSink>()> input_sink;
  driven_take::KillallRunner killall;
  driven_take::QuietTiming quiet_timing;
};

// What the application installs at start-up for its takes: the held-button registry and the
// stand-in of the system processes that a take pauses.
struct TakeMachine {
  driven_take::HeldButtonPorts buttons;
  driven_take::KillallRunner killall;
};
void set_take_machine(TakeMachine machine);

TakePorts native_take_ports(BridgeHost& host);

// The take's reply object or its error text; `done` runs once, on the caller's thread when nothing
// waited, else on a task-pool thread. Returns at its first wait.
void recording_run_take(TakePorts ports, json::Value args, std::function<void(RouteOutcome)> done);

}  // namespace fw::agent_bridge
