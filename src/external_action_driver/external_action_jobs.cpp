/*
 * Checks, starts, reports and cancels runs of compiled action tracks, and refuses a start while
 * another job is active. A preflight compiles the track and returns its hash; a start compiles
 * again with the windows it is given and goes on only if the hash still matches. It then enters an
 * armed job in the table under the lock and passes the run to the spawn service, outside the lock.
 * Status and cancel find the job by id in the same table, and a cancel reaches the run through a
 * flag that both share.
 */
#include "external_action_driver/external_action_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "framewell_external_action.h"

namespace fw::external_action {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Compares against the room left below the maximum, so the test itself cannot wrap: kMaxU64 - 5
// plus 10 gives kMaxU64, not 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

json::Value optional_json(const auto& value) { return value ? json::Value(*value) : json::Value(nullptr); }

// Reads the map without locking, so it must be called from inside locked().
bool any_active(const ExternalActionJobs::Map& jobs) {
  return std::any_of(jobs.begin(), jobs.end(), [](const auto& entry) { return entry.second.active(); });
}

// Removes finished jobs, oldest first, while 8 or more are held.
void prune_finished(ExternalActionJobs::Map& jobs) {
  // Leaves room for the job about to be inserted: with 8 held, the oldest finished one goes and
  // the insertion brings the count back to 8.
  if (jobs.size() < kKeptJobs) return;
  // Ids are copied out first because erasing during the walk would invalidate its iterator. The
  // pairs sort by creation time, with the id deciding between equal times.
  std::vector<std::pair<std::uint64_t, std::string>> finished;
  for (const auto& [id, job] : jobs) {
    if (!job.active()) finished.emplace_back(job.created_at_epoch_ms, id);
  }
  std::sort(finished.begin(), finished.end());
  for (const auto& [created, id] : finished) {
    if (jobs.size() < kKeptJobs) break;
    jobs.erase(id);
  }
}

constexpr const char* kActiveRefusal = "another external action choreography is already active";

}  // namespace

// The three counts are taken from the results on each call, so they cannot drift from the list
// beside them. For a job in the table, call this under the lock.
json::Value external_action_job_json(const ExternalActionJob& job) {
  std::uint64_t completed = 0, failed = 0, cancelled = 0;
  for (const json::Value& result : job.results) {
    // An entry that is no object or has no string status is left out of the counts but still
    // appears in the results.
    if (!result.is_object()) continue;
    const auto status = result.find("status");
    if (status == result.end() || !status->is_string()) continue;
    const auto& text = status->get_ref<const std::string&>();
    if (text == "completed") ++completed;
    else if (text == "failed") ++failed;
    else if (text == "cancelled") ++cancelled;
  }
  return json::Value{
      {"jobId", job.job_id},
      {"trackId", job.track_id},
      {"trackHash", job.track_hash},
      {"phase", job.phase},
      {"startEpochMs", job.start_epoch_ms},
      {"createdAtEpochMs", job.created_at_epoch_ms},
      {"actualStartedAtEpochMs", optional_json(job.actual_started_at_epoch_ms)},
      {"completedAtEpochMs", optional_json(job.completed_at_epoch_ms)},
      {"activeActionId", optional_json(job.active_action_id)},
      {"actionCount", job.action_count},
      {"completedActionCount", completed},
      {"failedActionCount", failed},
      {"cancelledActionCount", cancelled},
      {"maxLatenessMs", job.max_lateness_ms},
      {"results", json::Value(job.results)},
      {"cancellationRequested", job.cancellation_requested},
      {"error", optional_json(job.error)},
  };
}

// The callback runs with the lock held, so it should be short. False means the id is not in the
// table, and the callback was not called.
bool ExternalActionJobs::update(const std::string& job_id, const std::function<void(ExternalActionJob&)>& update) {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(job_id);
  if (found == jobs_.end()) return false;
  update(found->second);
  return true;
}

ExternalActionJobs& external_action_jobs() {
  static ExternalActionJobs jobs;
  return jobs;
}

JobServices native_job_services(ButtonTracker track_button) {
  JobServices services;
  services.is_trusted = framewell_external_action_is_trusted;
  services.ports = native_delivery_ports(std::move(track_button));
  services.pid = static_cast<std::int64_t>(::getpid());
  services.spawn = [](std::function<void()> run) {
    try {
      // Nobody joins the thread: its progress shows only in the job record, and only the cancel
      // flag can stop it early.
      std::thread(std::move(run)).detach();
      return true;
    } catch (const std::system_error&) {
      // The thread constructor throws when the system cannot create a thread; the false lets the
      // start mark its job as failed.
      return false;
    }
  };
  return services;
}

// Stores no job and starts no run; the hash in the answer is what a later start has to present.
std::expected<json::Value, std::string> preflight_external_action_track(ExternalActionTrack track,
                                                                       std::span<const CaptureTarget> windows,
                                                                       const AccessibilityTrustQuery& is_trusted) {
  auto compiled = compile_external_action_track(std::move(track), windows, is_trusted);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  json::Value targets = json::Value::array();
  for (const ResolvedExternalTarget& target : compiled->resolved_targets) {
    targets.push_back(json::Value{
        {"id", target.id},
        {"windowId", target.window_id},
        {"ownerPid", target.owner_pid},
        {"appName", target.app_name},
        {"title", target.title},
        {"bounds", json::Value{{"x", target.bounds.x}, {"y", target.bounds.y}, {"width", target.bounds.width},
                               {"height", target.bounds.height}}},
    });
  }
  // Reached only after a successful compile, hence the constant ready. The delivery block is fixed
  // too and does not depend on the track.
  return json::Value{
      {"ready", true},
      {"schemaVersion", kExternalActionSchema},
      {"trackId", compiled->track.id},
      {"trackHash", compiled->track_hash},
      {"durationMs", compiled->track.duration_ms},
      {"failurePolicy", compiled->track.failure_policy == ExternalFailurePolicy::Continue ? "continue" : "stop"},
      {"targetCount", compiled->resolved_targets.size()},
      {"actionCount", compiled->actions.size()},
      {"targets", std::move(targets)},
      {"delivery",
       json::Value{
           {"accessibility", true},
           {"processTargetedEvents", true},
           {"globalEvents", false},
           {"hardwareCursorMovement", false},
           {"applicationActivation", false},
           {"windowRaise", false},
           {"clipboard", false},
           {"heldDragDelivery", "one-down-dense-dragged-one-up"},
           {"heldDragScheduledSampleIntervalMs", 8},
           {"balancedMouseUpOnCancellation", true},
           {"selectDelivery", "two-authored-clicks-trigger-then-exact-option"},
       }},
  };
}

std::expected<json::Value, std::string> start_external_action_job(ExternalActionJobs& jobs, StartArgs args,
                                                                 std::span<const CaptureTarget> windows,
                                                                 const JobServices& services) {
  const RunClock& clock = services.ports.clock;
  // One reading serves both limits, the job id and the creation time.
  const std::uint64_t now = clock.wall_ms();
  if (args.start_epoch_ms > saturating_add(now, kMaxStartAheadMs)) {
    return std::unexpected(fmt::format("startEpochMs may be at most {}ms ahead", kMaxStartAheadMs));
  }
  // The allowance is added to the start time rather than subtracted from now, which could wrap
  // below zero. A start exactly at either limit is accepted.
  if (saturating_add(args.start_epoch_ms, kMaxStartBehindMs) < now) {
    return std::unexpected(fmt::format("startEpochMs may be at most {}ms in the past", kMaxStartBehindMs));
  }
  // Spares the compile when a job is active. The lock is released afterwards, so this answer alone
  // does not reserve the place.
  if (jobs.locked([](auto& map, auto&) { return any_active(map); })) return std::unexpected(kActiveRefusal);

  auto compiled = compile_external_action_track(std::move(args.track), windows, services.is_trusted);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  if (compiled->track_hash != args.expected_track_hash) {
    return std::unexpected(
        "external action track or live window geometry changed after preflight; recompile the complete take");
  }

  // Both clocks are read after the compile, so the time it took does not delay the start. With a
  // wall time of 10000, a start at 10250 lies 250 ms after the monotonic reading and one at 9900
  // lies 100 ms before it.
  const RunInstant monotonic = clock.now();
  const std::uint64_t wall = clock.wall_ms();
  // The two branches keep the unsigned difference from wrapping.
  const RunInstant start = args.start_epoch_ms >= wall
                               ? monotonic + std::chrono::milliseconds(args.start_epoch_ms - wall)
                               : monotonic - std::chrono::milliseconds(wall - args.start_epoch_ms);
  // The job record and the run each hold a share, so the flag stays valid for whichever lasts
  // longer.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  // The active-job check is repeated under the insertion's lock: two starts overlapping in time
  // could otherwise both pass the first one and post into other applications at once.
  auto answer = jobs.locked([&](ExternalActionJobs::Map& map,
                                std::uint64_t& counter) -> std::expected<std::pair<std::string, json::Value>, std::string> {
    // Counts refused attempts too, so job numbers may have gaps. It tells apart ids made in the
    // same millisecond, such as external-actions-4242-1000-3 and external-actions-4242-1000-4.
    if (counter < kMaxU64) ++counter;
    // Checked before pruning, so a refused start removes no finished job.
    if (any_active(map)) return std::unexpected(kActiveRefusal);
    prune_finished(map);
    ExternalActionJob job;
    job.job_id = fmt::format("external-actions-{}-{}-{}", services.pid, now, counter);
    job.track_id = compiled->track.id;
    job.track_hash = compiled->track_hash;
    job.phase = "armed";
    job.start_epoch_ms = args.start_epoch_ms;
    job.created_at_epoch_ms = now;
    job.action_count = compiled->actions.size();
    job.cancel = cancel;
    // The document and the id are taken before the job is moved into the map.
    json::Value document = external_action_job_json(job);
    std::string id = job.job_id;
    map.emplace(id, std::move(job));
    return std::pair{std::move(id), std::move(document)};
  });
  if (!answer) return std::unexpected(std::move(answer.error()));

  // The table is captured by reference and must outlive the run; the track, cancel flag and ports
  // are the closure's own.
  const bool running = services.spawn([&jobs, id = answer->first, track = std::move(*compiled), start,
                                       start_epoch = args.start_epoch_ms, cancel, ports = services.ports]() mutable {
    run_external_action_job(jobs, id, std::move(track), start, start_epoch, std::move(cancel), ports);
  });
  // A run that never started must not leave its job active for ever, refusing every later start.
  if (!running) {
    const std::uint64_t failed_at = clock.wall_ms();
    jobs.update(answer->first, [&](ExternalActionJob& job) {
      job.phase = "failed";
      job.completed_at_epoch_ms = failed_at;
      job.error = "external action job could not start its run";
    });
  }
  // This is the snapshot made at insertion, with phase armed, whatever the run has done since;
  // later changes show in a status query.
  return std::move(answer->second);
}

std::expected<json::Value, std::string> external_action_job_status(ExternalActionJobs& jobs,
                                                                  const std::string& job_id) {
  // Builds the document under the lock, so phase, counts and results belong to one moment.
  return jobs.locked([&](ExternalActionJobs::Map& map, auto&) -> std::expected<json::Value, std::string> {
    const auto found = map.find(job_id);
    if (found == map.end()) return std::unexpected(fmt::format("external action job {} was not found", job_id));
    return external_action_job_json(found->second);
  });
}

std::expected<json::Value, std::string> cancel_external_action_job(ExternalActionJobs& jobs,
                                                                  const std::string& job_id) {
  return jobs.locked([&](ExternalActionJobs::Map& map, auto&) -> std::expected<json::Value, std::string> {
    const auto found = map.find(job_id);
    if (found == map.end()) return std::unexpected(fmt::format("external action job {} was not found", job_id));
    ExternalActionJob& job = found->second;
    // A finished job is returned unchanged, so a late cancel does not mark it as cancelled, and a
    // repeated one changes nothing more.
    if (job.active()) {
      job.cancellation_requested = true;
      // Only raises the flag; the phase in the returned document is still the one the job had
      // before.
      job.cancel->store(true);
    }
    return external_action_job_json(job);
  });
}

}  // namespace fw::external_action
