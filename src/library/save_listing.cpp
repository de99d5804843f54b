/*
 * Lists, loads and deletes the saves of a project by walking its saves folder through one shared
 * helper. The visitor given to the walk returns true to go on and false to stop at a match.
 * Loading the latest save, asked for with timestamp 0, goes through the process-wide
 * LatestSaveCache, which a delete must therefore invalidate.
 */
#include "library/save_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/read_limits.h"
#include "library/bundle_values.h"
#include "library/latest_save_cache.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// The walk of the saves folder as this module reports it.
std::expected<void, std::string> walk_saves(const fs::path& folder, const SaveVisitor& visit) {
  auto walked = each_readable_save(folder, visit);
  if (!walked) return std::unexpected(fmt::format("Read saves dir failed: {}", walked.error()));
  return {};
}

}  // namespace

std::expected<std::vector<ProjectSaveEntry>, std::string> list_project_saves(const std::string& project) {
  const fs::path folder = saves_dir(project);
  std::vector<ProjectSaveEntry> entries;
  // A project without a saves folder has no saves: an empty list here, null in load_project_save,
  // but an error in delete_project_save.
  if (!path_exists(folder)) return entries;
  auto listed = walk_saves(folder, [&entries](const fs::path& file, const json::Value& document) {
    ProjectSaveEntry entry;
    // Without a usable timestamp in the document the number from the file name is taken, and 0 if
    // there is none.
    entry.timestamp = document_timestamp(document).value_or(stem_number(file.filename().string()).value_or(0));
    entry.manual = bool_at(document, "manual").value_or(false);
    entry.size_bytes = file_size_or_zero(file);
    entry.label = text_at(document, "label");
    entries.push_back(std::move(entry));
    return true;
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Newest first; the stable sort leaves saves of equal timestamp in the order the walk met them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ProjectSaveEntry& a, const ProjectSaveEntry& b) { return a.timestamp > b.timestamp; });
  return entries;
}

std::expected<json::Value, std::string> load_project_save(const std::string& project, std::int64_t timestamp) {
  LatestSaveCache& cache = LatestSaveCache::instance();
  if (timestamp == 0) {
    // A hit answers without touching the disk.
    if (auto cached = cache.find(save_cache_key(project))) return *cached;
  }
  const fs::path folder = saves_dir(project);
  if (!path_exists(folder)) return json::Value(nullptr);
  std::optional<fs::path> chosen;
  std::int64_t newest = 0;
  auto walked = walk_saves(folder, [&](const fs::path& file, const json::Value& document) {
    const std::int64_t stamp = document_timestamp(document).value_or(0);
    if (timestamp != 0) {
      if (stamp != timestamp) return true;
      chosen = file;
      return false;
    }
    // The `!chosen` test lets the first save in whatever its stamp: a lone save at -5 would not
    // beat the initial 0. On a tie the save met first stays.
    if (!chosen || stamp > newest) {
      chosen = file;
      newest = stamp;
    }
    return true;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!chosen) return json::Value(nullptr);

  // The walk kept just the path, so the file is read again and may fail now even though it was
  // readable a moment ago.
  auto text = read_utf8_file(*chosen, kProjectSaveReadBytes);
  if (!text) return std::unexpected(fmt::format("Read save failed: {}", text.error()));
  auto document = json::parse(*text);
  if (!document) return std::unexpected(fmt::format("Parse save failed: {}", document.error()));
  // A save picked by its timestamp need not be the latest and is not cached. The cache gets a
  // copy, made before the document is moved out below.
  if (timestamp == 0) cache.put(save_cache_key(project), std::make_shared<const json::Value>(*document));
  return std::move(*document);
}

std::expected<void, std::string> delete_project_save(const std::string& project, std::int64_t timestamp) {
  const fs::path folder = saves_dir(project);
  if (!path_exists(folder)) return std::unexpected(fmt::format("No saves dir for project: {}", project));
  std::optional<fs::path> match;
  auto walked = walk_saves(folder, [&](const fs::path& file, const json::Value& document) {
    // Stops at the first match, so one call removes one file even if several share the timestamp.
    if (document_timestamp(document).value_or(0) != timestamp) return true;
    match = file;
    return false;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!match) return std::unexpected(fmt::format("Save not found for timestamp {}", timestamp));
  if (::unlink(match->c_str()) != 0) return std::unexpected(fmt::format("Delete failed: {}", os_error_text(errno)));
  // Done after the unlink has succeeded, whichever save it was, so the next request for the latest
  // looks at the folder again.
  LatestSaveCache::instance().erase(save_cache_key(project));
  return {};
}

}  // namespace fw::library
