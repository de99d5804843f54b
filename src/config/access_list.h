// The command access list of the interface's windows: which window labels may invoke which plugin
// commands ("plugin:<plugin>|<command>"). The application's own commands are not in it and pass
// without a check.
//
// Built once with the application context (on the context thread) and owned by the shell; read-only
// afterwards, so any thread may decide without a lock.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace fw::config {

// One grant. Only pages served from the bundle's own origin are admitted (no rule admits a remote
// address). Globs are fnmatch(3) patterns with no flags: "*" matches any run of characters.
struct AccessRule {
  std::vector<std::string> window_globs;
  std::vector<std::string> webview_globs;  // empty in every rule of this build
};

// A plugin's global scope: allow and deny lists of JSON values.
struct PluginScope {
  fw::json::Value allow = fw::json::Value::array();
  fw::json::Value deny = fw::json::Value::array();
};

struct AccessRequest {
  std::string_view key;            // "plugin:window|set_size"
  std::string_view window_label;   // the calling window's label
  std::string_view webview_label;  // the calling web view's label
  bool from_bundle_origin = false; // the page was served by the built-in file scheme
};

// What an allowed invoke carries along: the plugin's global scope, or null (only the opener has one).
struct AccessGrant {
  const PluginScope* scope = nullptr;
};

class CommandAccessList {
 public:
  // For plugin commands only (the application's commands never come here). Refusal texts:
  // "plugin <plugin> not found" for a namespace the shell does not know (or a key without "plugin:"),
  // "Command <key> not found" for a key without a command name or with one its plugin does not have,
  // "Command <key> not allowed by ACL" for every other refusal.
  std::expected<AccessGrant, std::string> decide(const AccessRequest& request) const;

  // decide() for a bundle page whose web view carries its window's label.
  std::expected<AccessGrant, std::string> check(std::string_view window_label, std::string_view key) const;

  // "plugin:opener|open_url": whether an address matches the opener's allow list and no deny entry.
  bool opener_url_allowed(std::string_view url) const;

  // Keys in ascending byte order, each with its non-empty rule list.
  const std::map<std::string, std::vector<AccessRule>, std::less<>>& allowed() const { return allowed_; }
  const std::map<std::string, std::vector<AccessRule>, std::less<>>& denied() const { return denied_; }
  const std::map<std::string, PluginScope, std::less<>>& global_scopes() const { return global_scopes_; }

 private:
  friend std::expected<CommandAccessList, std::string> build_command_access_list();
  std::map<std::string, std::vector<AccessRule>, std::less<>> allowed_;
  std::map<std::string, std::vector<AccessRule>, std::less<>> denied_;
  std::map<std::string, PluginScope, std::less<>> global_scopes_;
};

// Assembles the list from this build's constants and checks every glob text; an error names the
// glob that does not compile.
std::expected<CommandAccessList, std::string> build_command_access_list();

// The plugin namespaces the shell knows.
bool is_known_plugin(std::string_view plugin);

// Whether a known plugin has the command, granted to some window or not.
bool plugin_has_command(std::string_view plugin, std::string_view command);

// Whether the shell already carries out an allowed plugin command. An allowed key that it does not
// yet carry out is answered with not_available_text(key).
bool plugin_command_implemented(std::string_view key);
std::string not_available_text(std::string_view key);  // "<key> is not available yet"

}  // namespace fw::config
