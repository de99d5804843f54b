// The application settings file "app-settings.json" in the application data folder: settings that an
// editor page needs before it starts ("useWebGpuRenderer", and "exportFolders": the folder last
// chosen in an export's save dialog, per kind "video" or "image"). Nothing is cached; every call
// reads or writes the file. Blocking file I/O; any thread (the command runs on the main thread).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"

#include "shell/router.h"

namespace fw::shell {

// "<data_dir>/app.framewell/app-settings.json". Error "failed to resolve app data directory: <cause>".
std::expected<std::filesystem::path, std::string> app_settings_path();

// Sets "useWebGpuRenderer" in the file at `path`, keeping every other key (a missing, unreadable or
// non-object file starts from {}): two-space pretty JSON, keys in byte order, no final newline,
// written to "<path>.tmp-<pid>" and renamed over `path`. Errors are the command's texts.
std::expected<void, std::string> write_webgpu_renderer_preference(const std::filesystem::path& path, bool enabled);

// Sets exportFolders[kind] ("video" or "image") to the absolute `folder`, keeping everything else,
// written as above.
std::expected<void, std::string> write_export_folder(const std::filesystem::path& path, std::string_view kind, const std::string& folder);

// The export kind an editor's save dialog is for, by its title: "video" ("Save Video"), "image"
// ("Save Image", "Export Frame"), else empty.
std::string_view export_kind_of_dialog(std::string_view title);

// {video?, image?}: the stored absolute folders; {} when none.
json::Value read_export_folders(const std::filesystem::path& path);

// The setting as the editor handover reads it: the file's "useWebGpuRenderer" when it is a boolean,
// else true.
bool read_webgpu_renderer_preference(const std::filesystem::path& path);

// Registers `set_app_webgpu_renderer_preference`.
void register_app_settings_commands(Router& router);

}  // namespace fw::shell
