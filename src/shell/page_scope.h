// The one scope of files and folders that pages may name in file commands and asset grants: the
// application's fixed roots (library folders, its own data, cache and state folders), the bundles of
// open editors, what the user chose in a file dialog or dropped on a window, and the folders an agent
// named through the bridge for the editor it drives. Every path is resolved before it is compared:
// the real path of its existing part (symbolic links followed, dangling ones too), the rest folded
// lexically, so ".." never climbs out of what it names.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace fw::shell {

struct Call;

// `path` as the file system would reach it: absolute (a relative path against the working folder),
// each existing component resolved through its links, the missing rest appended with "." and ".."
// folded. None when a chain of links does not end (more than 40 links). Blocking; any thread.
std::optional<std::filesystem::path> resolve_scope_path(const std::filesystem::path& path);

// True when `path` equals `root` or lies below it, compared component by component (both resolved).
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root);

// "<command>: path is outside the allowed scope".
std::string outside_scope_text(std::string_view command);

class PageScope {
 public:
  // Folders that stand in the scope with everything below them, asked afresh at every check (the
  // library folders follow the environment, the open editors change).
  using Folders = std::function<std::vector<std::filesystem::path>()>;

  void add_roots(Folders folders);
  // A file or folder the user chose or dropped: a folder with everything below it, a file (or a
  // path a save dialog named) by itself.
  void grant_choice(const std::filesystem::path& path);
  // Every path of a dialog's answer (a text, a list of texts, or null).
  void grant_dialog_answer(const json::Value& answer);
  // A folder an agent named for the window `label`: that folder with everything below it (a file's
  // path grants the folder that holds it).
  void grant_for_window(std::string_view label, const std::filesystem::path& path);
  void forget_window(std::string_view label);

  // Whether a page of `label` may name `path`. Blocking file-system calls; any thread.
  bool contains(const std::filesystem::path& path, std::string_view label) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Folders> roots_;                                           // guarded by mutex_
  std::set<std::filesystem::path> chosen_folders_, chosen_files_;        // resolved; guarded by mutex_
  std::map<std::string, std::vector<std::filesystem::path>, std::less<>> agent_folders_;  // guarded by mutex_
};

// The application's scope, created on first use.
PageScope& page_scope();

// The check at the entry of every page file command: each path argument of a command that names
// files must lie in `scope`, else "<command>: path is outside the allowed scope". Commands without
// path arguments pass.
std::expected<void, std::string> check_call_paths(const Call& call, const PageScope& scope);

// The absolute paths an agent's editor request names anywhere in its arguments (an object's
// "source", an "outputPath", …), at most 256 of them.
std::vector<std::filesystem::path> agent_named_paths(const json::Value& args);

}  // namespace fw::shell
