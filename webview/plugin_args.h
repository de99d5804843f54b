// Reading a plugin invocation's JSON arguments, and the shell's plugin handlers.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "webview/app.h"
#include "webview/invoke.h"

namespace webview {

// The arguments object of `inv`; an empty object when the body is not one.
inline const fw::json::Value& args_of(const Invocation& inv) {
  static const fw::json::Value empty = fw::json::Value::object();
  const fw::json::Value* v = inv.json();
  return v && v->is_object() ? *v : empty;
}

inline std::optional<std::string> text_arg(const fw::json::Value& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline std::string plugin_operation(const Invocation& inv) {
  const auto parsed = parse_plugin_command(inv.command);
  return parsed ? parsed->command : std::string();
}

// The handlers of "dialog", "clipboard-manager", "opener", "global-shortcut" and "menu". Main thread.
InvokeHandler make_dialog_plugin(App::Impl& impl);
InvokeHandler make_clipboard_plugin(App::Impl& impl);
InvokeHandler make_opener_plugin(App::Impl& impl);
InvokeHandler make_global_shortcut_plugin(App::Impl& impl);
InvokeHandler make_menu_plugin(App::Impl& impl);

// Addresses the shell hands to the default application: "http://", "https://", "mailto:", "tel:".
bool is_openable_url(std::string_view url);
// Starts "xdg-open <target>" (no shell between) without waiting for it.
std::expected<void, std::string> spawn_xdg_open(const std::string& target);

}  // namespace webview
