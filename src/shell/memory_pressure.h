// The system's memory pressure, read from the kernel's pressure-stall information (PSI) of memory
// and expressed as the flags 1 (normal), 2 (warning) and 4 (critical). Pure functions and blocking
// file reads; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fw::shell {

inline constexpr std::string_view kPsiMemoryPath = "/proc/pressure/memory";

// Share of the last 10 s (percent) at which stalls count as warning ("some" line) and critical
// ("full" line).
inline constexpr double kPressureWarnPercent = 10.0;
inline constexpr double kPressureCriticalPercent = 10.0;

// "critical" when flag 4 is set, else "warn" when flag 2 is set, else "normal".
std::string_view memory_pressure_level(std::uint32_t flags);

// The flags of a PSI text ("some avg10=… \nfull avg10=…"): 4 when full avg10 reaches the critical
// share, else 2 when some avg10 reaches the warning share, else 1. Nothing when neither line parses.
std::optional<std::uint32_t> psi_pressure_flags(std::string_view psi_text);

// Reads `path` and answers its level; an unreadable or unparsable file answers "normal".
std::string_view read_memory_pressure_level(const std::filesystem::path& path = kPsiMemoryPath);

}  // namespace fw::shell
