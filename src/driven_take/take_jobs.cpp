/*
 * Keeps the record of one take at a time, from its registration to its outcome, and decides when a
 * watched take has been left alone too long. begin hands out an id that the other calls must
 * match, so late calls for an older take can't touch the current one. Polls through status renew
 * the mark that watch tests, and either of them raises the cancel flag once the mark is stale.
 */
#include "driven_take/take_jobs.h"

#include <unistd.h>

#include <fmt/format.h>

namespace fw::driven_take {

AgentTakeJobState::AgentTakeJobState(Clock now, std::atomic<bool>& cancel, std::int64_t process_id,
                                     std::uint64_t first_number)
    : now_(std::move(now)), cancel_(cancel), process_id_(process_id), counter_(first_number) {}

bool AgentTakeJobState::stale(std::chrono::steady_clock::time_point mark) const {
  // A mark later than now counts as fresh.
  const auto now = now_();
  return now > mark && now - mark > kTakeStallLimit;
}

std::expected<std::string, std::string> AgentTakeJobState::begin(bool watched) {
  std::lock_guard lock(mutex_);
  // Tested before anything is changed, so a refused call leaves the running take as it was.
  if (job_id_ && !outcome_) return std::unexpected(std::string(kTakeBusyText));
  std::string id = fmt::format("take-{}-{}", process_id_, counter_.fetch_add(1));
  job_id_ = id;
  status_mark_.reset();
  if (watched) status_mark_ = now_();
  outcome_.reset();
  // Drops a cancel raised while no take was running, which would otherwise stop this one.
  cancel_.exchange(false);
  return id;
}

std::expected<json::Value, std::string> AgentTakeJobState::status(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  if (!job_id_ || *job_id_ != job_id) return std::unexpected(std::string(kTakeUnavailableText));
  if (status_mark_) {
    if (!outcome_ && stale(*status_mark_)) {
      cancel_.exchange(true);
    } else {
      status_mark_ = now_();
    }
  }
  json::Value answer{{"jobId", *job_id_}};
  if (!outcome_) {
    answer["phase"] = "running";
  } else if (*outcome_) {
    answer["phase"] = "done";
    // The first star opens the optional, the second the expected inside it.
    answer["result"] = **outcome_;
  } else {
    answer["phase"] = "error";
    answer["error"] = outcome_->error();
  }
  return answer;
}

std::expected<void, std::string> AgentTakeJobState::cancel(const std::optional<std::string>& job_id) {
  std::lock_guard lock(mutex_);
  // With no id the whole test is skipped and the flag goes up even when idle.
  if (job_id && (!job_id_ || *job_id_ != *job_id || outcome_)) return std::unexpected(std::string(kTakeNotRunningText));
  cancel_.exchange(true);
  return {};
}

void AgentTakeJobState::store(std::string_view job_id, TakeOutcome outcome) {
  std::lock_guard lock(mutex_);
  if (job_id_ && *job_id_ == job_id) outcome_ = std::move(outcome);
}

bool AgentTakeJobState::watch(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  if (!job_id_ || *job_id_ != job_id || outcome_) return false;
  // Only reads the mark; renewing it here would hide the missing polls.
  if (status_mark_ && stale(*status_mark_)) {
    cancel_.exchange(true);
    return false;
  }
  return true;
}

bool AgentTakeJobState::running() const {
  std::lock_guard lock(mutex_);
  return job_id_ && !outcome_;
}

AgentTakeJobState& agent_take_jobs() {
  // Built on the first call, which C++ makes safe across threads for a local static.
  static AgentTakeJobState state([] { return std::chrono::steady_clock::now(); }, TAKE_CANCEL_REQUESTED,
                                 static_cast<std::int64_t>(::getpid()));
  return state;
}

std::expected<std::string, std::string> begin_agent_take_job(bool watched) { return agent_take_jobs().begin(watched); }

void store_agent_take_result(std::string_view job_id, TakeOutcome outcome) {
  agent_take_jobs().store(job_id, std::move(outcome));
}

}  // namespace fw::driven_take
