// The retention rule of a saves folder, run after every successful save: from 31 automatic saves on,
// the newest within 3 minutes of `now` stay, older ones are thinned to one per time bucket (10 minutes,
// 2 hours, 12 hours, 1 day, by age; buckets counted from the epoch), and at most 30 remain. Manual
// saves, other files and files that do not parse are never counted or deleted. Caller's thread;
// reads each "*.json" of the folder once per version of the file (`SaveFieldsMemo`); failures are
// silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fw::library {

// {path of the file, timestamp in Unix ms}: one automatic save the rule considers.
struct SaveCandidate {
  std::filesystem::path path;
  std::int64_t timestamp = 0;
};

inline constexpr std::size_t kMaxAutomaticSaves = 30;

// The automatic saves of `folder` with their timestamps, in listing order; none when the folder cannot
// be listed.
std::optional<std::vector<SaveCandidate>> collect_save_candidates(const std::filesystem::path& folder);

// The candidates the rule deletes at present time `now_ms` (none with 30 candidates or fewer).
std::vector<std::filesystem::path> saves_to_delete(std::vector<SaveCandidate> candidates, std::int64_t now_ms);

// Tells the rule what a save just written holds, so that it need not read the file back.
void remember_written_save(const std::filesystem::path& file, bool manual, std::int64_t timestamp);

// Collects, decides and deletes; a deletion that fails is ignored.
void prune_automatic_saves(const std::filesystem::path& folder, std::int64_t now_ms);

}  // namespace fw::library
