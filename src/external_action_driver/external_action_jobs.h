// External action jobs: the agent's preflight of a track against the live windows, the start of a
// job at an agreed wall-clock instant, its status document and its cancel, and the run that
// delivers the job's actions on schedule. The registry keeps every job record behind one mutex;
// compilation, waiting and input posting happen outside it. At most one job is active at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "external_action_driver/action_delivery.h"
#include "external_action_driver/compiled_track.h"
#include "external_action_driver/external_action_track.h"
#include "external_action_driver/track_compiler.h"

namespace fw::external_action {

inline constexpr std::uint64_t kMaxStartAheadMs = 30'000;
inline constexpr std::uint64_t kMaxStartBehindMs = 2'000;
inline constexpr std::size_t kKeptJobs = 8;

struct ExternalActionJob {
  std::string job_id;
  std::string track_id;
  std::string track_hash;
  std::string phase;  // "armed", "running", "completed", "failed" or "cancelled"
  std::uint64_t start_epoch_ms = 0;
  std::uint64_t created_at_epoch_ms = 0;
  std::optional<std::uint64_t> actual_started_at_epoch_ms;
  std::optional<std::uint64_t> completed_at_epoch_ms;
  std::optional<std::string> active_action_id;
  std::uint64_t action_count = 0;
  std::vector<json::Value> results;
  std::uint64_t max_lateness_ms = 0;
  bool cancellation_requested = false;
  std::optional<std::string> error;
  CancelFlag cancel;

  bool active() const { return phase == "armed" || phase == "running"; }
};

// The status document of a job (17 keys).
json::Value external_action_job_json(const ExternalActionJob& job);

// The job registry and the job counter. The application has one (`external_action_jobs`); tests
// make their own.
class ExternalActionJobs {
 public:
  using Map = std::unordered_map<std::string, ExternalActionJob>;

  // Runs `work` with the map and the job counter under the lock; `work` must not wait or post.
  template <class Work>
  auto locked(Work&& work) {
    std::lock_guard lock(mutex_);
    return work(jobs_, counter_);
  }
  // Runs `update` on the job under the lock; false when the job is not in the registry.
  bool update(const std::string& job_id, const std::function<void(ExternalActionJob&)>& update);

 private:
  std::mutex mutex_;
  Map jobs_;
  std::uint64_t counter_ = 0;
};

ExternalActionJobs& external_action_jobs();

// What a start needs beyond its arguments: the trust query of compilation, the delivery ports (the
// run's clock among them), the process id and how the run is started (a thread of its own in the
// application; tests keep the task and run it on a virtual clock). `spawn` answers false when the
// run could not be started; the job then ends "failed" at once.
struct JobServices {
  AccessibilityTrustQuery is_trusted;
  DeliveryPorts ports;
  std::int64_t pid = 0;
  std::function<bool(std::function<void()> run)> spawn;
};

// The application's services: the native trust query and ports, getpid and a detached thread.
JobServices native_job_services(ButtonTracker track_button);

// The preflight object of the track against `windows`, or the compiler's refusal. Touches no job.
std::expected<json::Value, std::string> preflight_external_action_track(ExternalActionTrack track,
                                                                       std::span<const CaptureTarget> windows,
                                                                       const AccessibilityTrustQuery& is_trusted);

// Checks the start window, the active job and the hash, then registers the job "armed", hands
// its run to `services.spawn` and answers its status document.
std::expected<json::Value, std::string> start_external_action_job(ExternalActionJobs& jobs, StartArgs args,
                                                                 std::span<const CaptureTarget> windows,
                                                                 const JobServices& services);

std::expected<json::Value, std::string> external_action_job_status(ExternalActionJobs& jobs,
                                                                  const std::string& job_id);

// Raises the cancel flag of an armed or running job; answers the status document in every phase.
std::expected<json::Value, std::string> cancel_external_action_job(ExternalActionJobs& jobs,
                                                                  const std::string& job_id);

// Carries out one job: waits for `start`, delivers every action at its due time, writes the
// results into the job record and ends it "completed", "failed" or "cancelled". Blocks its thread
// until the end.
void run_external_action_job(ExternalActionJobs& jobs, const std::string& job_id, CompiledExternalActionTrack track,
                             RunInstant start, std::uint64_t start_epoch_ms, CancelFlag cancel,
                             const DeliveryPorts& ports);

}  // namespace fw::external_action
