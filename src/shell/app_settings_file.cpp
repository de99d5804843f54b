/*
 * Keeps a few settings in one JSON object on disk. Both writers check their input and pass an edit
 * to rewrite_settings, which loads the current object, applies the edit and swaps the new file in
 * by rename. The readers load the file again on each call and fall back to a default for a missing
 * or ill-typed value, so a damaged file never shows up as an error there.
 */
#include "shell/app_settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "common/json.h"
#include "common/paths.h"

namespace fw::shell {
namespace {

constexpr std::string_view kKey = "useWebGpuRenderer";
constexpr std::string_view kExportFoldersKey = "exportFolders";

// A missing file, one that doesn't parse and one whose top level is not an object all give
// nullopt, so callers handle them alike.
std::optional<json::Value> read_object(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_settings_path() {
  const auto data = paths::data_dir();
  if (!data) return std::unexpected("failed to resolve app data directory: no home folder");
  return *data / "app.framewell" / "app-settings.json";
}

namespace {

// Changes the settings object read from `path` with `edit` and writes it back.
std::expected<void, std::string> rewrite_settings(const std::filesystem::path& path, const std::function<void(json::Value&)>& edit) {
  const auto folder = path.parent_path();
  // A bare file name such as "settings.json" has an empty parent and is refused here.
  if (folder.empty()) return std::unexpected("app settings path has no parent directory");
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("failed to create app settings directory: " + ec.message());

  json::Value settings = read_object(path).value_or(json::Value::object());
  edit(settings);
  const std::string bytes = json::write(settings, json::Style::Pretty);

  auto temporary = path;
  // Replaces ".json" with ".json.tmp-<pid>", so for pid 123 the name is
  // "app-settings.json.tmp-123". It lies in the same folder as the target, which keeps the rename
  // within one directory, and the pid keeps processes from sharing a temporary.
  temporary.replace_extension(fmt::format("json.tmp-{}", ::getpid()));
  {
    // The stream lives in its own block so that it is closed before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("failed to write app settings: {}", std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffered bytes out now, so a write failure such as a full disk is seen by the
    // next check; the destructor could not report it.
    out.flush();
    if (!out) return std::unexpected(fmt::format("failed to write app settings: {}", std::strerror(errno)));
  }
  // rename() replaces an existing file in one step. If it fails, the old file stays as it was and
  // the temporary is left behind.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return std::unexpected(fmt::format("failed to commit app settings: {}", std::strerror(errno)));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_webgpu_renderer_preference(const std::filesystem::path& path, bool enabled) {
  return rewrite_settings(path, [enabled](json::Value& settings) { settings[std::string(kKey)] = enabled; });
}

std::expected<void, std::string> write_export_folder(const std::filesystem::path& path, std::string_view kind, const std::string& folder) {
  // Also refuses the empty kind that export_kind_of_dialog returns for other titles.
  if (kind != "video" && kind != "image") return std::unexpected(fmt::format("unknown export kind {}", kind));
  // The empty check must come first, since front() needs at least one character.
  if (folder.empty() || folder.front() != '/') return std::unexpected(std::string("an export folder is an absolute path"));
  return rewrite_settings(path, [&](json::Value& settings) {
    json::Value& folders = settings[std::string(kExportFoldersKey)];
    // An existing object is kept, so setting "video" leaves a stored "image" folder alone; a value
    // of another type is replaced.
    if (!folders.is_object()) folders = json::Value::object();
    folders[std::string(kind)] = folder;
  });
}

std::string_view export_kind_of_dialog(std::string_view title) {
  if (title == "Save Video") return "video";
  if (title == "Save Image" || title == "Export Frame") return "image";
  return {};
}

json::Value read_export_folders(const std::filesystem::path& path) {
  json::Value folders = json::Value::object();
  const auto settings = read_object(path);
  if (!settings) return folders;
  const auto found = settings->find(std::string(kExportFoldersKey));
  if (found == settings->end() || !found->is_object()) return folders;
  // Each kind is checked on its own: {"video": "cuts", "image": "/pics"} gives just the image
  // folder. Kinds outside this list are left out of the result.
  for (const char* kind : {"video", "image"}) {
    const auto it = found->find(kind);
    if (it != found->end() && it->is_string() && it->get<std::string>().starts_with('/')) folders[kind] = *it;
  }
  return folders;
}

bool read_webgpu_renderer_preference(const std::filesystem::path& path) {
  const auto settings = read_object(path);
  if (!settings) return true;
  const auto found = settings->find(std::string(kKey));
  // A value of the wrong type, such as the text "no", counts as not set.
  if (found == settings->end() || !found->is_boolean()) return true;
  return found->get<bool>();
}

void register_app_settings_commands(Router& router) {
  (void)router.register_handler("set_app_webgpu_renderer_preference", [](Call& call) -> Answer {
    // Resolved on each call, so a failure becomes the answer to that one command.
    auto path = app_settings_path();
    if (!path) return std::unexpected(path.error());
    if (auto written = write_webgpu_renderer_preference(*path, call.args.get<bool>("enabled")); !written) {
      return std::unexpected(written.error());
    }
    return answer_null();
  });
}

}  // namespace fw::shell
