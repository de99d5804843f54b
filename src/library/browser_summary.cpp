/*
 * Finds the preview media of a bundle from its saves and keeps the answer in a small cache file.
 * The saves are listed and ordered, the newest one's path and fingerprint form a key, and a cache
 * entry under that key is returned at once; otherwise the saves are tried from newest to oldest
 * until one parses, and the result is written back. The cache file is the only thing that carries
 * over between calls. The same fingerprint also goes into poster names, so a changed video gets a
 * new poster.
 */
#include "library/browser_summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "common/read_limits.h"
#include "common/utf8.h"
#include "common/siphash.h"
#include "library/bundle_values.h"
#include "library/cache_files.h"
#include "library/capture_poster.h"
#include "library/project_saves.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// Must list the same names that summary_cache_text writes and read_summary_cache reads; a field
// missing here could be given twice unnoticed.
constexpr std::array<std::string_view, 6> kMediaKeys = {"source", "start", "end", "speed", "duration", "edited"};

// Finds a key given twice among the media object's known keys (the JSON reader keeps the last).
class DuplicateFieldProbe final : public nlohmann::json_sax<json::Value> {
 public:
  bool duplicate = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    // Depth 1 is the outer array and depth 2 the media object, so a repeated key further down, as
    // in "x":{"a":1,"a":2}, does not count. The depth and name tests come first, so insert runs
    // for known fields only.
    if (depth_ == 2 && std::find(kMediaKeys.begin(), kMediaKeys.end(), key) != kMediaKeys.end() &&
        !seen_.insert(key).second) {
      duplicate = true;
    }
    return true;
  }
  // Returning false makes sax_parse fail, which the reader treats as a cache miss.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    // Starts afresh for each container at depth 2, so the same key in two sibling objects is no
    // duplicate.
    if (++depth_ == 2) seen_.clear();
    // Returning false at depth 513 ends the parse, so deeper text is refused before a value is
    // built from it.
    return depth_ <= 512;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  std::set<std::string> seen_;
};

struct SaveFile {
  fs::path path;
  std::uint64_t number = 0;
};

// The "*.json" files of "<bundle>/saves", oldest save number first (stable: listing order for equal numbers).
std::vector<SaveFile> ordered_saves(const std::string& bundle) {
  std::vector<SaveFile> saves;
  std::error_code ec;
  fs::directory_iterator it(fs::path(bundle) / "saves", ec);
  // A missing "saves" folder sets `ec` and gives an empty list; an error midway ends the walk and
  // keeps what was found.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A name without a number gets 0 and so sorts among the oldest.
    if (is_save_file_name(name)) saves.push_back({fs::path(bundle) / "saves" / name, save_number(name).value_or(0)});
  }
  std::stable_sort(saves.begin(), saves.end(), [](const SaveFile& a, const SaveFile& b) { return a.number < b.number; });
  return saves;
}

}  // namespace

std::string file_fingerprint(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return "";
  if (st.st_mtim.tv_sec < 0) return fmt::format("{}:-", st.st_size);
  return fmt::format("{}:{}.{:09}", st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string summary_cache_text(const std::string& key, const BrowserMedia& media) {
  // The ordered object writes its fields in the order they are assigned here, so equal media give
  // identical text.
  json::OrderedValue fields = json::OrderedValue::object();
  fields["source"] = media.source.string();
  fields["start"] = media.start;
  fields["end"] = media.end;
  fields["speed"] = media.speed;
  fields["duration"] = media.duration;
  fields["edited"] = media.edited;
  json::OrderedValue pair = json::OrderedValue::array();
  pair.push_back(key);
  pair.push_back(std::move(fields));
  return json::write(pair);
}

std::optional<std::pair<std::string, BrowserMedia>> read_summary_cache(std::string_view text) {
  DuplicateFieldProbe probe;
  // This pass comes first because json::parse would silently keep the last of two equal keys. It
  // also refuses text after the array.
  if (!nlohmann::json::sax_parse(text, &probe) || probe.duplicate) return std::nullopt;
  auto value = json::parse(text);
  if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
  const json::Value& key = (*value)[0];
  const json::Value& fields = (*value)[1];
  if (!key.is_string() || !fields.is_object()) return std::nullopt;
  const auto source = text_at(fields, "source");
  const auto start = number_at(fields, "start"), end = number_at(fields, "end");
  const auto speed = number_at(fields, "speed"), duration = number_at(fields, "duration");
  const auto edited = bool_at(fields, "edited");
  if (!source || !start || !end || !speed || !duration || !edited) return std::nullopt;
  // Positional: the order must match the fields of BrowserMedia. Four neighbours are doubles, so a
  // swap would still compile.
  return std::pair{key.get<std::string>(), BrowserMedia{*source, *start, *end, *speed, *duration, *edited}};
}

BrowserMedia browser_media_for_bundle(const std::string& bundle, const json::Value& metadata) {
  const BrowserMedia fallback = default_browser_media(bundle, metadata);
  const std::vector<SaveFile> saves = ordered_saves(bundle);
  // Returns before anything is created, so a bundle without saves gets no ".cache" folder.
  if (saves.empty()) return fallback;
  const fs::path& newest = saves.back().path;
  // Taken before any save is read: if the file changes meanwhile, the stored key is already out of
  // date and the next call derives again. It names the newest save even if that one is broken:
  // with a good 250.json and a broken 300.json, the media of 250 is stored under 300.
  const std::string key = fmt::format("v1:{}:{}:{}", bundle, newest.string(), file_fingerprint(newest));
  const fs::path cache = fs::path(bundle) / ".cache" / "browser-summary.json";
  if (auto text = read_utf8_file(cache, kOwnFileReadBytes)) {
    if (auto stored = read_summary_cache(*text); stored && stored->first == key) return stored->second;
  }
  std::optional<json::Value> document;
  for (auto save = saves.rbegin(); save != saves.rend() && !document; ++save) {
    if (auto parsed = read_save_document(save->path)) document = std::move(*parsed);
  }
  // Not cached, so the next call tries the saves again.
  if (!document) return fallback;
  const BrowserMedia media = media_from_save(bundle, *document, fallback);

  std::error_code ec;
  fs::create_directories(cache.parent_path(), ec);
  // JSON strings hold Unicode text, so a source path with other bytes is returned but not stored.
  // A failed write is ignored, as it only costs another derivation.
  if (utf8::is_valid(media.source.string())) (void)replace_file(cache, summary_cache_text(key, media));
  return media;
}

fs::path browser_poster_path(const std::string& bundle, const BrowserMedia& media) {
  // Valid UTF-8 never contains the byte 0xFF, so as a separator it keeps components "a", "bc"
  // apart from "ab", "c".
  std::string message = "browser-poster-v1\xFF";
  for (const fs::path& part : media.source) {
    if (part.empty() || part == ".") continue;
    message += part.string();
    message += '\xFF';
  }
  message += file_fingerprint(media.source);
  message += '\xFF';
  const std::uint64_t start_bits = std::bit_cast<std::uint64_t>(media.start);
  // The exact bits of the start, low byte first whatever the machine's byte order. End and speed
  // are left out, so changing them keeps the poster's name.
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(start_bits >> (8 * i)));
  return fs::path(bundle) / ".cache" / "browser-posters" / (hex16(siphash13_64(0, 0, message)) + ".jpg");
}

}  // namespace fw::library
