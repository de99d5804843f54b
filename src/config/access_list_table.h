// The constant grants from which build_command_access_list() assembles the list.
#pragma once

#include <span>
#include <string_view>

namespace fw::config::access_table {

// The eleven window globs that every rule but one carries, in order.
std::span<const std::string_view> interface_window_globs();
// The second rule of "plugin:window|close".
inline constexpr std::string_view kRecordingDestinationGlob = "recording-destination-*";
// The one rule of "plugin:fs|read_text_file": editor pages read the files of a Screen Studio project
// that their own file dialog chose (the core keeps that scope per window).
inline constexpr std::string_view kProjectReadKey = "plugin:fs|read_text_file";
inline constexpr std::string_view kEditorGlob = "editor-*";

struct PluginCommands {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};
// The allowed commands by plugin that carry the interface globs: 120 in all (the 119 of the
// interface access list and the page API's new-window operation "plugin:window|create").
std::span<const PluginCommands> allowed_commands();

// The plugin namespaces the shell knows (the permission manifests' namespaces, without "core").
std::span<const std::string_view> known_plugins();

// Every command, granted or not, of each plugin that has commands no window is granted; the
// commands of any other known plugin are its granted ones.
std::span<const PluginCommands> plugin_commands();

// Allowed keys that the shell already carries out.
std::span<const std::string_view> implemented_keys();

// The opener's allow list: address globs of "plugin:opener|open_url".
std::span<const std::string_view> opener_url_globs();

}  // namespace fw::config::access_table
