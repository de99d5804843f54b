/*
 * Routes the four take commands to one shared job record and to the take runner. Both ways of
 * running a take first reserve the record through begin, then start the coroutine; its completion
 * callback stores the outcome under the job's id, where a status request finds it. A started job
 * also gets a watchdog that re-arms itself on the pacer until the job no longer needs watching.
 * The job record is held by reference in callbacks and timers, so it must outlive them.
 */
#include "agent_bridge/take_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace fw::agent_bridge {
namespace {

// A jobId that is not a string counts as missing: status then refuses the request, while cancel
// goes ahead without an id.
std::optional<std::string> job_id_of(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find("jobId");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void answer(const RouteDone& done, RouteOutcome outcome) { done(NativeAnswer{std::move(outcome), {}}); }

// The job's task: the take, then its watchdog, whose first check runs at once; the take posts
// nothing before its first wait, so the watchdog is there before any input. The outcome is stored
// under the job's id.
void run_agent_take_job(const TakeCommandPorts& ports, std::string job_id, json::Value args) {
  // Shared by the take's callback and the watchdog, which may run on different threads and end in
  // either order.
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  recording_run_take(ports.take_ports(), std::move(args),
                     [jobs = ports.jobs, job_id, aborted](RouteOutcome outcome) {
                       jobs->store(job_id, std::move(outcome));
                       aborted->store(true);
                     });
  watch_take_progress(*ports.jobs, ports.pacer, std::move(job_id), std::move(aborted));
}

}  // namespace

void watch_take_progress(driven_take::AgentTakeJobState& jobs, Pacer pacer, std::string job_id,
                         std::shared_ptr<std::atomic<bool>> aborted) {
  // The flag is read first, so a take that ended before its first wait is not watched at all.
  if (aborted->load() || !jobs.watch(job_id)) return;
  const auto at = pacer.now() + kTakeWatchPeriod;
  // Copied out because the closure below takes over the pacer; calling the member directly would
  // run a function whose owner is being moved from.
  auto run_at = pacer.run_at;
  run_at(at, [&jobs, pacer = std::move(pacer), job_id = std::move(job_id), aborted = std::move(aborted)]() mutable {
    watch_take_progress(jobs, std::move(pacer), std::move(job_id), std::move(aborted));
  });
}

TakeCommandPorts native_take_command_ports(BridgeHost& host) {
  TakeCommandPorts ports;
  ports.jobs = &driven_take::agent_take_jobs();
  ports.take_ports = [&host] { return native_take_ports(host); };
  ports.pacer.now = [] { return PaceClock::now(); };
  ports.pacer.run_at = [&host](PaceClock::time_point at, std::function<void()> task) {
    host.spawn_at(at, std::move(task));
  };
  return ports;
}

bool is_take_command(std::string_view command) {
  return command == "recording-run-take" || command == "recording-run-take-start" ||
         command == "recording-run-take-status" || command == "recording-run-take-cancel";
}

void run_take_command(const TakeCommandPorts& ports, std::string_view command, json::Value args, RouteDone done) {
  auto& jobs = *ports.jobs;
  if (command == "recording-run-take-status") {
    const auto id = job_id_of(args);
    if (!id) return answer(done, std::unexpected(std::string("jobId is required")));
    return answer(done, jobs.status(*id));
  }
  if (command == "recording-run-take-cancel") {
    if (auto cancelled = jobs.cancel(job_id_of(args)); !cancelled) return answer(done, std::unexpected(cancelled.error()));
    return answer(done, json::Value{{"cancelRequested", true}});
  }
  const bool job = command == "recording-run-take-start";
  // Reserves the record before anything starts; while another take runs this fails, and the new
  // request ends with that error.
  auto id = jobs.begin(job);
  if (!id) return answer(done, std::unexpected(std::move(id.error())));
  if (job) {
    // Argument errors surface in the job's status, since the id is answered whatever the take
    // does.
    run_agent_take_job(ports, *id, std::move(args));
    return answer(done, json::Value{{"jobId", *id}});
  }
  recording_run_take(ports.take_ports(), std::move(args),
                     [&jobs, id = *id, done = std::move(done)](RouteOutcome outcome) {
                       // Stored as a copy before the answer goes out, so a status request sent on
                       // receiving the answer finds the result.
                       jobs.store(id, outcome);
                       answer(done, std::move(outcome));
                     });
}

}  // namespace fw::agent_bridge
