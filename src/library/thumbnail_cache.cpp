/*
 * Keeps thumbnails as plain files whose path is the whole index: resolution and layer are folders,
 * frame and hash form the name. Put and get check the layer, resolution and hash before they build
 * a path from them; invalidate checks the first two, as it takes no hash. Invalidate reads frame
 * numbers back from the names, while prune works on file sizes and modification times across the
 * whole cache root. Nothing is held in memory between calls.
 */
#include "library/thumbnail_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.h"
#include "common/file_read.h"
#include "common/read_limits.h"
#include "common/json.h"
#include "library/cache_files.h"
#include "shell/cache_stats.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// Empty text is refused, so callers need no separate check for a missing number.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exactly one "x" with digits on both sides: "320x180" passes, while "320x", "320X180" and "1x2x3"
// do not. As the tag becomes a folder name, this also keeps slashes and dots out of the path.
bool is_resolution_tag(std::string_view tag) {
  const std::size_t x = tag.find('x');
  return x != std::string_view::npos && tag.find('x', x + 1) == std::string_view::npos && all_digits(tag.substr(0, x)) &&
         all_digits(tag.substr(x + 1));
}

fs::path thumbnail_folder(const std::string& bundle, std::string_view resolution, std::string_view layer) {
  return shell::bundle_cache_root(bundle) / resolution / layer;
}

// Frame 12 with hash "abcdef12" gives "12__abcdef12.webp". entry_frame relies on the number
// standing before the first "__".
std::string thumbnail_name(std::uint32_t frame, std::string_view hash) { return fmt::format("{}__{}.webp", frame, hash); }

// The frame number an entry of a thumbnail folder carries: the name before the first "__", one
// optional "+", digits only, at most 4294967295.
std::optional<std::uint32_t> entry_frame(std::string_view name) {
  // Without "__" the whole name is taken: "12" gives 12, but "12.webp" fails the digit check
  // below.
  std::string_view piece = name.substr(0, name.find("__"));
  // from_chars does not accept a leading plus, so it is dropped here.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (!all_digits(piece)) return std::nullopt;
  std::uint32_t frame = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), frame);
  // Digits alone may still be too large: "4294967296" does not fit in 32 bits and gives none.
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return frame;
}

}  // namespace

std::expected<void, std::string> check_layer_and_resolution(std::string_view layer, std::string_view resolution) {
  if (layer != "final" && layer != "pixi") return std::unexpected(fmt::format("invalid cache layer: {}", layer));
  if (!is_resolution_tag(resolution)) return std::unexpected(fmt::format("invalid resolution tag: {}", resolution));
  return {};
}

std::expected<void, std::string> check_thumbnail_key(std::string_view layer, std::string_view resolution,
                                                     std::string_view hash) {
  if (auto checked = check_layer_and_resolution(layer, resolution); !checked) return checked;
  // Both ends are allowed: 8 and 64 characters pass, 7 and 65 do not.
  if (hash.size() < 8 || hash.size() > 64) return std::unexpected(fmt::format("invalid hash length: {}", hash.size()));
  // Hex digits of either case. This also keeps path separators and underscores out of the file
  // name.
  const bool hex = std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex) return std::unexpected(std::string("hash must be hex"));
  return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> cache_get(const ThumbnailKey& key) {
  if (auto checked = check_thumbnail_key(key.layer, key.resolution, key.hash); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const fs::path file = thumbnail_folder(key.bundle, key.resolution, key.layer) / thumbnail_name(key.frame, key.hash);
  auto bytes = read_whole_file_checked(file, kOwnFileReadBytes);
  if (!bytes) {
    // A file that does not exist is an ordinary miss; any other failure to read is reported.
    if (bytes.error().code == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("cache_get {}: {}", file.string(), bytes.error().text));
  }
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::expected<void, std::string> cache_put(const ThumbnailKey& key, const std::vector<std::uint8_t>& webp_bytes) {
  if (auto checked = check_thumbnail_key(key.layer, key.resolution, key.hash); !checked) return checked;
  if (webp_bytes.empty()) return std::unexpected(std::string("cache_put: empty webp_bytes"));
  const fs::path folder = thumbnail_folder(key.bundle, key.resolution, key.layer);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("mkdir {}: {}", folder.string(), os_error_text(ec.value())));

  const std::string name = thumbnail_name(key.frame, key.hash);
  // The underscores belong to the prefix: without them, frame 1 would also match the files of
  // frame 12.
  const std::string prefix = fmt::format("{}__", key.frame);
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The converted name serves only for the comparison; the removal uses the path as it is on
    // disk.
    const std::string entry = utf8::lossy(it->path().filename().string());
    // The entry with this very name is spared, since the rename below replaces it. A failed
    // removal or a listing that breaks off does not stop the put.
    if (entry.starts_with(prefix) && entry.ends_with(".webp") && entry != name) ::unlink(it->path().c_str());
  }

  const fs::path target = folder / name;
  // The temporary lies in the target's folder, so the rename stays within one file system and
  // readers see either the old file or the complete new one. Its ".tmp" ending keeps cache_get
  // from picking it up.
  const fs::path temp = folder / (name + ".tmp");
  const std::string_view bytes(reinterpret_cast<const char*>(webp_bytes.data()), webp_bytes.size());
  if (auto written = write_whole_file(temp, bytes); !written) {
    return std::unexpected(fmt::format("write {}: {}", temp.string(), written.error()));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(fmt::format("rename {}: {}", target.string(), os_error_text(errno)));
  }
  return {};
}

std::expected<std::uint64_t, std::string> cache_invalidate(const std::string& bundle, std::string_view layer,
                                                           std::string_view resolution,
                                                           std::optional<std::uint32_t> start_frame,
                                                           std::optional<std::uint32_t> end_frame) {
  if (auto checked = check_layer_and_resolution(layer, resolution); !checked) return std::unexpected(checked.error());
  const fs::path folder = thumbnail_folder(bundle, resolution, layer);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // No folder means that nothing was ever stored for this layer and resolution, so the count is
  // zero and not an error.
  if (ec == std::errc::no_such_file_or_directory) return 0;
  if (ec) return std::unexpected(fmt::format("read_dir {}: {}", folder.string(), os_error_text(ec.value())));
  std::uint64_t removed = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Only the front of the name is read, so a leftover such as "12__abcdef12.webp.tmp" counts as
    // frame 12 too.
    const std::optional<std::uint32_t> frame = entry_frame(utf8::lossy(it->path().filename().string()));
    // With bounds 10 and 20, frames 10 and 20 go while 9 and 21 stay. Without bounds every
    // numbered entry matches; names without a number are skipped.
    if (!frame || (start_frame && *start_frame > *frame) || (end_frame && *end_frame < *frame)) continue;
    // Counts only what was really removed; a folder with a numeric name, for instance, cannot be
    // unlinked on Linux.
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<void, std::string> cache_clear_all(const std::string& bundle) {
  const fs::path root = shell::bundle_cache_root(bundle);
  struct stat st {};
  // A missing root is already the wanted result, so it counts as success.
  if (::stat(root.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ec) return std::unexpected(fmt::format("remove {}: {}", root.string(), os_error_text(ec.value())));
  return {};
}

std::optional<std::uint64_t> now_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A time before the epoch would turn into a huge number in the unsigned result.
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

CachePruneReport cache_prune(const std::string& bundle, std::optional<std::uint64_t> max_age_seconds,
                             std::optional<std::uint64_t> max_total_bytes, std::optional<std::uint64_t> now_seconds) {
  CachePruneReport report;
  const fs::path root = shell::bundle_cache_root(bundle);
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return report;
  std::vector<shell::CacheFileEntry> entries;
  // The list is complete before the first deletion, so the walk never meets a folder that is
  // changing under it.
  shell::walk_cache_files(root, [&entries](const shell::CacheFileEntry& entry) { entries.push_back(entry); });

  // Only files that were really unlinked enter the deleted totals.
  auto remove = [&report](const shell::CacheFileEntry& entry) {
    if (::unlink(entry.path.c_str()) != 0) return;
    ++report.deleted_files;
    report.deleted_bytes += entry.size;
  };
  // Without a clock reading no age can be told, so the age limit is skipped; the size limit below
  // still applies.
  if (max_age_seconds && now_seconds) {
    std::erase_if(entries, [&](const shell::CacheFileEntry& entry) {
      // A file dated in the future has age 0, as the unsigned subtraction would otherwise wrap and
      // make it look very old.
      const std::uint64_t age = entry.modified > *now_seconds ? 0 : *now_seconds - entry.modified;
      // The limit itself is still allowed: with 60 seconds, age 60 stays and 61 goes.
      if (age <= *max_age_seconds) return false;
      remove(entry);
      return true;
    });
  }
  if (max_total_bytes) {
    // Newest first, so that recent files get the space before older ones; files of equal time keep
    // the order of the walk.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const shell::CacheFileEntry& a, const shell::CacheFileEntry& b) { return a.modified > b.modified; });
    std::uint64_t total = 0;
    std::vector<shell::CacheFileEntry> kept;
    for (const shell::CacheFileEntry& entry : entries) {
      // A file stays if it fits in what is left of the limit. With a limit of 100 and sizes 60, 50
      // and 30 from newest to oldest, 60 stays, 50 goes and 30 stays, for a total of 90. The first
      // test keeps the subtraction from wrapping, and comparing this way avoids an overflow of
      // total plus size.
      if (entry.size <= *max_total_bytes && total <= *max_total_bytes - entry.size) {
        total += entry.size;
        kept.push_back(entry);
      } else {
        remove(entry);
      }
    }
    entries = std::move(kept);
  }
  // Counted after both passes, so without limits the kept totals cover every file the walk found.
  report.kept_files = entries.size();
  for (const shell::CacheFileEntry& entry : entries) report.kept_bytes += entry.size;
  return report;
}

}  // namespace fw::library
