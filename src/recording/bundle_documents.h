// The documents of a recording folder and the bundle's "meta.json": two-space pretty JSON, no final
// line break, floats through the canonical writer, non-finite floats as null. Each document is
// serialised whole in memory (the sample lists straight into their bytes, without a JSON tree) and written in place with one write that creates or truncates the file
// (these documents are the exception to atomic replacement). Run on the stop's task after every
// producer of samples has ended; they take no lock. Blocking I/O.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "recording/capture_types.h"

namespace fw::recording {

using std::filesystem::path;

// Pretty bytes of a value (sorted-key objects for assembled documents; insertion order for typed
// lists).
std::string json_to_vec_pretty(const json::Value& value);
std::string json_to_vec_pretty(const json::OrderedValue& value);

// Creates or truncates `file` and writes `bytes` in one go; the system's error text on failure.
std::expected<void, std::string> write_file_bytes(const path& file, const std::string& bytes);

// "%Y-%m-%d %H-%M-%S" of a UTC time given as Unix ms; fractional seconds dropped.
std::string format_bundle_time(std::int64_t unix_ms);

// Typed JSON of the samples, members in declared order ("cursor_type" / "key_char" left out when absent),
// for replies; the documents below lay out the same bytes without building these trees.
json::OrderedValue cursor_positions_json(const std::vector<CursorPosition>& positions);
json::OrderedValue key_events_json(const std::vector<KeyEvent>& events);

// The documents' bytes, separated from the writes so that they can be checked byte for byte.
std::string cursor_data_bytes(std::vector<CursorPosition>& positions);  // stable-sorts by timestamp first
std::string human_input_bytes(const std::vector<CursorPosition>& positions,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans);
std::string key_data_bytes(const std::vector<KeyEvent>& events);
std::string project_meta_bytes(std::int64_t now_unix_ms);

// "cursors.json" in `recording_dir`, always written ("[]" when empty).
std::expected<void, std::string> write_cursor_data(const path& recording_dir, std::vector<CursorPosition> positions);
// "human-input.json"; the stop calls it only when there is at least one hand-off span.
std::expected<void, std::string> write_human_input_provenance(
    const path& recording_dir, const std::vector<CursorPosition>& positions,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans);
// "keys.json"; the stop calls it only when there are key events, then prints "⌨️  Saved {} key events".
std::expected<void, std::string> write_key_data(const path& recording_dir, const std::vector<KeyEvent>& events);
// "meta.json" in `bundle_dir`, created now.
std::expected<void, std::string> write_project_meta(const path& bundle_dir);

}  // namespace fw::recording
