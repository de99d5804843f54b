// Listing, loading and deleting the saves of a project bundle (`list_project_saves`,
// `load_project_save`, `delete_project_save`). Only "*.json" files that read and parse are seen, in
// the folder's listing order. Caller's thread (the commands: the blocking pool for listing and
// loading, the main thread for deleting); blocking file I/O.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/json.h"
#include "library/project_saves.h"

namespace fw::library {

// Every save, newest first (equal timestamps in listing order); empty without a saves folder. A file
// without an integer "timestamp" is listed under its name's number, else 0. Error: "Read saves dir
// failed: {}".
std::expected<std::vector<ProjectSaveEntry>, std::string> list_project_saves(const std::string& project);

// The stored document whose "timestamp" equals `timestamp` (the first in listing order), or for 0 the
// newest (from `LatestSaveCache` when it holds the project; a load from disk fills it); null when
// none matches. Errors: "Read saves dir failed: {}", "Read save failed: {}", "Parse save failed: {}".
std::expected<json::Value, std::string> load_project_save(const std::string& project, std::int64_t timestamp);

// Removes the first save whose "timestamp" equals `timestamp` and clears the project's cache entry.
// Errors: "No saves dir for project: {}", "Read saves dir failed: {}", "Save not found for timestamp
// {}", "Delete failed: {}".
std::expected<void, std::string> delete_project_save(const std::string& project, std::int64_t timestamp);

}  // namespace fw::library
