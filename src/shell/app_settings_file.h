// The application settings file "app-settings.json" in the application data folder: settings that an
// editor page needs before it starts (today only "useWebGpuRenderer"). Nothing is cached; every call
// reads or writes the file. Blocking file I/O; any thread (the command runs on the main thread).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/router.h"

namespace fw::shell {

// "<data_dir>/app.framewell/app-settings.json". Error "failed to resolve app data directory: <cause>".
std::expected<std::filesystem::path, std::string> app_settings_path();

// Sets "useWebGpuRenderer" in the file at `path`, keeping every other key (a missing, unreadable or
// non-object file starts from {}): two-space pretty JSON, keys in byte order, no final newline,
// written to "<path>.tmp-<pid>" and renamed over `path`. Errors are the command's texts.
std::expected<void, std::string> write_webgpu_renderer_preference(const std::filesystem::path& path, bool enabled);

// The setting as the editor handover reads it: the file's "useWebGpuRenderer" when it is a boolean,
// else true.
bool read_webgpu_renderer_preference(const std::filesystem::path& path);

// Registers `set_app_webgpu_renderer_preference`.
void register_app_settings_commands(Router& router);

}  // namespace fw::shell
