// The library scan behind `list_framewell_files`: recording bundles of the Projects folder, screenshot
// bundles of the Screenshot Projects folder and loose images of the Images folder, each as one
// `LibraryItem`, newest first. Runs on the blocking pool; no lock and no state of its own (several
// scans may run at once). It opens each recording's preview media and poster folders to the asset
// scope through `allow`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "library/library_folders.h"

namespace fw::library {

struct LibraryItem {
  std::string item_type;  // "recording" or "screenshot" (loose images too)
  std::string name;
  std::string path;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> poster_path;
  std::vector<std::string> source_names;
  std::uint32_t width = 0, height = 0;  // pixels (metadata numbers, or the image header)
  double duration_secs = 0, preview_start_secs = 0, preview_end_secs = 0, preview_speed = 1;
  bool edited = false;
  std::int64_t created_at = 0;  // birth time, whole seconds since the epoch; 0 where none is kept
  double edited_at = 0;         // seconds since the epoch
  std::uint64_t file_size = 0;  // bytes
};

// The 16 keys in their fixed order.
json::OrderedValue library_item_json(const LibraryItem& item);

// The three passes, then a stable sort by `created_at`, newest first. Never fails.
std::vector<LibraryItem> scan_library(const AllowAssetAccess& allow);

// The birth time of `path` (links followed) in whole seconds; 0 when the file system keeps none, it
// lies before the epoch, or the path cannot be examined.
std::int64_t created_at(const std::filesystem::path& path);

// `edited_at`: a file's modification time; for a bundle folder the newest modification time of its
// "saves/*.json" and "screenshot/metadata.json"; `created_at` when there is none.
double latest_edit_time(const std::filesystem::path& path, std::int64_t created);

// A metadata "width" or "height": the number clamped to 0..4294967295 and truncated; 0 otherwise.
std::uint32_t clamped_dimension(const json::Value& metadata, std::string_view key);
// The trimmed, non-empty, distinct "name" texts of "source_areas", in order of first appearance.
std::vector<std::string> source_names(const json::Value& metadata);

}  // namespace fw::library
