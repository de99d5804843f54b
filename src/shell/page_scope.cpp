/*
 * Decides whether a path named by a page lies within the files and folders granted so far. Chosen
 * and agent-named paths are resolved once, when granted, and stored in that form; a check resolves
 * the asked path with the same function, so the two can be compared by component. Fixed roots are
 * stored as callbacks and resolved at each check. At a command's entry, a table tells which
 * arguments hold paths and how to read them, and the first path outside the scope refuses the
 * call. One mutex guards the grants, while file-system work runs without it.
 */
#include "shell/page_scope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include <fmt/format.h>

#include "shell/router.h"

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// Counts all links met while one path is resolved, not those of a single component.
constexpr int kMaxLinks = 40;

// The target of the link at `link`, or none when it cannot be read.
std::optional<fs::path> read_link(const fs::path& link) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target silently and adds no terminator, so a result that fills the
    // buffer may be incomplete. A target of 256 bytes is therefore read again with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The extension rule of bundle recognition: the text after the last "." of the last component,
// that dot not being the component's first character.
bool names_bundle(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const auto slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // "Take.framewell" has its last dot at position 4 and counts; ".framewell" has it at 0 and does
  // not.
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "framewell";
}

// The result is a view into the argument and must not outlive it.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// How a command's argument names a path.
enum class Take {
  Plain,       // the text as it is
  FileUrl,     // every "file://" removed first (read_video_file)
  Trimmed,     // blanks trimmed; a blank text names nothing (delete_upload_media_from_disk)
  BundleOnly,  // trimmed, and only when it names a bundle; otherwise the command ignores it
  HasParent,   // as it is, unless it has no parent folder (the command refuses that itself)
  Absolute,    // only an absolute path (the command refuses the others itself)
  TrimmedAbsolute,  // blanks trimmed, then only an absolute path (the command refuses the others)
};

// A key with a dot, such as "options.outputPath", names a member inside a record argument.
struct PathArgument {
  std::string_view key;
  Take take = Take::Plain;
};

struct ScopedCommand {
  std::string_view command;
  std::vector<PathArgument> paths;
};

// A command without a row passes check_call_paths unexamined, so a new command that takes a path
// needs its row here. The take must match how the command itself reads the text, or the path
// judged is not the path used.
const std::vector<ScopedCommand>& scoped_commands() {
  static const std::vector<ScopedCommand> table = {
      {"allow_asset_access_for_path", {{"path", Take::HasParent}}},
      {"copy_image_file_to_clipboard", {{"path"}}},
      {"extract_wav_peaks", {{"filePath"}}},
      {"decode_audio_for_render", {{"sourcePath", Take::Absolute}}},
      {"enhance_voice_with_deepfilter", {{"inputPath"}}},
      {"preview_voice_cleanup_with_deepfilter", {{"inputPath"}}},
      {"prune_voice_cleanup_outputs", {{"sourcePath"}}},
      {"test_audio_trim", {{"recordingDir"}}},
      {"load_cursor_data", {{"path"}}},
      {"load_key_data", {{"path"}}},
      {"load_framewell_project", {{"path"}}},
      {"read_video_file", {{"filePath", Take::FileUrl}}},
      {"copy_file", {{"sourcePath"}, {"destPath"}}},
      {"copy_timeline_import_assets", {{"bundlePath"}, {"sourcePaths"}}},
      {"save_project_state", {{"path"}}},
      {"list_project_saves", {{"path"}}},
      {"load_project_save", {{"path"}}},
      {"delete_project_save", {{"path"}}},
      {"save_inline_audio_to_project", {{"recordingDir"}}},
      {"save_upload_media_to_disk", {{"bundlePath", Take::BundleOnly}}},
      {"delete_upload_media_from_disk", {{"filePath", Take::Trimmed}, {"bundlePath", Take::BundleOnly}}},
      {"cache_get", {{"bundle"}}},
      {"cache_put", {{"bundle"}}},
      {"cache_invalidate", {{"bundle"}}},
      {"cache_clear_all", {{"bundle"}}},
      {"cache_prune", {{"bundle"}}},
      {"cache_stats", {{"bundle"}}},
      {"thumbnail_sprite_cache_get", {{"bundle"}}},
      {"thumbnail_sprite_cache_put", {{"bundle"}}},
      {"capture_editor_screenshot", {{"outputPath"}}},
      {"start_editor_window_recording", {{"options.outputPath", Take::TrimmedAbsolute}}},
      {"start_media_mask_tracking", {{"request.mediaPath", Take::Trimmed}}},
  };
  return table;
}

// The path a text names under `take`; none when it names nothing the scope has to judge.
std::optional<fs::path> named_path(std::string text, Take take) {
  switch (take) {
    case Take::Plain:
      return fs::path(std::move(text));
    case Take::FileUrl:
      for (auto at = text.find("file://"); at != std::string::npos; at = text.find("file://", at)) text.erase(at, 7);
      return fs::path(std::move(text));
    case Take::Trimmed: {
      // The view points into the local text, which is why the returned path is built from a copy.
      const std::string_view trimmed = trim_blanks(text);
      if (trimmed.empty()) return std::nullopt;
      return fs::path(std::string(trimmed));
    }
    case Take::BundleOnly: {
      const std::string_view trimmed = trim_blanks(text);
      if (trimmed.empty() || !names_bundle(trimmed)) return std::nullopt;
      return fs::path(std::string(trimmed));
    }
    case Take::Absolute:
      if (text.empty() || text.front() != '/') return std::nullopt;
      return fs::path(std::move(text));
    case Take::TrimmedAbsolute: {
      const std::string_view trimmed = trim_blanks(text);
      if (trimmed.empty() || trimmed.front() != '/') return std::nullopt;
      return fs::path(std::string(trimmed));
    }
    case Take::HasParent: {
      const fs::path p(std::move(text));
      // An empty text and "/" have no parent folder; a bare relative name still goes on to be
      // judged.
      if (p.empty() || p == p.root_path()) return std::nullopt;
      return p;
    }
  }
  return std::nullopt;
}

// The path texts of a record argument ("record.key" in the table): the key's text when the record
// came as an object; every absolute text of it when it came in its array form, whose positions the
// table does not know.
std::vector<std::string> record_path_texts(const Body& body, std::string_view record, std::string_view key) {
  std::vector<std::string> texts;
  const auto* arguments = std::get_if<json::Value>(&body);
  // A raw byte body has no named arguments, so it yields no texts.
  if (arguments == nullptr || !arguments->is_object()) return texts;
  const auto found = arguments->find(std::string(record));
  if (found == arguments->end()) return texts;
  if (found->is_object()) {
    if (const auto value = found->find(std::string(key)); value != found->end() && value->is_string())
      texts.push_back(value->get<std::string>());
  } else if (found->is_array()) {
    for (const auto& item : *found) {
      // Only the test trims; the text is handed on as it came, and named_path trims it under the
      // take of either record row.
      if (item.is_string() && trim_blanks(item.get_ref<const std::string&>()).starts_with('/'))
        texts.push_back(item.get<std::string>());
    }
  }
  return texts;
}

}  // namespace

std::optional<fs::path> resolve_scope_path(const fs::path& path) {
  std::error_code ec;
  // The error code is set only when a relative path needs the working folder and that cannot be
  // found.
  fs::path start = path.is_absolute() ? path : fs::current_path(ec) / path;
  if (ec) return std::nullopt;

  std::deque<fs::path> pending;
  // The queue holds the components still to be walked; a link puts its target's components back at
  // the front.
  for (const auto& part : start.relative_path()) pending.push_back(part);
  fs::path current = start.root_path();
  std::vector<fs::path> missing;  // components past the existing part, folded lexically
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    // Behind a missing component there is nothing on disk to ask, so names are only collected and
    // ".." drops the last one. Once the list is empty again the walk returns to the disk: in
    // "library/missing/../../outside", the first ".." removes "missing" and the second leaves
    // "library".
    if (!missing.empty()) {
      if (part == "..") missing.pop_back();
      else missing.push_back(part);
      continue;
    }
    // The current folder is already free of links, so its lexical parent is the real one. At the
    // root, the parent is the root itself.
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    const fs::path next = current / part;
    struct stat info {};
    // lstat looks at the link itself, so a link whose target does not exist is still followed to
    // the place it names instead of counting as a missing component.
    if (::lstat(next.c_str(), &info) != 0) {
      missing.push_back(part);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      current = next;
      continue;
    }
    // The fortieth link is still followed and the next one ends the walk, which stops two links
    // that point at each other.
    if (++links > kMaxLinks) return std::nullopt;
    auto target = read_link(next);
    if (!target) return std::nullopt;
    // The link's target takes its place; an absolute target starts again at the root.
    const fs::path relative = target->relative_path();
    std::vector<fs::path> parts(relative.begin(), relative.end());
    // Pushing in reverse leaves the first component in front. A relative target such as
    // "../outside/secret.txt" is walked from the folder that holds the link, because the current
    // folder has not moved.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(*it);
    if (target->is_absolute()) current = target->root_path();
  }
  for (const auto& part : missing) current /= part;
  return current;
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator
    // Whole components are compared, so "library2" does not lie within "library". A path that ends
    // before the root does is a folder above it and fails too.
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

std::string outside_scope_text(std::string_view command) {
  return fmt::format("{}: path is outside the allowed scope", command);
}

// The callback is only stored here. It runs later, on whichever thread calls contains and without
// the mutex, so it must bear calls from several threads, and what it captures must live as long as
// the scope.
void PageScope::add_roots(Folders folders) {
  std::lock_guard lock(mutex_);
  roots_.push_back(std::move(folders));
}

void PageScope::grant_choice(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return;
  auto resolved = resolve_scope_path(path);
  // Granting the root folder would open the whole file system, so that choice is dropped.
  if (!resolved || *resolved == resolved->root_path()) return;
  std::error_code ec;
  // A name that does not exist yet is no folder, so a save dialog's new file goes to the files,
  // which match only exactly.
  const bool folder = fs::is_directory(*resolved, ec);
  std::lock_guard lock(mutex_);
  (folder ? chosen_folders_ : chosen_files_).insert(*resolved);
}

void PageScope::grant_dialog_answer(const json::Value& answer) {
  if (answer.is_string()) return grant_choice(answer.get<std::string>());
  // A null answer ends here and grants nothing.
  if (!answer.is_array()) return;
  for (const auto& item : answer)
    if (item.is_string()) grant_choice(item.get<std::string>());
}

void PageScope::grant_for_window(std::string_view label, const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return;
  auto resolved = resolve_scope_path(path);
  if (!resolved) return;
  std::error_code ec;
  // "agent/out/export.mp4" grants "agent/out", whether or not the file exists yet.
  if (!fs::is_directory(*resolved, ec)) resolved = resolved->parent_path();
  // Tested after the step to the parent, because "/x.mp4" only becomes the root folder through it.
  if (*resolved == resolved->root_path()) return;
  std::lock_guard lock(mutex_);
  auto& folders = agent_folders_[std::string(label)];
  // An agent may name the same folder again and again; skipping duplicates keeps the list short.
  for (const auto& f : folders)
    if (f == *resolved) return;
  folders.push_back(*resolved);
}

void PageScope::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // The map's transparent comparison finds the label without building a string. An unknown label
  // changes nothing.
  if (auto it = agent_folders_.find(label); it != agent_folders_.end()) agent_folders_.erase(it);
}

bool PageScope::contains(const fs::path& path, std::string_view label) const {
  // A path that cannot be resolved is outside, whatever has been granted.
  const auto resolved = resolve_scope_path(path);
  if (!resolved) return false;
  std::vector<Folders> roots;
  {
    std::lock_guard lock(mutex_);
    if (chosen_files_.contains(*resolved)) return true;
    for (const auto& folder : chosen_folders_)
      if (lies_within(*resolved, folder)) return true;
    if (auto it = agent_folders_.find(label); it != agent_folders_.end()) {
      for (const auto& folder : it->second)
        if (lies_within(*resolved, folder)) return true;
    }
    // The callbacks are copied under the lock and called after it is released, so slow disk work
    // blocks no other caller and a callback may use the scope itself without a deadlock.
    roots = roots_;
  }
  for (const auto& folders : roots) {
    for (const auto& folder : folders()) {
      if (folder.empty() || !folder.is_absolute()) continue;
      const auto root = resolve_scope_path(folder);
      // Callbacks may answer folders reached through links, so each is resolved before the
      // comparison. One that resolves to the root folder is skipped, as it would admit every path.
      if (root && *root != root->root_path() && lies_within(*resolved, *root)) return true;
    }
  }
  return false;
}

PageScope& page_scope() {
  // The language makes this first initialization safe when several threads arrive together.
  static PageScope scope;
  return scope;
}

std::expected<void, std::string> check_call_paths(const Call& call, const PageScope& scope) {
  const auto& table = scoped_commands();
  const auto entry = std::find_if(table.begin(), table.end(), [&](const ScopedCommand& c) { return c.command == call.name(); });
  if (entry == table.end()) return {};
  const auto refuse = [&] { return std::unexpected(outside_scope_text(call.name())); };
  for (const PathArgument& argument : entry->paths) {
    std::vector<std::string> texts;
    // A dotted key is looked up in the body's record, "sourcePaths" of the import command is read
    // as a list, and any other key as one optional text. No text means nothing to judge.
    if (const auto dot = argument.key.find('.'); dot != std::string_view::npos) {
      texts = record_path_texts(call.body, argument.key.substr(0, dot), argument.key.substr(dot + 1));
    } else if (call.name() == "copy_timeline_import_assets" && argument.key == "sourcePaths") {
      texts = call.args.get<std::vector<std::string>>(argument.key);
    } else if (auto text = call.args.get_optional<std::string>(argument.key)) {
      texts.push_back(std::move(*text));
    }
    for (auto& text : texts) {
      // System calls end a path at the first zero byte, so the file opened could differ from the
      // text judged here.
      if (text.find('\0') != std::string::npos) return refuse();
      auto path = named_path(std::move(text), argument.take);
      // When named_path gives none, the argument is passed over and the loop goes on to the next
      // text.
      if (path && !scope.contains(*path, call.window_label)) return refuse();
    }
  }
  return {};
}

std::vector<fs::path> agent_named_paths(const json::Value& args) {
  std::vector<fs::path> paths;
  constexpr std::size_t kMaxPaths = 256, kMaxDepth = 8, kMaxLength = 4096;
  // A std::function, because the lambda has to call itself by name.
  const std::function<void(const json::Value&, std::size_t)> walk = [&](const json::Value& value, std::size_t depth) {
    // The arguments themselves are depth 0, so values nested up to eight levels down are visited.
    // The count is tested before each addition, which keeps it at 256 or less.
    if (paths.size() >= kMaxPaths || depth > kMaxDepth) return;
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      // The length test leaves out "/" alone as well as texts over 4096 bytes.
      if (text.size() > 1 && text.size() <= kMaxLength && text.front() == '/' && text.find('\0') == std::string::npos)
        paths.emplace_back(text);
    } else if (value.is_object() || value.is_array()) {
      for (const auto& item : value) walk(item, depth + 1);
    }
  };
  walk(args, 0);
  return paths;
}

}  // namespace fw::shell
