/*
 * Keeps a single awaited editor under one mutex: a later expectation replaces the earlier one. No
 * timer runs; expiry takes effect when awaited_editor is next asked.
 */
#include "agent_bridge/editor_arrival.h"

#include <mutex>

namespace fw::agent_bridge {
namespace {

std::mutex arrival_mutex;
std::optional<AwaitedEditor> awaited;  // guarded by arrival_mutex

}  // namespace

void expect_editor(const std::string& label, std::chrono::milliseconds wait) {
  std::lock_guard lock(arrival_mutex);
  awaited = AwaitedEditor{label, std::chrono::steady_clock::now() + wait};
}

std::optional<AwaitedEditor> awaited_editor() {
  std::lock_guard lock(arrival_mutex);
  if (awaited && std::chrono::steady_clock::now() >= awaited->deadline) awaited.reset();
  return awaited;
}

void editor_arrived(const std::string& label) {
  std::lock_guard lock(arrival_mutex);
  // The label check keeps a late arrival of an earlier editor from ending the wait for a newer
  // one.
  if (awaited && awaited->label == label) awaited.reset();
}

}  // namespace fw::agent_bridge
