/*
 * Writes new saves of a project and reads the existing ones back. `write_project_save` parses the
 * state, wraps it with its label, kind and timestamp, puts it on disk under a free name, and only
 * then updates the cache and thins older saves. The name helpers undo the naming: they get a
 * save's number from its file name without opening it. `each_readable_save` goes through a folder
 * with the same name test and hands over each document that parses.
 */
#include "library/project_saves.h"

#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/file_read.h"
#include "common/read_limits.h"
#include "common/time.h"
#include "library/bundle_values.h"
#include "library/latest_save_cache.h"
#include "library/save_retention.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// For timestamp 1700 the names are "1700.json", "1700-1.json", "1700-2.json". `stem_digits` cuts
// at the "-", so all of them give the number 1700.
std::string save_file_name(std::int64_t timestamp, std::uint64_t counter) {
  return counter == 0 ? fmt::format("{}.json", timestamp) : fmt::format("{}-{}.json", timestamp, counter);
}

}  // namespace

std::uint64_t file_size_or_zero(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::expected<void, std::string> each_readable_save(const fs::path& folder, const SaveVisitor& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // `increment` reports a failure through `ec` instead of throwing. The loop then stops, and the
  // check after it turns the failure into the error answer.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_save_file_name(it->path().filename().string())) continue;
    auto document = read_save_document(it->path());
    // A visitor that ends the walk early is a success, not an error.
    if (document && !visit(it->path(), *document)) return {};
  }
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return {};
}

std::int64_t wall_clock_unix_ms() { return static_cast<std::int64_t>(time::now_unix_ms()); }

json::OrderedValue entry_json(const ProjectSaveEntry& entry) {
  json::OrderedValue o = json::OrderedValue::object();
  o["timestamp"] = entry.timestamp;
  o["manual"] = entry.manual;
  o["sizeBytes"] = entry.size_bytes;
  o["label"] = entry.label ? json::OrderedValue(*entry.label) : json::OrderedValue(nullptr);
  return o;
}

fs::path saves_dir(const fs::path& project) { return project / "saves"; }

std::string save_cache_key(const std::string& project) {
  std::error_code ec;
  fs::path canonical = fs::canonical(project, ec);
  return ec ? project : canonical.string();
}

// A name without an extension compares unequal to "json", so it is no save file.
bool is_save_file_name(std::string_view name) { return name_extension(name) == std::string_view("json"); }

namespace {

// The digits of `name`'s save number: its stem cut at the first "-", one optional "+" dropped; none
// unless only digits remain.
std::optional<std::string_view> stem_digits(std::string_view name) {
  std::string_view stem = name;
  if (auto ext = name_extension(name)) stem = name.substr(0, name.size() - ext->size() - 1);
  stem = stem.substr(0, stem.find('-'));
  // `from_chars` takes no leading "+", so it is dropped here. "-5.json" is cut to nothing at its
  // "-" and gives none.
  if (!stem.empty() && stem.front() == '+') stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return stem;
}

// The digits must fit `Integer`, otherwise the answer is none: 9223372036854775808 is a valid
// `save_number` but too large for `stem_number`.
template <class Integer>
std::optional<Integer> stem_as(std::string_view name) {
  auto digits = stem_digits(name);
  if (!digits) return std::nullopt;
  Integer value = 0;
  auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> stem_number(std::string_view name) { return stem_as<std::int64_t>(name); }

std::optional<std::uint64_t> save_number(std::string_view name) { return stem_as<std::uint64_t>(name); }

std::optional<std::int64_t> document_timestamp(const json::Value& document) {
  return integer_at(document, "timestamp");
}

std::expected<json::Value, std::string> read_save_document(const fs::path& file) {
  auto text = read_utf8_file(file, kProjectSaveReadBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  return json::parse(*text);
}

// The saves folder is created before the payload is parsed, so invalid JSON can leave a new, empty
// folder behind. The clock is read once, and that value names the file, fills the document and
// serves as the present time for pruning.
std::expected<ProjectSaveEntry, std::string> write_project_save(const std::string& project, std::string_view data,
                                                                bool manual, const std::optional<std::string>& label,
                                                                const UnixMsClock& clock) {
  if (!is_folder(project)) return std::unexpected(fmt::format("Project path is not a directory: {}", project));
  const fs::path folder = saves_dir(project);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create saves dir: {}", os_error_text(ec.value())));
  const std::int64_t timestamp = clock();
  auto state = json::parse(data);
  if (!state) return std::unexpected(fmt::format("Invalid JSON payload: {}", state.error()));

  auto document = std::make_shared<json::Value>(json::Value::object());
  (*document)["data"] = std::move(*state);
  (*document)["label"] = label ? json::Value(*label) : json::Value(nullptr);
  (*document)["manual"] = manual;
  (*document)["timestamp"] = timestamp;
  // The text is made before the document is moved into the cache, where this function gives up its
  // pointer.
  const std::string bytes = json::write(*document);

  // The counter moves on to another name when one is taken, so two saves within the same
  // millisecond both stay.
  auto written = write_file_no_replace(folder, std::to_string(timestamp), bytes,
                                       [timestamp](std::uint64_t counter) { return save_file_name(timestamp, counter); });
  if (!written) return std::unexpected(fmt::format("Failed to write save: {}", written.error()));

  // Reached only after the file is in place, so a failed write leaves the cached save as it was.
  LatestSaveCache::instance().put(save_cache_key(project), std::move(document));
  ProjectSaveEntry entry{timestamp, manual, file_size_or_zero(*written), label};
  remember_written_save(*written, manual, timestamp);
  prune_automatic_saves(folder, timestamp);
  return entry;
}

}  // namespace fw::library
