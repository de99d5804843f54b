// The four take commands of the bridge: "recording-run-take" (answers when the take has ended),
// "recording-run-take-start" (the take as a job, answered at once with its id), and the job's
// "recording-run-take-status" and "recording-run-take-cancel". A job is cancelled when its agent
// stops polling: a watchdog on the task pool's timers checks at once and every 100 ms.
#pragma once

#include <functional>
#include <string_view>

#include "agent_bridge/native_router.h"
#include "agent_bridge/paced_command.h"
#include "agent_bridge/take_runner.h"
#include "common/json.h"
#include "driven_take/take_jobs.h"

namespace fw::agent_bridge {

inline constexpr std::chrono::milliseconds kTakeWatchPeriod{100};

struct TakeCommandPorts {
  driven_take::AgentTakeJobState* jobs = nullptr;  // process-wide in the application
  std::function<TakePorts()> take_ports;            // fresh ports for each take
  Pacer pacer;                                      // the watchdog's timers
};

TakeCommandPorts native_take_command_ports(BridgeHost& host);

bool is_take_command(std::string_view command);

// Runs one of the four with the request's arguments; `done` runs once, at once for the job
// commands, when the take has ended for "recording-run-take".
void run_take_command(const TakeCommandPorts& ports, std::string_view command, json::Value args, RouteDone done);

// The watchdog of job `job_id`: ends when the job is gone, finished or stale (then cancelled), or
// once `aborted` is raised.
void watch_take_progress(driven_take::AgentTakeJobState& jobs, Pacer pacer, std::string job_id,
                         std::shared_ptr<std::atomic<bool>> aborted);

}  // namespace fw::agent_bridge
