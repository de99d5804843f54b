/*
 * Walks three library folders in turn and gathers what it finds into one vector, which
 * `scan_library` then sorts and `library_item_json` can turn into JSON item by item. The passes
 * share `each_entry` for listing, and the two bundle passes share `bundle_item` for the fields
 * they have in common. Unreadable metadata drops its bundle, while a missing video, image or date
 * leaves a zero or an empty optional in the item.
 */
#include "library/library_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "common/read_limits.h"
#include "common/utf8.h"
#include "common/json.h"
#include "library/browser_summary.h"
#include "library/bundle_values.h"
#include "library/capture_poster.h"
#include "library/export_image.h"
#include "library/image_size.h"
#include "library/project_saves.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

// A missing text becomes null instead of a dropped key, so an item has the same keys whether or
// not its thumbnail or poster exists.
json::OrderedValue optional_text(const std::optional<std::string>& text) {
  return text ? json::OrderedValue(*text) : json::OrderedValue(nullptr);
}

json::OrderedValue finite_or_null(double value) {
  return std::isfinite(value) ? json::OrderedValue(value) : json::OrderedValue(nullptr);
}

std::optional<std::string> text_if_exists(const fs::path& path) {
  if (!path_exists(path)) return std::nullopt;
  return utf8::lossy(path.string());
}

std::uint64_t size_or_zero(const fs::path& file) { return file_size_or_zero(file); }

// A folder named "<something>.framewell" (links followed).
bool is_bundle_folder(const fs::path& entry) {
  return name_extension(entry.filename().string()) == std::string_view("framewell") && is_folder(entry);
}

// Each direct entry of the library folder of `kind`, in listing order; nothing when it cannot be resolved or listed.
template <class Visit>
void each_entry(LibraryDirectoryKind kind, Visit visit) {
  auto folder = resolve_library_directory(kind);
  if (!folder) return;
  std::error_code ec;
  // With `ec` passed, a folder that cannot be opened yields no visit instead of an exception, and
  // a failure while advancing ends the walk but keeps what was visited before.
  fs::directory_iterator it(*folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) visit(it->path());
}

// Callers must have passed `is_bundle_folder` first, because the suffix is cut off by length
// alone: "Take A.framewell" has 16 characters, less 10 leaves "Take A". File size, thumbnail and
// poster are left for the pass to fill.
LibraryItem bundle_item(const fs::path& bundle, const json::Value& metadata, const char* type) {
  LibraryItem item;
  item.item_type = type;
  const std::string name = bundle.filename().string();
  item.name = utf8::lossy(name.substr(0, name.size() - std::string_view(".framewell").size()));
  item.path = utf8::lossy(bundle.string());
  item.source_names = source_names(metadata);
  item.width = clamped_dimension(metadata, "width");
  item.height = clamped_dimension(metadata, "height");
  item.created_at = created_at(bundle);
  item.edited_at = latest_edit_time(bundle, item.created_at);
  return item;
}

void recording_pass(std::vector<LibraryItem>& items, const AllowAssetAccess& allow) {
  each_entry(LibraryDirectoryKind::Project, [&](const fs::path& bundle) {
    if (!is_bundle_folder(bundle)) return;
    auto metadata = read_json_file(bundle / "recording" / "metadata.json", kProjectDocumentReadBytes);
    if (!metadata) return;
    LibraryItem item = bundle_item(bundle, *metadata, "recording");
    item.file_size = size_or_zero(bundle / "recording" / text_at(*metadata, "video_file").value_or("recording.mp4"));
    const std::string spelled = bundle.string();
    const BrowserMedia media = browser_media_for_bundle(spelled, *metadata);
    const fs::path poster = browser_poster_path(spelled, media);
    // An empty `allow` skips this. The source is passed on even when it does not exist, the poster
    // only when it does; the answers are dropped, so a refusal does not remove the item from the
    // list.
    if (allow) {
      (void)allow(media.source);
      if (path_exists(poster)) (void)allow(poster);
    }
    item.thumbnail_path = text_if_exists(media.source);
    item.poster_path = text_if_exists(poster);
    item.duration_secs = media.duration;
    item.preview_start_secs = media.start;
    item.preview_end_secs = media.end;
    item.preview_speed = media.speed;
    item.edited = media.edited;
    items.push_back(std::move(item));
  });
}

void screenshot_pass(std::vector<LibraryItem>& items) {
  each_entry(LibraryDirectoryKind::ScreenshotProject, [&](const fs::path& bundle) {
    if (!is_bundle_folder(bundle)) return;
    auto metadata = read_json_file(bundle / "screenshot" / "metadata.json", kProjectDocumentReadBytes);
    if (!metadata) return;
    LibraryItem item = bundle_item(bundle, *metadata, "screenshot");
    // A bundle whose image is gone stays in the list with size 0 and no thumbnail; its width and
    // height still come from the metadata.
    const fs::path image = bundle / "screenshot" / text_at(*metadata, "image_file").value_or("screenshot.png");
    item.file_size = size_or_zero(image);
    item.thumbnail_path = text_if_exists(image);
    item.poster_path = text_if_exists(bundle / "screenshot" / "poster.jpg");
    items.push_back(std::move(item));
  });
}

std::optional<ImageFormat> image_format(std::string_view name) {
  auto ext = name_extension(name);
  if (!ext || !utf8::is_valid(*ext)) return std::nullopt;
  std::string lowered(*ext);
  // `std::tolower` is undefined for negative characters, hence the `unsigned char` parameter.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered == "png") return ImageFormat::Png;
  if (lowered == "jpg" || lowered == "jpeg") return ImageFormat::Jpeg;
  if (lowered == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

// Loose files carry no metadata, so the format is taken from the name and the pixel size from the
// image header; an unreadable header leaves 0 × 0. Unlike a bundle, the item keeps the extension
// in its name.
void image_pass(std::vector<LibraryItem>& items) {
  each_entry(LibraryDirectoryKind::ImageExport, [&](const fs::path& file) {
    if (!is_plain_file(file) || is_export_image(file)) return;
    const std::optional<ImageFormat> format = image_format(file.filename().string());
    if (!format) return;
    LibraryItem item;
    item.item_type = "screenshot";
    item.name = utf8::lossy(file.filename().string());
    item.path = utf8::lossy(file.string());
    item.thumbnail_path = item.path;
    if (auto poster = capture_poster_path(file.string())) item.poster_path = text_if_exists(*poster);
    if (auto size = read_image_size(file, *format)) {
      item.width = size->width;
      item.height = size->height;
    }
    item.file_size = size_or_zero(file);
    item.created_at = created_at(file);
    item.edited_at = latest_edit_time(file, item.created_at);
    items.push_back(std::move(item));
  });
}

// Seconds with the fraction kept, when the time is not before the epoch.
std::optional<double> modified_seconds(const fs::path& path) {
  struct stat st {};
  // A path that does not exist ends here too, so callers may ask without checking first.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

json::OrderedValue library_item_json(const LibraryItem& item) {
  json::OrderedValue names = json::OrderedValue::array();
  for (const std::string& name : item.source_names) names.push_back(name);
  // Keys are written in the order of these assignments, so moving one changes the output text.
  json::OrderedValue o = json::OrderedValue::object();
  o["item_type"] = item.item_type;
  o["name"] = item.name;
  o["path"] = item.path;
  o["thumbnail_path"] = optional_text(item.thumbnail_path);
  o["poster_path"] = optional_text(item.poster_path);
  o["source_names"] = std::move(names);
  o["width"] = item.width;
  o["height"] = item.height;
  o["duration_secs"] = finite_or_null(item.duration_secs);
  o["preview_start_secs"] = finite_or_null(item.preview_start_secs);
  o["preview_end_secs"] = finite_or_null(item.preview_end_secs);
  o["preview_speed"] = finite_or_null(item.preview_speed);
  o["edited"] = item.edited;
  o["created_at"] = item.created_at;
  o["edited_at"] = finite_or_null(item.edited_at);
  o["file_size"] = item.file_size;
  return o;
}

std::vector<LibraryItem> scan_library(const AllowAssetAccess& allow) {
  std::vector<LibraryItem> items;
  recording_pass(items, allow);
  screenshot_pass(items);
  image_pass(items);
  // Stability matters where birth times are equal, for instance 0 throughout on a file system that
  // keeps none: recordings then stay ahead of screenshot bundles, and those ahead of loose images.
  std::stable_sort(items.begin(), items.end(),
                   [](const LibraryItem& a, const LibraryItem& b) { return a.created_at > b.created_at; });
  return items;
}

std::int64_t created_at(const fs::path& path) {
  struct statx stx {};
  // `stx_mask` tells which fields the kernel really filled in; a successful call alone does not
  // promise a birth time.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) return 0;
  return stx.stx_btime.tv_sec < 0 ? 0 : stx.stx_btime.tv_sec;
}

double latest_edit_time(const fs::path& path, std::int64_t created) {
  if (is_plain_file(path)) return modified_seconds(path).value_or(static_cast<double>(created));
  std::optional<double> newest;
  auto consider = [&newest](std::optional<double> time) {
    if (time && (!newest || *time > *newest)) newest = time;
  };
  std::error_code ec;
  // A bundle without "saves" just sets `ec`; the walk is skipped and the screenshot metadata below
  // is still looked at.
  fs::directory_iterator it(path / "saves", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_save_file_name(it->path().filename().string())) consider(modified_seconds(it->path()));
  }
  consider(modified_seconds(path / "screenshot" / "metadata.json"));
  return newest.value_or(static_cast<double>(created));
}

std::uint32_t clamped_dimension(const json::Value& metadata, std::string_view key) {
  const std::optional<double> value = number_at(metadata, key);
  // NaN must go before the clamp, which would let it through, and the clamp before the cast, since
  // converting a number outside the 32-bit range is undefined. -5 gives 0, 1919.7 gives 1919 and
  // 1e12 gives 4294967295.
  if (!value || std::isnan(*value)) return 0;
  return static_cast<std::uint32_t>(std::trunc(std::clamp(*value, 0.0, 4294967295.0)));
}

std::vector<std::string> source_names(const json::Value& metadata) {
  std::vector<std::string> names;
  const json::Value* areas = member(metadata, "source_areas");
  if (!areas || !areas->is_array()) return names;
  std::set<std::string> seen;
  for (const json::Value& area : *areas) {
    const std::optional<std::string> name = text_at(area, "name");
    if (!name) continue;
    std::string trimmed(trim_unicode_space(*name));
    // `insert` copies the text and reports false for a repeat, so the set guards against
    // duplicates while the vector keeps the order; the move comes after the copy.
    if (!trimmed.empty() && seen.insert(trimmed).second) names.push_back(std::move(trimmed));
  }
  return names;
}

}  // namespace fw::library
