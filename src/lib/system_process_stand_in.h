// Stand-in for pausing and resuming the system processes that driven takes hold still ("dasd",
// "appstoreagent", "NotificationCenter"). Linux has none of them, so no signal is sent to any process
// of this machine: the stand-in keeps which names are paused and answers like the real tool (0 when
// the name was resumed or nothing was paused). Process-wide, guarded by its own mutex; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr std::string_view kSuspendedSystemProcesses[] = {"dasd", "appstoreagent", "NotificationCenter"};

// The stand-in of "killall <signal> <name>" for "-STOP" and "-CONT"; answers the exit status
// (1 for another signal).
int signal_system_process(std::string_view signal, std::string_view name);

// The names paused now, in the order they were paused.
std::vector<std::string> paused_system_processes();

// "-CONT" to each of the three in order; failures ignored; runs whether or not anything was paused.
void resume_suspended_system_processes();

}  // namespace fw
