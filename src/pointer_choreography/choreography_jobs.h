// Pointer choreography jobs: the process-wide registry of jobs, their status objects and the
// "recording-pointer-choreography-start", "-status" and "-cancel" commands. The registry's lock and
// the session slot's lock are never held together; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent_bridge/argument_records.h"
#include "common/json.h"
#include "recording/session_state.h"

namespace fw::pointer_choreography {

inline constexpr std::uint64_t kMaxStartAheadMs = 30000;
inline constexpr std::uint64_t kMaxStartBehindMs = 2000;
inline constexpr std::size_t kKeptChoreographyJobs = 8;

inline constexpr const char* kPhaseArmed = "armed";
inline constexpr const char* kPhaseRunning = "running";
inline constexpr const char* kPhaseCompleted = "completed";
inline constexpr const char* kPhaseFailed = "failed";
inline constexpr const char* kPhaseCancelled = "cancelled";

struct PointerChoreographyJob {
  std::string job_id;
  std::string phase = kPhaseArmed;
  std::uint64_t start_epoch_ms = 0;
  std::uint64_t gesture_count = 0;
  std::uint64_t created_at_epoch_ms = 0;
  std::optional<std::uint64_t> actual_started_at_epoch_ms;
  std::optional<std::uint64_t> completed_at_epoch_ms;
  std::optional<std::string> active_gesture_id;
  std::vector<json::Value> results;  // one object per finished gesture, in order
  std::uint64_t max_lateness_ms = 0;
  std::uint64_t max_sample_lateness_ms = 0;
  bool cancellation_requested = false;
  bool cancellation_had_active_mouse_down = false;
  bool balanced_mouse_up_on_cancellation = false;
  std::optional<std::uint64_t> cancellation_mouse_up_timestamp_ms;
  std::optional<std::string> error;
  // Raised by the cancel command, read by the worker without the registry's lock.
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

  bool live() const { return phase == kPhaseArmed || phase == kPhaseRunning; }
};

// The job's sixteen status keys (byte order by the JSON writer), absent values as null.
json::Value pointer_choreography_status_json(const PointerChoreographyJob& job);

// "pointer-choreography-<pid>-<createdAtEpochMs>-<seq>"; the sequence starts at 1 per process and
// saturates.
std::string next_pointer_choreography_job_id(std::uint64_t created_at_epoch_ms);

// The registry: at most one armed or running job, finished ones kept for the status command. Every
// method takes the lock only for memory work.
class PointerChoreographyJobs {
 public:
  explicit PointerChoreographyJobs(std::function<std::uint64_t()> now_epoch_ms = {});

  std::uint64_t now_epoch_ms() const;
  std::optional<std::string> active_job_id();
  // Re-tests the active job, prunes finished jobs while 8 or more are kept (oldest first) and
  // inserts `job`; answers its status taken before insertion, or the already-active text.
  std::expected<json::Value, std::string> insert_armed(PointerChoreographyJob job);
  // Runs `f` on the job under the lock; false when the job is missing.
  bool update(const std::string& job_id, const std::function<void(PointerChoreographyJob&)>& f);
  // Final phase, completion time now, no active gesture, the given error.
  void finish(const std::string& job_id, const char* phase, std::optional<std::string> error);
  std::expected<json::Value, std::string> status(const std::string& job_id);
  std::expected<json::Value, std::string> cancel(const std::string& job_id);
  std::size_t size();

 private:
  std::function<std::uint64_t()> now_epoch_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, PointerChoreographyJob> jobs_;
};

// The process-wide registry, shared with the workers.
const std::shared_ptr<PointerChoreographyJobs>& pointer_choreography_jobs();

// Starts a detached thread running `body`; the system's reason when it could not be created.
using StartWorker = std::function<std::optional<std::string>(std::function<void()> body)>;
std::optional<std::string> start_dedicated_pointer_worker(std::function<void()> body);

struct ChoreographyParts {
  std::shared_ptr<recording::SessionSlot> slot;
  std::shared_ptr<PointerChoreographyJobs> jobs;
  StartWorker start_worker = &start_dedicated_pointer_worker;
};
// The process-wide slot, registry and worker threads.
ChoreographyParts process_choreography_parts();

// The start command: every refusal leaves no job and writes nothing; answers the armed status.
std::expected<json::Value, std::string> start_pointer_choreography_job(
    const agent_bridge::AgentRecordingPointerChoreographyStartArgs& args, const ChoreographyParts& parts);
std::expected<json::Value, std::string> pointer_choreography_job_status(
    const agent_bridge::AgentRecordingPointerChoreographyJobArgs& args, PointerChoreographyJobs& jobs);
std::expected<json::Value, std::string> cancel_pointer_choreography_job(
    const agent_bridge::AgentRecordingPointerChoreographyJobArgs& args, PointerChoreographyJobs& jobs);

}  // namespace fw::pointer_choreography
