// Watches the system's memory pressure through a PSI trigger on "/proc/pressure/memory" and reports
// every change of level. One thread, stopped and joined by the quit sequence (quit_sequence.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace fw {

// Called on the watcher thread with the flags 1, 2 or 4 of the new level.
using PressureHandler = std::function<void(std::uint32_t flags)>;

// The handler's work: logs "System memory pressure: <level>" (native, "warn" for critical, else
// "info") and hands {"level": <level>} to `emit`.
void report_memory_pressure(std::uint32_t flags, const std::function<void(std::string_view level)>& emit);

// Opens the trigger, starts the thread and registers its stop as a quit step; false (nothing
// started) when the kernel refuses it.
bool start_memory_pressure_watch(PressureHandler handler);

}  // namespace fw
