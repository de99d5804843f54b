/*
 * Thins a folder's automatic saves by reading what each file says of itself, deciding on those
 * values alone, then unlinking. `prune_automatic_saves` runs the three steps:
 * `collect_save_candidates` lists and reads, `saves_to_delete` picks without touching the disk,
 * and only then do files go. Fields already read come from the process-wide `SaveFieldsMemo`,
 * looked up by path and file version, so `remember_written_save` must run once the file has its
 * final version.
 */
#include "library/save_retention.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "common/utf8.h"
#include "common/json.h"
#include "library/bundle_values.h"
#include "library/project_saves.h"
#include "library/save_fields_memo.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// Ages up to and including this skip the bucket test; the cut to `kMaxAutomaticSaves` still
// applies to them.
constexpr std::int64_t kKeepAllMs = 180000;

// Bucket widths by age: up to 1 hour, 1 day, 7 days, and beyond.
std::int64_t bucket_width(std::int64_t age_ms) {
  if (age_ms <= 3600000) return 600000;
  if (age_ms <= 86400000) return 7200000;
  if (age_ms <= 604800000) return 43200000;
  return 86400000;
}

// C++ division truncates toward zero, which would put -1 and 1 in the same bucket 0. With b =
// 86400000, a = -1 gives q = 0 and remainder -1; the signs differ, so the result is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Subtraction can only overflow when the signs differ, so the sign of `b` tells the direction: a
// negative `b` pushes the result past the maximum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The modification time in Unix ms, when it is not before 1970.
std::optional<std::int64_t> modified_ms(const FileVersion& version) {
  if (version.mtime_sec < 0) return std::nullopt;
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(version.mtime_sec, std::int64_t{1000}, &ms)) return std::numeric_limits<std::int64_t>::max();
  return ms + version.mtime_nsec / 1000000;
}

// A stem number of 0 or less does not count, so "0.json" is dated by its modification time, and by
// 0 without a usable one.
std::int64_t candidate_timestamp(const fs::path& file, const SaveFields& fields,
                                 const std::optional<FileVersion>& version) {
  if (fields.timestamp) return *fields.timestamp;
  const std::string stem = file.stem().string();
  if (utf8::is_valid(stem)) {
    if (auto number = stem_number(file.filename().string()); number && *number > 0) return *number;
  }
  return (version ? modified_ms(*version) : std::nullopt).value_or(0);
}

// The fields of a save file, from the memo while its version stands; none when it does not read or parse.
std::optional<SaveFields> save_fields(const fs::path& file, const std::optional<FileVersion>& version) {
  // `version` was taken before the read, so a file changed in between is remembered under its old
  // version and read again next time.
  SaveFieldsMemo& memo = SaveFieldsMemo::instance();
  if (version) {
    if (auto known = memo.find(file, *version)) return known;
  }
  auto document = read_save_document(file);
  if (!document) return std::nullopt;
  // A missing or non-boolean "manual", such as "yes", makes the save automatic.
  const SaveFields fields{bool_at(*document, "manual") == true, document_timestamp(*document)};
  if (version) memo.remember(file, *version, fields);
  return fields;
}

}  // namespace

std::optional<std::vector<SaveCandidate>> collect_save_candidates(const fs::path& folder) {
  std::vector<SaveCandidate> candidates;
  std::set<std::string> seen;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& file = it->path();
    std::string name = file.filename().string();
    if (!is_save_file_name(name)) continue;
    const std::optional<FileVersion> version = file_version(file);
    const std::optional<SaveFields> fields = save_fields(file, version);
    if (!fields) continue;
    // Manual saves are recorded too, so that `keep_only` leaves their memo entries in place.
    seen.insert(std::move(name));
    if (!fields->manual) candidates.push_back({file, candidate_timestamp(file, *fields, version)});
  }
  // A listing that breaks off gives no candidates, so nothing is trimmed or deleted on a partial
  // view.
  if (ec) return std::nullopt;
  SaveFieldsMemo::instance().keep_only(folder, seen);
  return candidates;
}

void remember_written_save(const fs::path& file, bool manual, std::int64_t timestamp) {
  if (auto version = file_version(file)) SaveFieldsMemo::instance().remember(file, *version, {manual, timestamp});
}

std::vector<fs::path> saves_to_delete(std::vector<SaveCandidate> candidates, std::int64_t now_ms) {
  std::vector<fs::path> doomed;
  if (candidates.size() <= kMaxAutomaticSaves) return doomed;
  // Newest first, so the first save met in a bucket is the one to keep.
  std::sort(candidates.begin(), candidates.end(), [](const SaveCandidate& a, const SaveCandidate& b) {
    if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
    return b.path < a.path;
  });
  // Keyed by width as well as number, since equal numbers under different widths are different
  // spans of time.
  std::set<std::pair<std::int64_t, std::int64_t>> buckets_met;
  std::size_t kept = 0;
  for (const SaveCandidate& candidate : candidates) {
    const std::int64_t age = saturating_sub(now_ms, candidate.timestamp);
    bool keep = true;
    if (age > kKeepAllMs) {
      const std::int64_t width = bucket_width(age);
      keep = buckets_met.emplace(width, floor_div(candidate.timestamp, width)).second;
    }
    // Of 31 saves one second apart, all pass the bucket test and the 31st, the oldest, is dropped
    // here.
    if (keep && kept < kMaxAutomaticSaves) {
      ++kept;
    } else {
      doomed.push_back(candidate.path);
    }
  }
  return doomed;
}

void prune_automatic_saves(const fs::path& folder, std::int64_t now_ms) {
  auto candidates = collect_save_candidates(folder);
  if (!candidates) return;
  for (const fs::path& file : saves_to_delete(std::move(*candidates), now_ms)) ::unlink(file.c_str());
}

}  // namespace fw::library
