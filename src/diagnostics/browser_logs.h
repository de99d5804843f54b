// Console entries that pages forward: each becomes one native log entry of source "browser", in the
// recent-log ring and in the log file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/record_reader.h"

namespace fw::diagnostics {

struct BrowserLogInput {
  std::string level;    // taken unchanged, any text
  std::string message;  // may hold line feeds
  std::optional<std::string> window_label;
  std::optional<std::string> url;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;

  // Object form, or an array of exactly six elements in field order (absent values as null).
  static json::Read<BrowserLogInput> read_json(const json::Value& value);
};

// The message, then "\nurl: <url>" when a url is given (also an empty one), then
// "\nlocation: <line>:<column>" when either is given (0 for the missing one).
std::string combined_browser_message(const BrowserLogInput& entry);

// Logs every entry in order. Any thread; the command runs it on the main thread.
void record_browser_logs(const std::vector<BrowserLogInput>& entries);

}  // namespace fw::diagnostics
