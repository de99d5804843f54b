/*
 * Assembles the record the shell starts from by parsing and copying the build's constants into
 * configuration, package identity, icon, access list and asset scope. build_app_context() works
 * through these in order and stops at the first error, passing its text up unchanged. The parsing
 * helpers report bad input as text that quotes the whole value. The asset scope is resolved last,
 * from templates stored in the configuration earlier. Two further functions read finished records:
 * one writes window options as JSON, the other picks out the answers about the application.
 */
#include "config/app_context.h"

#include <charconv>
#include <fmt/format.h>

#include "config/asset_scope.h"
#include "config/main_window.h"
#include "config/window_icon.h"

namespace fw::config {
namespace {

// Development builds only; a loopback address of the interface's Vite server.
constexpr std::string_view kDevServerUrl = "http://localhost:5173";

// Stored unexpanded in the configuration; build_app_context() later has the variables replaced by
// the folders found in the environment.
constexpr std::string_view kAssetScope[] = {
    "$VIDEO/**", "$PICTURE/**", "$DOWNLOAD/**", "$APPDATA/local-uploads/**", "$APPCACHE/capture-posters/**",
};

// text is one component and whole the full version, which is used only in messages. "0" passes,
// "07" is refused for its leading zero.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view whole) {
  if (text.empty()) return std::unexpected(fmt::format("version \"{}\": empty number", whole));
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected(fmt::format("version \"{}\": leading zero in \"{}\"", whole, text));
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "3a" yields 3 without an
  // error; only the comparison of end refuses it. A number too large for 64 bits sets error and
  // gets the same text.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(fmt::format("version \"{}\": \"{}\" is not a number", whole, text));
  }
  return value;
}

// "http://<host>:<port>[/…]" with a loopback host.
std::expected<DevelopmentServer, std::string> parse_dev_server(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  auto fail = [&](std::string_view cause) {
    return std::unexpected(fmt::format("development address \"{}\": {}", url, cause));
  };
  if (!url.starts_with(scheme)) return fail("not an http address");
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find('/'));
  // The last colon is taken because an IPv6 host has colons of its own: "[::1]:5173" splits into
  // "[::1]" and "5173". Without a port, "[::1]" is cut inside the brackets and refused for its
  // host "[:".
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return fail("no port");
  DevelopmentServer server{std::string(url), std::string(authority.substr(0, colon)), 0};
  if (server.host != "localhost" && server.host != "127.0.0.1" && server.host != "[::1]") {
    return fail("not a loopback host");
  }
  const std::string_view port = authority.substr(colon + 1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // value is wider than a port, so 65536 is seen as out of range instead of wrapping to 0. The
  // limits 1 to 65535 make the narrowing cast below lossless.
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
    return fail("bad port");
  }
  server.port = static_cast<std::uint16_t>(value);
  return server;
}

// A missing value becomes null, so the key stays in the object.
fw::json::OrderedValue optional_json(const std::optional<double>& v) {
  return v ? fw::json::OrderedValue(*v) : fw::json::OrderedValue(nullptr);
}
fw::json::OrderedValue optional_json(const std::optional<std::string>& v) {
  return v ? fw::json::OrderedValue(*v) : fw::json::OrderedValue(nullptr);
}

}  // namespace

// The build part is cut off first because it may contain a dash. "1.2.3-rc.1+b-7" gives build
// "b-7", then pre-release "rc.1", then the numbers "1.2.3"; cutting at the dash first would put
// "+b-7" into the pre-release.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (version.build_metadata.empty()) return std::unexpected(fmt::format("version \"{}\": empty build", text));
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (version.pre_release.empty()) return std::unexpected(fmt::format("version \"{}\": empty pre-release", text));
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected(fmt::format("version \"{}\": not three numbers", text));
    }
    // For the third number dot is npos, so substr takes all that is left. "1..3" gets here with an
    // empty second number and is refused by parse_number().
    auto number = parse_number(core.substr(0, dot), text);
    if (!number) return std::unexpected(number.error());
    *parts[i] = *number;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return version;
}

// The order of the assignments is the order of the keys in the result, so a new option belongs at
// its place in the table, not at the end.
fw::json::OrderedValue window_settings_json(const WindowSettings& w) {
  fw::json::OrderedValue o = fw::json::OrderedValue::object();
  o["label"] = w.label;
  o["create"] = w.create;
  o["url"] = w.url;
  o["userAgent"] = optional_json(w.user_agent);
  o["dragDropEnabled"] = w.drag_drop_enabled;
  o["center"] = w.center;
  o["x"] = optional_json(w.x);
  o["y"] = optional_json(w.y);
  o["width"] = w.width;
  o["height"] = w.height;
  o["minWidth"] = optional_json(w.min_width);
  o["minHeight"] = optional_json(w.min_height);
  o["maxWidth"] = optional_json(w.max_width);
  o["maxHeight"] = optional_json(w.max_height);
  // Options that have no field in WindowSettings are written as constants, here and below, so each
  // window yields the same set of keys.
  o["preventOverflow"] = nullptr;
  o["resizable"] = w.resizable;
  o["maximizable"] = w.maximizable;
  o["minimizable"] = w.minimizable;
  o["closable"] = w.closable;
  o["title"] = w.title;
  o["fullscreen"] = w.fullscreen;
  o["focus"] = w.focus;
  o["focusable"] = w.focusable;
  o["transparent"] = w.transparent;
  o["maximized"] = w.maximized;
  o["visible"] = w.visible;
  o["decorations"] = w.decorations;
  o["alwaysOnBottom"] = w.always_on_bottom;
  o["alwaysOnTop"] = w.always_on_top;
  o["visibleOnAllWorkspaces"] = w.visible_on_all_workspaces;
  o["contentProtected"] = w.content_protected;
  o["skipTaskbar"] = w.skip_taskbar;
  o["windowClassname"] = nullptr;
  o["theme"] = optional_json(w.theme);
  o["titleBarStyle"] = "Visible";
  o["trafficLightPosition"] = nullptr;
  o["hiddenTitle"] = false;
  o["acceptFirstMouse"] = w.accept_first_mouse;
  o["tabbingIdentifier"] = nullptr;
  o["additionalBrowserArgs"] = nullptr;
  o["shadow"] = w.shadow;
  o["windowEffects"] = nullptr;
  o["incognito"] = w.incognito;
  o["parent"] = nullptr;
  o["proxyUrl"] = nullptr;
  o["zoomHotkeysEnabled"] = w.zoom_hotkeys_enabled;
  o["browserExtensionsEnabled"] = w.browser_extensions_enabled;
  o["useHttpsScheme"] = w.use_https_scheme;
  o["devtools"] = nullptr;
  o["backgroundColor"] = optional_json(w.background_color);
  // The flag only switches throttling off; false is written as null, which leaves the default, and
  // not as a text of its own.
  o["backgroundThrottling"] = w.background_throttling_disabled ? fw::json::OrderedValue("disabled") : nullptr;
  o["javascriptDisabled"] = w.javascript_disabled;
  o["allowLinkPreview"] = w.allow_link_preview;
  o["disableInputAccessoryView"] = false;
  o["dataDirectory"] = nullptr;
  o["dataStoreIdentifier"] = nullptr;
  o["scrollBarStyle"] = "default";
  return o;
}

std::expected<ApplicationContext, std::string> build_app_context() {
  ApplicationContext context;

  // A reference into context, so the assignments below fill the record that is returned.
  ApplicationConfiguration& config = context.config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersionText);
  config.identifier = std::string(kIdentifier);
  config.windows.push_back(main_window_settings());
  config.security.asset_scope.assign(std::begin(kAssetScope), std::end(kAssetScope));
  config.frontend_dist = "../dist";
  auto dev = parse_dev_server(kDevServerUrl);
  if (!dev) return std::unexpected(dev.error());
  config.dev_server = std::move(*dev);

  // The version is kept in two forms: the text in the configuration and the parsed numbers in the
  // package identity.
  auto version = parse_semantic_version(kVersionText);
  if (!version) return std::unexpected(version.error());
  context.package = PackageIdentity{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = "you",
      .description = "Framewell - Beautiful Screenshot & Screen Recording",
      .package_name = "framewell",
  };

  const auto& icon = default_window_icon_rgba();
  // Copies the pixels, so the record owns them; 32 × 32 × 4 gives the 4,096 bytes expected.
  context.default_window_icon = WindowIcon{32, 32, std::vector<std::uint8_t>(icon.begin(), icon.end())};

  auto access = build_command_access_list();
  if (!access) return std::unexpected(access.error());
  context.access_list = std::move(*access);
  // Only the address is stored; the record does not own the table.
  context.assets = &embedded_asset_table();
  // Must follow the assignment of asset_scope above, which it reads; earlier it would resolve an
  // empty list.
  context.initial_asset_scope = resolve_asset_scope(config.security.asset_scope, scope_folders_from_environment());
  return context;
}

std::expected<ApplicationContext, std::string> generate_app_context() { return build_app_context(); }

// Takes the version from the configuration, where it is still text, so the parsed numbers need not
// be put together again.
AppInfo app_info(const ApplicationContext& context) {
  return AppInfo{context.package.name, context.config.version, context.config.identifier};
}

}  // namespace fw::config
