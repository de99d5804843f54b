/*
 * Decides which window may invoke which plugin command. build_command_access_list turns the
 * constant tables into rules stored under full command keys and gives up at the first glob that
 * does not compile. decide then tests a request in stages: known plugin, known command, and last a
 * rule that matches a label. The opener's scope is built alongside; decide hands it out with a
 * grant, and opener_url_allowed checks addresses against it.
 */
#include "config/access_list.h"

#include <fnmatch.h>

#include <algorithm>
#include <fmt/format.h>

#include "config/access_list_table.h"

namespace fw::config {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool glob_matches(const std::string& glob, std::string_view text) {
  // fnmatch reads C strings and would stop at a NUL, so "main" followed by NUL and more text would
  // pass as "main".
  if (text.find('\0') != std::string_view::npos) return false;
  // The view need not end in NUL, hence the copy. An fnmatch error is nonzero too and counts as no
  // match.
  return fnmatch(glob.c_str(), std::string(text).c_str(), 0) == 0;
}

bool any_glob_matches(const std::vector<std::string>& globs, std::string_view text) {
  return std::ranges::any_of(globs, [&](const std::string& glob) { return glob_matches(glob, text); });
}

// fnmatch has no compile step; a glob "compiles" when every bracket expression is closed and no
// character is NUL.
std::expected<std::string, std::string> compile_glob(std::string_view text) {
  bool in_bracket = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return std::unexpected(fmt::format("access list glob \"{}\": NUL character", text));
    // An escaped character is stepped over, so "\[" does not open a bracket.
    if (c == '\\' && !in_bracket) {
      ++i;
    } else if (c == '[' && !in_bracket) {
      in_bracket = true;
      if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '^')) ++i;
      // A ']' directly after the opening, or after its '!' or '^', is a member and not the end:
      // "[]a]" is closed, "[]" is not.
      if (i + 1 < text.size() && text[i + 1] == ']') ++i;
    } else if (c == ']' && in_bracket) {
      in_bracket = false;
    }
  }
  if (in_bracket) return std::unexpected(fmt::format("access list glob \"{}\": unclosed bracket", text));
  return std::string(text);
}

std::expected<AccessRule, std::string> compile_rule(std::span<const std::string_view> window_globs) {
  AccessRule rule;
  for (std::string_view text : window_globs) {
    auto glob = compile_glob(text);
    if (!glob) return std::unexpected(glob.error());
    rule.window_globs.push_back(std::move(*glob));
  }
  return rule;
}

}  // namespace

bool is_known_plugin(std::string_view plugin) {
  return std::ranges::find(access_table::known_plugins(), plugin) != access_table::known_plugins().end();
}

bool plugin_has_command(std::string_view plugin, std::string_view command) {
  // The full command lists must come first, since the first group with the plugin's name settles
  // the answer. "window" has "hide" there but not among its grants; "menu" has no full list and
  // falls through to its granted one.
  for (auto table : {access_table::plugin_commands(), access_table::allowed_commands()}) {
    for (const auto& group : table) {
      if (group.plugin == plugin) return std::ranges::find(group.commands, command) != group.commands.end();
    }
  }
  return false;
}

bool plugin_command_implemented(std::string_view key) {
  return std::ranges::find(access_table::implemented_keys(), key) != access_table::implemented_keys().end();
}

std::string not_available_text(std::string_view key) { return fmt::format("{} is not available yet", key); }

std::expected<CommandAccessList, std::string> build_command_access_list() {
  CommandAccessList list;
  const std::string_view destination[] = {access_table::kRecordingDestinationGlob};
  for (const auto& group : access_table::allowed_commands()) {
    for (std::string_view command : group.commands) {
      const std::string key = fmt::format("plugin:{}|{}", group.plugin, command);
      // Each rule compiles its own copy of the glob texts.
      auto rule = compile_rule(access_table::interface_window_globs());
      if (!rule) return std::unexpected(rule.error());
      auto& rules = list.allowed_[key];
      rules.push_back(std::move(*rule));
      // The rules of a key are alternatives, so this one admits further windows to "close" without
      // touching the interface rule.
      if (key == "plugin:window|close") {
        auto second = compile_rule(destination);
        if (!second) return std::unexpected(second.error());
        rules.push_back(std::move(*second));
      }
    }
  }

  // This grant stands outside the loop because its rule carries the editor glob instead of the
  // interface globs.
  const std::string_view editors[] = {access_table::kEditorGlob};
  auto project_read = compile_rule(editors);
  if (!project_read) return std::unexpected(project_read.error());
  list.allowed_[std::string(access_table::kProjectReadKey)].push_back(std::move(*project_read));

  PluginScope opener;
  for (std::string_view url : access_table::opener_url_globs()) {
    auto glob = compile_glob(url);
    if (!glob) return std::unexpected(glob.error());
    // opener_url_allowed looks for the pattern under "url" and skips entries without it.
    opener.allow.push_back(fw::json::Value{{"url", *glob}});
  }
  list.global_scopes_.emplace("opener", std::move(opener));
  return list;
}

std::expected<AccessGrant, std::string> CommandAccessList::decide(const AccessRequest& request) const {
  const std::string_view key = request.key;
  // A key without the prefix is split all the same, so that the refusal can name a plugin:
  // "window|close" gives "plugin window not found".
  std::string_view rest = key.starts_with(kPluginPrefix) ? key.substr(kPluginPrefix.size()) : key;
  const auto bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);

  if (!key.starts_with(kPluginPrefix) || !is_known_plugin(plugin)) {
    return std::unexpected(fmt::format("plugin {} not found", plugin));
  }
  if (command.empty() || !plugin_has_command(plugin, command)) {
    return std::unexpected(fmt::format("Command {} not found", key));
  }

  // A key without rules, a page from another origin and labels that match no rule all end in the
  // same refusal below.
  if (auto found = allowed_.find(key); found != allowed_.end() && request.from_bundle_origin) {
    const bool admitted = std::ranges::any_of(found->second, [&](const AccessRule& rule) {
      // Either label is enough to admit the request.
      return any_glob_matches(rule.window_globs, request.window_label) ||
             any_glob_matches(rule.webview_globs, request.webview_label);
    });
    if (admitted) {
      auto scope = global_scopes_.find(plugin);
      // The grant points into this list's own map, so it must not be used after the list is gone.
      return AccessGrant{scope == global_scopes_.end() ? nullptr : &scope->second};
    }
  }
  return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
}

std::expected<AccessGrant, std::string> CommandAccessList::check(std::string_view window_label,
                                                                 std::string_view key) const {
  return decide({.key = key, .window_label = window_label, .webview_label = window_label, .from_bundle_origin = true});
}

bool CommandAccessList::opener_url_allowed(std::string_view url) const {
  auto scope = global_scopes_.find("opener");
  if (scope == global_scopes_.end()) return false;
  auto matches = [&](const fw::json::Value& entries) {
    return std::ranges::any_of(entries, [&](const fw::json::Value& entry) {
      // The type checks come before the conversion, so an entry of another shape counts as no
      // match instead of failing.
      return entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
             glob_matches(entry["url"].get<std::string>(), url);
    });
  };
  // A deny match wins over an allow match.
  return matches(scope->second.allow) && !matches(scope->second.deny);
}

}  // namespace fw::config
