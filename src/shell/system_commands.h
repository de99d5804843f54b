// The system commands: memory pressure, opening paths and library folders, quitting, disk space,
// the Replicate menu check mark, launch files, copying an image to the clipboard, and widening the
// asset scope. The shell-facing work goes through `SystemHost`, which the application wires to the
// web-view shell (and unit tests to fakes).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/broad_folders.h"
#include "shell/router.h"

namespace fw::shell {

// 8-bit RGBA pixels, rows top to bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

struct SystemHost {
  // Asks the event loop to exit with status 0 (the exit clean-up runs). Any thread.
  std::function<void()> exit_app;
  // The Projects (`screenshots` false) or Screenshot Projects folder, created when missing.
  std::function<std::expected<std::filesystem::path, std::string>(bool screenshots)> resolve_projects_folder;
  // Adds "<folder>/**" to the asset scope. Any thread.
  std::function<std::expected<void, std::string>(const std::filesystem::path& folder)> allow_asset_folder;
  // Whether pages of `label` may name all of `folder` (shell/page_scope.h); none admits every folder.
  std::function<bool(const std::filesystem::path& folder, std::string_view label)> folder_in_scope;
  // Adds the one file `path` (not its folder) to the asset scope. Any thread.
  std::function<std::expected<void, std::string>(const std::filesystem::path& path)> allow_asset_file;
  // Decodes an image file (PNG, JPEG, WebP, TIFF); error is the cause. Blocking pool.
  std::function<std::expected<RgbaImage, std::string>(const std::filesystem::path& path)> decode_image;
  // Puts the image on the clipboard; waits for the main thread. Error is the cause.
  std::function<std::expected<void, std::string>(const RgbaImage& image)> write_clipboard_image;
  // Sets the Replicate menu item's check mark when the menu exists. Main thread.
  std::function<void(bool checked)> set_replicate_checked;
  // The memory-pressure file (PSI) read by read_system_memory_pressure.
  std::filesystem::path pressure_path = "/proc/pressure/memory";
  // The opener program, found through PATH.
  std::string opener = "xdg-open";
};

// Starts `program` (through PATH) with the single argument `argument`, standard streams inherited,
// and does not wait for it (the child is reaped by a detached thread). Error: the cause.
std::expected<void, std::string> start_detached(const std::string& program, const std::string& argument);

// The argument handed to the opener for a page's path: its "file://" URI, relative paths taken
// against the working folder, so that no page text is read as an option.
std::string opener_argument_for(const std::string& path);

// {"available_bytes", "total_bytes", "available_gb"} in that order; the products in 64 bits and
// available_gb = available × 2^-30.
json::OrderedValue disk_space_answer(std::uint64_t available_blocks, std::uint64_t total_blocks,
                                     std::uint64_t fragment_size);

// The folders that allowing `path` adds, in order: the canonical form (when it differs) first, then
// the written form. A folder `path` is itself; anything else (a file, or nothing at that path) is its
// parent. Errors: "No parent directory for <path>", and "Failed to allow asset access for <folder>:
// folder too broad" when either form is too broad to grant (common/broad_folders.h).
std::expected<std::vector<std::filesystem::path>, std::string> asset_folders_for(const std::filesystem::path& path,
                                                                                 const GuardedFolders& guarded);

// allow_asset_access_for_parent: asset_folders_for, then each folder through `allow`; a refusal
// answers "Failed to allow asset access for <folder>: <cause>".
std::expected<void, std::string> allow_asset_access_for_parent(
    const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& allow,
    const std::filesystem::path& path);

// Registers the nine commands. `host` is copied.
void register_system_commands(Router& router, SystemHost host);

}  // namespace fw::shell
