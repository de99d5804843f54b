// The asset-protocol scope: the globs of local files that pages may load, growable at run time.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

// fnmatch-style glob over a whole path: "*" any run without "/", "**" any run including "/"
// ("a/**/b" also matches "a/b"), "?" one character other than "/", "[abc]", "[a-z]", "[!x]".
// Every other character stands for itself. Pure.
bool glob_matches(std::string_view pattern, std::string_view path);

// Replaces a leading "$NAME" of `glob` by `variables[NAME]`. Nothing when the variable is unknown,
// empty or not an absolute path, so an unconfigured folder drops its glob (never "/**"); nothing
// also when the result is not absolute. A glob without "$" is returned as it is when absolute.
std::optional<std::string> resolve_scope_glob(std::string_view glob,
                                              const std::map<std::string, std::string>& variables);

// Lexical normal form of an absolute path: repeated "/", "." and ".." folded ("/a/./b/../c" ->
// "/a/c"); ".." at the root stays at the root. Pure.
std::string normalize_path(std::string_view path);

// The live scope. Thread-safe: any thread may allow or ask. Paths asked must be canonical
// (realpath); each glob is kept as given and, when its fixed folder prefix resolves through a
// symbolic link, also with that prefix resolved.
class AssetScope {
 public:
  AssetScope() = default;
  explicit AssetScope(std::vector<std::string> globs);

  // Adds an absolute glob; a relative or empty one is ignored (answers false).
  bool allow(std::string glob);
  bool contains(std::string_view path) const;
  std::vector<std::string> globs() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> globs_;  // guarded by mutex_
};

}  // namespace webview
