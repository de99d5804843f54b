// The one driven take an instance knows about: its id, its status mark (takes run as a job only) and
// its outcome, behind one mutex that no caller holds across a wait. Beside it the take counter and
// the cancel flag. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "driven_take/take_cancel.h"

namespace fw::driven_take {

inline constexpr std::string_view kTakeBusyText = "A take already owns this recorder; cancel or finish it first";
inline constexpr std::string_view kTakeUnavailableText = "This take is no longer available";
inline constexpr std::string_view kTakeNotRunningText = "This take is no longer running";
// A job whose status mark is older than this (strictly) is cancelled.
inline constexpr std::chrono::seconds kTakeStallLimit{5};

using TakeOutcome = std::expected<json::Value, std::string>;

class AgentTakeJobState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `cancel` is the flag the take reads; `first_number` the number of the process's first take.
  explicit AgentTakeJobState(Clock now, std::atomic<bool>& cancel = TAKE_CANCEL_REQUESTED,
                             std::int64_t process_id = 0, std::uint64_t first_number = 1);

  // Registers a new running take "take-<pid>-<n>" and lowers the cancel flag; `watched` gives it a
  // status mark of now. kTakeBusyText while a take runs (the counter does not move).
  std::expected<std::string, std::string> begin(bool watched);
  // {"jobId","phase":"running"}, {"jobId","phase":"done","result"} or {"error","jobId","phase":"error"};
  // a running job's mark is renewed, or, when already stale, left alone and the cancel flag raised.
  std::expected<json::Value, std::string> status(std::string_view job_id);
  // Raises the cancel flag: always without an id, with one only for the running take.
  std::expected<void, std::string> cancel(const std::optional<std::string>& job_id);
  // Keeps `outcome` only while `job_id` is still the registered take.
  void store(std::string_view job_id, TakeOutcome outcome);
  // One watchdog check: false when watching `job_id` is over (gone, finished, or stale: the flag
  // is then raised).
  bool watch(std::string_view job_id);
  bool running() const;

 private:
  bool stale(std::chrono::steady_clock::time_point mark) const;

  Clock now_;
  std::atomic<bool>& cancel_;
  std::int64_t process_id_;
  std::atomic<std::uint64_t> counter_;
  mutable std::mutex mutex_;
  std::optional<std::string> job_id_;
  std::optional<std::chrono::steady_clock::time_point> status_mark_;
  std::optional<TakeOutcome> outcome_;  // none while running
};

// The process-wide record on the steady clock, the process id and TAKE_CANCEL_REQUESTED.
AgentTakeJobState& agent_take_jobs();

std::expected<std::string, std::string> begin_agent_take_job(bool watched);
void store_agent_take_result(std::string_view job_id, TakeOutcome outcome);

}  // namespace fw::driven_take
