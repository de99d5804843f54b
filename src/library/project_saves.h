// The saves folder of a project bundle: "saves/{ts}.json" (then "{ts}-1.json", "{ts}-2.json", …), each
// a compact `ProjectSave` {"data", "label", "manual", "timestamp"} with keys in byte order at every
// depth; `save_project_state`'s writing of a new save and the `ProjectSaveEntry` answers.
//
// Runs on the caller's thread (the commands: the main thread). Blocking file I/O; the only state is
// `LatestSaveCache`. A save file is written to a temporary sibling (never named "*.json") and moved
// into place without replacing anything, so a save is never lost to a concurrent writer, and never
// seen half-written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::library {

// Unix milliseconds; the save's timestamp and the retention rule's present time.
using UnixMsClock = std::function<std::int64_t()>;
// The wall clock: whole seconds × 1000 + nanoseconds / 1000000; 0 before 1970.
std::int64_t wall_clock_unix_ms();

struct ProjectSaveEntry {
  std::int64_t timestamp = 0;  // Unix ms
  bool manual = false;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> label;
};

// {"timestamp", "manual", "sizeBytes", "label"}, in that order.
json::OrderedValue entry_json(const ProjectSaveEntry& entry);

// "<project>/saves".
std::filesystem::path saves_dir(const std::filesystem::path& project);
// The project path made canonical (links, "." and ".." resolved), or unchanged when it cannot be.
std::string save_cache_key(const std::string& project);

// Whether `name` is considered a save file: its extension is exactly "json".
bool is_save_file_name(std::string_view name);
// The part of `name`'s stem before the first "-" (the whole stem without one) as a decimal signed
// 64-bit integer: an optional "+" and digits only.
std::optional<std::int64_t> stem_number(std::string_view name);
// The same digits as an unsigned 64-bit integer (the browser summary's order of saves).
std::optional<std::uint64_t> save_number(std::string_view name);
// The document's "timestamp" when it is an integer within the signed 64-bit range.
std::optional<std::int64_t> document_timestamp(const json::Value& document);
// A save file read whole as UTF-8 text and parsed.
std::expected<json::Value, std::string> read_save_document(const std::filesystem::path& file);
// The size of a file (links followed), 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& file);

// Answers false to end a walk early.
using SaveVisitor = std::function<bool(const std::filesystem::path& file, const json::Value& document)>;
// Calls `visit` with each considered save file of `folder` that reads as UTF-8 and parses, in listing
// order, one document in memory at a time. Files that do not read or parse are passed over. Error: the
// system's text when the folder cannot be listed.
std::expected<void, std::string> each_readable_save(const std::filesystem::path& folder, const SaveVisitor& visit);

// `save_project_state`: stores `data` (JSON text) as a new save of the bundle `project`, updates
// `LatestSaveCache`, thins the automatic saves, and answers the new entry. Errors: "Project path is
// not a directory: {}", "Failed to create saves dir: {}", "Invalid JSON payload: {}", "Failed to write
// save: {}"; a refusal writes no save file.
std::expected<ProjectSaveEntry, std::string> write_project_save(const std::string& project, std::string_view data,
                                                                bool manual, const std::optional<std::string>& label,
                                                                const UnixMsClock& clock = wall_clock_unix_ms);

}  // namespace fw::library
