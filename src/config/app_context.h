// The constant record the web-view shell is built from: configuration, package identity, default
// window icon, access list and interface bundle. Assembled in memory by build_app_context() on the
// start-up context thread (8 MiB stack) and handed to the shell, which owns it from then on; read-only
// afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "config/access_list.h"
#include "config/app_identity.h"
#include "config/asset_table.h"

namespace fw::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // empty: none
  std::string build_metadata;  // empty: none
};

// "1.2.3", optionally "-<pre-release>" and "+<build>"; numbers without leading zeros.
// Error: "version \"<text>\": <cause>".
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// The shell's window options of a static window. Sizes and positions are logical points. Empty
// optionals mean "none" (the shell's or the system's default).
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // a page of the bundle
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;  // keep-above on X11
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;  // none: follows the system
  bool accept_first_mouse = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<std::string> background_color;
  bool background_throttling_disabled = false;  // "disabled": full-rate timers while hidden
  bool javascript_disabled = false;
  bool allow_link_preview = true;
};

// The options under the shell's camelCase keys, in the order of the configuration's table
// ("label", "create", "url", …); "none" is null.
fw::json::OrderedValue window_settings_json(const WindowSettings& window);

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: pages are served without a policy
  std::vector<std::string> asset_scope;  // allow-list templates with scope variables ("$PICTURE/**")
  bool freeze_prototype = false;
  // Pages call the core directly (no isolating frame).
  bool isolation_pattern = false;
};

struct DevelopmentServer {
  std::string url;  // a loopback HTTP address, used only by development builds
  std::string host;
  std::uint16_t port = 0;
};

struct ApplicationConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;  // one: "main"
  SecuritySettings security;
  bool macos_private_api = true;  // web views may draw with a transparent background
  bool global_script_api = true;  // the page API object is put into every page
  std::string frontend_dist;      // the built interface, relative to the configuration
  DevelopmentServer dev_server;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 × 32 RGBA, 4 bytes per pixel, rows from the top: 4,096 bytes, already decoded.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ApplicationContext {
  ApplicationConfiguration config;
  PackageIdentity package;
  WindowIcon default_window_icon;
  CommandAccessList access_list;
  const EmbeddedAssetTable* assets = nullptr;  // static; lives to exit
  // The asset-protocol scope at start-up, resolved to absolute fnmatch globs (asset_scope.h). The
  // shell turns it into its live scope.
  std::vector<std::string> initial_asset_scope;
};

// Fills every record from the build's constants; parses the version and the development address and
// compiles the access list's globs. Reads the environment only to resolve the scope's folders.
// An error is fatal for start-up.
std::expected<ApplicationContext, std::string> build_app_context();
std::expected<ApplicationContext, std::string> generate_app_context();  // forwards to build_app_context

// The answers of "plugin:app|name", "plugin:app|version" and "plugin:app|identifier".
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};
AppInfo app_info(const ApplicationContext& context);

}  // namespace fw::config
