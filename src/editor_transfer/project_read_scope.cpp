/*
 * Holds one canonical project folder per window label and serves a read when the requested path,
 * with its links resolved, equals one of two fixed paths under that folder. An open answer sets or
 * drops the folder, and read_text_file copies it out under the mutex so that its own file work
 * runs unlocked. Both sides of the comparison are canonical, so a path counts by where it leads,
 * not by how it is spelled.
 */
#include "editor_transfer/project_read_scope.h"

#include <optional>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/utf8.h"

namespace fw::editor_transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectExtension = ".screenstudio";

}  // namespace

void ProjectReadScope::on_open_answer(std::string_view label, const json::Value& answer) {
  std::optional<fs::path> folder;
  if (answer.is_string()) {
    const fs::path chosen(answer.get<std::string>());
    std::error_code ec;
    // The suffix is tested on the name as given, before links are resolved. A path with a trailing
    // slash has an empty filename and grants nothing.
    if (chosen.filename().string().ends_with(kProjectExtension) && fs::is_directory(chosen, ec)) {
      auto canonical = fs::canonical(chosen, ec);
      if (!ec) folder = std::move(canonical);
    }
  }
  // Locked after the file work, so a slow disk does not hold up other windows.
  std::lock_guard lock(mutex_);
  if (folder) folders_[std::string(label)] = std::move(*folder);
  else if (auto it = folders_.find(label); it != folders_.end()) folders_.erase(it);
}

void ProjectReadScope::clear(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = folders_.find(label); it != folders_.end()) folders_.erase(it);
}

std::expected<std::string, std::string> ProjectReadScope::read_text_file(std::string_view label,
                                                                         const std::string& path) const {
  fs::path folder;
  {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(label);
    if (it != folders_.end()) folder = it->second;
  }
  const auto refused = [&] {
    return std::unexpected(fmt::format("fs read refused: {} is not a file of the project chosen in this window", path));
  };
  // System calls would cut the path at an embedded NUL and resolve a different name from the one
  // given.
  if (folder.empty() || path.empty() || path.find('\0') != std::string::npos) return refused();
  std::error_code ec;
  const fs::path file = fs::canonical(fs::path(path), ec);
  // canonical fails on a missing file, which therefore gets the same answer as a foreign one.
  if (ec || (file != folder / "project.json" && file != folder / "recording" / "metadata.json")) return refused();
  // The bounded reader measures the opened file: a FIFO or device put in place of the resolved file
  // is refused without blocking, and a file that grows past the cap while read is refused too.
  auto text = read_whole_file_checked(file, kMaxProjectTextBytes);
  if (!text) {
    if (text.error().code != 0)
      return std::unexpected(fmt::format("fs read failed: {}: {}", path, text.error().text));
    if (text.error().refusal == ReadFailure::Refusal::NotRegular) return refused();
    return std::unexpected(fmt::format("fs read refused: {} is larger than {} bytes", path, kMaxProjectTextBytes));
  }
  if (!utf8::is_valid(*text)) return std::unexpected(fmt::format("fs read failed: {} is not UTF-8 text", path));
  return std::move(*text);
}

}  // namespace fw::editor_transfer
