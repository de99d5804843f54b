// Running a small outside program for its output, bounded in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fw::diagnostics {

inline constexpr std::chrono::milliseconds kCommandTimeLimit{3000};

// Runs `program` (a bare name is looked up on PATH) with `args`, standard input empty and standard
// error discarded, and answers its standard output decoded as UTF-8 (invalid bytes replaced) and
// trimmed, or nothing when it cannot start, exits non-zero, ends by a signal, prints nothing, or is
// still running after `limit` (it and its process group are then killed). Any thread; blocks.
std::optional<std::string> run_command_output(const std::string& program, const std::vector<std::string>& args,
                                              std::chrono::milliseconds limit = kCommandTimeLimit);

}  // namespace fw::diagnostics
