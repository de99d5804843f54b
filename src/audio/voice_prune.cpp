// prune_voice_cleanup_outputs: removes the cleaned copies of one source that neither the interface
// keeps nor the project's newest save mentions. A read that fails keeps the files it would decide.
#include <set>

#include <fmt/format.h>

#include "audio/voice_commands.h"
#include "audio/voice_digest.h"
#include "audio/voice_read_file.h"

namespace fw::audio {

namespace fs = std::filesystem;

namespace {

// Resolves links, dots and relative spellings so that two names of one file compare equal.
// fs::canonical needs an existing file, so a path that is gone keeps the spelling it was given.
path canonicalize_or_keep(const path& p) {
  std::error_code ec;
  path canonical = fs::canonical(p, ec);
  return ec ? p : canonical;
}

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!(c == ' ' || (c >= 0x09 && c <= 0x0d))) return false;
  }
  return true;
}

// Looks only at what follows the last dot: "a.WAV" passes, "a.wav.bak" does not.
bool ends_with_wav_any_case(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "wav";
}

// For the stem "take", both "take-cleaned.wav" and "take-cleaned-x.WAV" match. The stem has to
// start the name, so "my-take-cleaned.wav" belongs to another source.
bool is_cleaned_name(const std::string& name, const std::string& stem) {
  if (name == stem + "-cleaned.wav") return true;
  return name.starts_with(stem + "-cleaned-") && ends_with_wav_any_case(name);
}

// Gives the top-level integer "timestamp", or 0 when the text does not parse, is no object, or
// holds no such integer. Such a save ranks below one with a positive time.
std::int64_t save_timestamp(const std::string& text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return 0;
  auto it = doc->find("timestamp");
  if (it == doc->end()) return 0;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // A value above INT64_MAX counts as 0, since the cast would otherwise turn it negative.
    return v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

enum class SaveCheck { Remove, Keep };

// Whether the newest save in "<G>/saves" mentions the file. A saves folder that cannot be listed or a
// save that cannot be read keeps the file.
SaveCheck newest_save_check(const path& saves, const path& file) {
  std::error_code ec;
  fs::directory_iterator it(saves, ec);
  if (ec) return SaveCheck::Keep;
  std::optional<std::string> newest;
  std::int64_t newest_time = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return SaveCheck::Keep;
    const path entry = it->path();
    auto ext = extension_text(entry);
    if (!ext || *ext != "json" || !stem_text(entry)) continue;
    // The time lies inside the text, so a save must be read before it can be ranked. One that
    // cannot be read might be the newest, and therefore decides for keeping.
    auto read = read_whole_file(entry, kProjectSaveReadBytes);
    if (!read || !is_valid_utf8(*read)) return SaveCheck::Keep;
    std::string text = std::move(*read);
    const std::int64_t time = save_timestamp(text);
    // The first save is taken whatever its time, even 0; later ones must be strictly newer, so on
    // a tie the one listed first stays.
    if (!newest || time > newest_time) {
      newest = std::move(text);
      newest_time = time;
    }
  }
  // A plain substring search over the raw text, for the bare file name or the shown path. It errs
  // towards keeping: a mention of "my-take-cleaned.wav" also holds "take-cleaned.wav".
  if (newest && (newest->find(file.filename().native()) != std::string::npos ||
                 newest->find(shown(file)) != std::string::npos)) {
    return SaveCheck::Keep;
  }
  return SaveCheck::Remove;
}

}  // namespace

// A file is removed only after passing each filter in turn: regular file, cleaned name of this
// source, not in the keep set, not mentioned by the newest save. The answer counts actual
// removals.
std::expected<json::OrderedValue, std::string> prune_voice_cleanup_outputs(const std::string& source_path,
                                                                           const std::vector<std::string>& keep_paths) {
  auto source = resolve_recording_audio_source(source_path);
  if (!source) return std::unexpected(source.error());
  std::set<path> keep;
  for (const std::string& entry : keep_paths) {
    if (!is_blank(entry)) keep.insert(canonicalize_or_keep(path(entry)));
  }
  // A bare file name has no parent, so the current directory is listed.
  const path folder = source->has_parent_path() ? source->parent_path() : path(".");
  std::string stem = "audio";
  if (auto s = stem_text(*source); s && is_valid_utf8(*s)) stem = *s;

  std::uint64_t files = 0, bytes = 0;
  json::OrderedValue answer = json::OrderedValue::object();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist has nothing to prune, which is a success with zero counts.
    if (ec == std::errc::no_such_file_or_directory) {
      answer["deleted_files"] = files;
      answer["deleted_bytes"] = bytes;
      return answer;
    }
    return std::unexpected(fmt::format("read voice cleanup dir {}: {}", shown(folder), ec.message()));
  }
  // For a source "/p/rec/a.wav" the folder is "/p/rec" and the project "/p", so the saves are
  // looked up in "/p/saves".
  const path project = folder.has_parent_path() ? folder.parent_path() : path();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const path file = folder / it->path().filename();
    std::error_code entry_ec;
    if (!fs::is_regular_file(fs::status(file, entry_ec))) continue;
    const std::string name = file.filename().native();
    if (!is_valid_utf8(name) || !is_cleaned_name(name, stem)) continue;
    if (!keep.empty() && keep.contains(canonicalize_or_keep(file))) continue;
    if (!project.empty() && fs::exists(project, entry_ec) && fs::is_directory(project / "saves", entry_ec)) {
      if (newest_save_check(project / "saves", file) == SaveCheck::Keep) continue;
    }
    // The size must be taken before the removal. If that fails, the file is still removed but adds
    // 0 bytes.
    const std::uint64_t size = fs::file_size(file, entry_ec);
    const std::uint64_t counted = entry_ec ? 0 : size;
    entry_ec.clear();
    // fs::remove returns false for a file that has already gone, so it is not counted.
    if (fs::remove(file, entry_ec) && !entry_ec) {
      ++files;
      bytes += counted;
    }
  }
  answer["deleted_files"] = files;
  answer["deleted_bytes"] = bytes;
  return answer;
}

}  // namespace fw::audio
