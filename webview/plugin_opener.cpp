// "opener": open_url hands an http, https, mailto or tel address to the shell's opener;
// reveal_item_in_dir opens the folder that holds a file. Nothing goes through a shell.
#include <glib.h>

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "common/child_spawn.h"
#include "webview/app_impl.h"
#include "webview/plugin_args.h"

namespace webview {

bool is_openable_url(std::string_view url) {
  constexpr std::array<std::string_view, 4> prefixes = {"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : prefixes)
    if (url.starts_with(prefix) && url.size() > prefix.size()) return true;
  return false;
}

std::expected<void, std::string> spawn_xdg_open(const std::string& target) {
  // The arguments are passed on as C strings, which end at the first NUL, so xdg-open would
  // receive a shortened target.
  if (target.find('\0') != std::string::npos) return std::unexpected(std::string("the target holds a NUL byte"));
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  const GSpawnFlags flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  // GLib closes every descriptor above 2 in the child; the signal state this process keeps (SIGPIPE
  // ignored) is reset there too.
  const GSpawnChildSetupFunc clean = [](gpointer) { fw::reset_signals_for_exec(); };
  // Success means only that the program was started; its exit status is not seen here.
  if (!g_spawn_async(nullptr, argv, nullptr, flags, clean, nullptr, nullptr, &error)) {
    std::string cause = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("xdg-open could not be started: " + cause);
  }
  return {};
}

namespace {

namespace fs = std::filesystem;

// A "path" text wins; without one the first entry of "paths" is taken and the others are ignored.
std::expected<void, std::string> reveal(const fw::json::Value& args) {
  std::optional<std::string> path = text_arg(args, "path");
  if (!path) {
    const auto paths = args.find("paths");
    if (paths != args.end() && paths->is_array() && !paths->empty() && (*paths)[0].is_string())
      path = (*paths)[0].get<std::string>();
  }
  if (!path || path->empty()) return std::unexpected(std::string("expected a path"));
  const fs::path item(*path);
  if (!item.is_absolute()) return std::unexpected(fmt::format("not an absolute path: {}", *path));
  std::error_code ec;
  // The overload with an error code does not throw; a failed lookup answers false and is reported
  // as a missing item.
  if (!fs::exists(item, ec)) return std::unexpected(fmt::format("no such file or folder: {}", *path));
  // Dots are resolved in the text before the last part is cut off: "/a/b/../c.txt" becomes
  // "/a/c.txt", and its folder is "/a".
  const fs::path folder = item.lexically_normal().parent_path();
  GError* error = nullptr;
  // The conversion needs an absolute path, which was checked above. The string it returns belongs
  // to this function and is freed after the spawn.
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (!uri) {
    std::string cause = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(cause);
  }
  auto started = spawn_xdg_open(uri);
  g_free(uri);
  return started;
}

}  // namespace

// The handler keeps a reference to `impl`, which must therefore outlive it.
InvokeHandler make_opener_plugin(App::Impl& impl) {
  return [&impl](Invocation inv) {
    const std::string cmd = plugin_operation(inv);
    const auto& args = args_of(inv);
    if (cmd == "open_url") {
      const auto url = text_arg(args, "url");
      const auto with = args.find("with");
      if (!url) return void(inv.responder.reject(fmt::format("{}: expected a url", inv.command)));
      if (with != args.end() && !with->is_null())
        return void(inv.responder.reject(fmt::format("{}: opening with a named program is not supported", inv.command)));
      if (!is_openable_url(*url))
        return void(inv.responder.reject(fmt::format("{}: not allowed to open {}", inv.command, *url)));
      if (impl.opener) impl.opener(*url);
      return void(inv.responder.resolve(fw::json::Value()));
    }
    if (cmd == "reveal_item_in_dir") {
      auto done = reveal(args);
      if (!done) return void(inv.responder.reject(fmt::format("{}: {}", inv.command, done.error())));
      return void(inv.responder.resolve(fw::json::Value()));
    }
    inv.responder.reject(fmt::format("Command {} not found", inv.command));
  };
}

}  // namespace webview
