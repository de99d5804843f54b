// What an editor page may read through "plugin:fs|read_text_file": per window, the two files of the
// Screen Studio project that its last "plugin:dialog|open" answer chose ("<folder>/project.json"
// and "<folder>/recording/metadata.json" of a folder ending ".screenstudio"), compared after
// resolving links. Empty at first; the next answer replaces it; the window's end clears it.
// Any thread; one mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/read_limits.h"

namespace fw::editor_transfer {

inline constexpr std::uintmax_t kMaxProjectTextBytes = kProjectDocumentReadBytes;

class ProjectReadScope {
 public:
  // A "plugin:dialog|open" answer to window `label`: a text naming a folder whose name ends
  // ".screenstudio" grants its two files; anything else leaves the window nothing to read.
  // Blocking file work (resolving the folder).
  void on_open_answer(std::string_view label, const json::Value& answer);
  void clear(std::string_view label);

  // The UTF-8 text of `path` (as the page gave it) when it is one of the window's granted files.
  // Refusals: "fs read refused: <path> is not a file of the project chosen in this window",
  // "fs read refused: <path> is larger than 67108864 bytes"; a read failure names the path.
  // Blocking file work.
  std::expected<std::string, std::string> read_text_file(std::string_view label, const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path, std::less<>> folders_;  // label → canonical folder; guarded
};

}  // namespace fw::editor_transfer
