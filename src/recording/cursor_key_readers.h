// Readers of a recording's "cursors.json" and "keys.json" for the editor: samples moved onto the
// video's timeline (the "metadata.json" beside them gives where the video begins), pointer motion
// thinned. Any thread (the commands run them on the blocking pool); they touch no shared state and
// change nothing on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "recording/capture_types.h"

namespace fw::recording {

// Parsers of the side files' text: one JSON array of records in object or array form. Error texts are
// the reader's ("missing field `x`", "millisecond timestamp cannot be negative", …) followed by
// ": line L, column C" of where reading stopped.
std::expected<std::vector<CursorPosition>, std::string> parse_cursor_positions(std::string_view text);
std::expected<std::vector<KeyEvent>, std::string> parse_key_events(std::string_view text);

// Keeps samples at or after `offset_ms` (file order) and subtracts it.
template <class Sample>
void rebase_samples(std::vector<Sample>& samples, std::uint64_t offset_ms) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].timestamp < offset_ms) continue;
    samples[i].timestamp -= offset_ms;
    if (kept != i) samples[kept] = std::move(samples[i]);  // never move a sample onto itself
    ++kept;
  }
  samples.resize(kept);
}

// Thins dense pointer motion: every press and release and the last position before it survive;
// between them a position survives when it is at least 4 ms and 0.25 points from the last emitted one.
std::vector<CursorPosition> thin_cursor_positions(const std::vector<CursorPosition>& samples);

struct CursorData {
  std::vector<CursorPosition> positions;
  double width = 1920.0;   // the space the positions refer to (points)
  double height = 1080.0;
  std::size_t rebased_count = 0;  // samples before thinning
};

// `load_cursor_data`: "Cursor data file not found: {}", "Failed to read cursor data: {}", "Failed to
// parse cursor data: {}", "Failed to read metadata: {}", "Failed to parse metadata: {}". Prints the
// decimation line to standard error.
std::expected<CursorData, std::string> load_cursor_data(const std::filesystem::path& path);
// `load_key_data`: a missing file gives no events; "Failed to read key data: {}", "Failed to parse key data: {}".
std::expected<std::vector<KeyEvent>, std::string> load_key_data(const std::filesystem::path& path);

// The answers as compact JSON in the declared member order.
std::string cursor_data_json(const CursorData& data);  // {"positions":[…],"width":…,"height":…}
std::string key_data_json(const std::vector<KeyEvent>& events);  // {"events":[…]}

}  // namespace fw::recording
