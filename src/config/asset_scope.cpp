#include "config/asset_scope.h"

#include <system_error>

#include "common/paths.h"
#include "config/app_identity.h"

namespace fw::config {
namespace {

namespace fs = std::filesystem;

// Lexically normal, without a trailing separator ("/a/b/" and "/a/./b" become "/a/b").
fs::path normal(const fs::path& folder) {
  fs::path out = folder.lexically_normal();
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

// The breadth check needs the normalised path: "home/Videos/.." counts as home only once it is
// collapsed. Links are not followed yet, so resolve_asset_scope repeats the check later.
std::optional<fs::path> usable_folder(const std::optional<fs::path>& folder, const GuardedFolders& guarded) {
  if (!folder || folder->empty() || !folder->is_absolute()) return std::nullopt;
  fs::path candidate = normal(*folder);
  if (too_broad_to_grant(candidate, guarded)) return std::nullopt;
  return candidate;
}

// Null means an unknown variable; a pointer to an empty optional means a known one whose folder is
// not configured.
const std::optional<fs::path>* folder_of(std::string_view variable, const ScopeFolders& folders) {
  if (variable == "$VIDEO") return &folders.video;
  if (variable == "$PICTURE") return &folders.picture;
  if (variable == "$DOWNLOAD") return &folders.download;
  if (variable == "$APPDATA") return &folders.app_data;
  if (variable == "$APPCACHE") return &folders.app_cache;
  return nullptr;
}

}  // namespace

ScopeFolders scope_folders_from_environment() {
  ScopeFolders folders;
  folders.video = fw::paths::videos_dir();
  folders.picture = fw::paths::pictures_dir();
  folders.download = fw::paths::downloads_dir();
  if (auto data = fw::paths::data_dir()) folders.app_data = *data / std::string(kIdentifier);
  if (auto cache = fw::paths::cache_dir()) folders.app_cache = *cache / std::string(kIdentifier);
  folders.guarded = guarded_folders_from_environment();
  return folders;
}

std::string escape_glob(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> resolve_asset_scope(std::span<const std::string> templates, const ScopeFolders& folders) {
  std::vector<std::string> globs;
  for (const std::string& text : templates) {
    const std::string_view view(text);
    const auto slash = view.find('/');
    const auto* folder = folder_of(view.substr(0, slash), folders);
    if (folder == nullptr) continue;
    auto base = usable_folder(*folder, folders.guarded);
    if (!base) continue;

    // The tail's literal components ("/local-uploads") join the folder before it is resolved; the
    // rest from the first component with a wildcard ("/**") stays a pattern.
    const std::string_view tail = slash == std::string_view::npos ? std::string_view{} : view.substr(slash);
    const auto wildcard = tail.find_first_of("*?[");
    const auto cut = wildcard == std::string_view::npos ? tail.size() : tail.rfind('/', wildcard);
    fs::path literal = *base;
    // relative_path() drops the leading "/"; appending that root as a component would replace the
    // base folder.
    for (const auto& part : fs::path(std::string(tail.substr(0, cut))).relative_path()) literal /= part;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(literal, error);
    if (error || resolved.empty()) resolved = literal;
    resolved = normal(resolved);
    // A link can lead from a narrow folder to a guarded one, which shows only after resolving.
    if (too_broad_to_grant(resolved, folders.guarded)) continue;

    globs.push_back(escape_glob(resolved.string()) + std::string(tail.substr(cut)));
  }
  return globs;
}

}  // namespace fw::config
