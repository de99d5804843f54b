/*
 * Holds the paused names in memory behind one mutex: "-STOP" adds a name, "-CONT" removes it, and
 * readers get a copy, so nothing refers to the list once the lock is released.
 */
#include "lib/system_process_stand_in.h"

#include <algorithm>
#include <mutex>

namespace fw {
namespace {

struct PausedProcesses {
  std::mutex mutex;
  std::vector<std::string> names;  // guarded by mutex
};

PausedProcesses& paused() {
  static PausedProcesses* state = new PausedProcesses();  // lives until the process ends
  return *state;
}

}  // namespace

int signal_system_process(std::string_view signal, std::string_view name) {
  auto& state = paused();
  std::lock_guard lock(state.mutex);
  const auto found = std::find(state.names.begin(), state.names.end(), name);
  if (signal == "-STOP") {
    // A repeated "-STOP" adds no second entry, so the single erase of a later "-CONT" is enough to
    // clear the name.
    if (found == state.names.end()) state.names.emplace_back(name);
    return 0;
  }
  if (signal == "-CONT") {
    if (found != state.names.end()) state.names.erase(found);
    return 0;
  }
  return 1;
}

std::vector<std::string> paused_system_processes() {
  auto& state = paused();
  std::lock_guard lock(state.mutex);
  return state.names;
}

void resume_suspended_system_processes() {
  for (const auto name : kSuspendedSystemProcesses) (void)signal_system_process("-CONT", name);
}

}  // namespace fw
