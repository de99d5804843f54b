/*
 * Stores thumbnail sprites in a bundle's cache folder, each as an image file and a JSON
 * description holding the key and the caller's metadata. A put writes both under temporary names,
 * removes the old description, then renames the image and last the description. A get goes the
 * other way, description first and then image, so an entry counts as present only once its
 * description is in place. The two share no state in memory, just the file names that
 * `sprite_files` derives.
 */
#include "library/sprite_cache.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/read_limits.h"
#include "common/record_reader.h"
#include "common/sha256.h"
#include "library/bundle_values.h"
#include "library/cache_files.h"
#include "shell/cache_stats.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

struct SpriteFiles {
  fs::path image, description, image_temp, description_temp;
};

// Hashing the key gives a file name of fixed length with only hex digits, whatever characters or
// length the key has. Temporary files sit in the same folder as their targets, so the renames stay
// within one directory.
SpriteFiles sprite_files(const std::string& bundle, const std::string& key) {
  const fs::path folder = shell::bundle_cache_root(bundle) / "timeline-thumbnails";
  const std::string stem = sha256_hex(key);
  return {folder / (stem + ".blob"), folder / (stem + ".json"), folder / (stem + ".blob.tmp"),
          folder / (stem + ".json.tmp")};
}

// `ThumbnailSpriteCacheMetadata`: {key, meta}; other keys are ignored.
struct SpriteDescription {
  std::string key;
  json::Value meta;
};

// Built on the first call and shared afterwards.
const json::RecordReader<SpriteDescription>& description_reader() {
  using D = SpriteDescription;
  static const auto reader = json::RecordReader<D>("ThumbnailSpriteCacheMetadata", json::UnknownKeys::Ignore)
                                 .required("key", &D::key)
                                 .required("meta", &D::meta);
  return reader;
}

}  // namespace

std::expected<void, std::string> thumbnail_sprite_cache_put(const std::string& bundle, const std::string& key,
                                                            const std::vector<std::uint8_t>& image_bytes,
                                                            const json::Value& meta) {
  // An empty image is refused here because a get treats an empty image file as a miss.
  if (key.empty() || image_bytes.empty()) {
    return std::unexpected(std::string("thumbnail cache key and image bytes must be non-empty"));
  }
  if (!is_folder(bundle)) return std::unexpected(fmt::format("thumbnail cache bundle is not a directory: {}", bundle));
  const SpriteFiles files = sprite_files(bundle, key);
  std::error_code ec;
  fs::create_directories(files.image.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("mkdir {}: {}", files.image.parent_path().string(), os_error_text(ec.value())));

  json::OrderedValue description = json::OrderedValue::object();
  description["key"] = key;
  // Goes through text to turn the plain JSON value into an ordered one; if that text did not
  // parse, null would be stored.
  description["meta"] = json::parse_ordered(json::write(meta)).value_or(json::OrderedValue(nullptr));
  const std::string description_text = json::write(description);

  // Also called when a temporary file was not written yet or has already been renamed; the failing
  // `unlink` is ignored.
  auto discard = [&files] {
    ::unlink(files.image_temp.c_str());
    ::unlink(files.description_temp.c_str());
  };
  const std::string_view image(reinterpret_cast<const char*>(image_bytes.data()), image_bytes.size());
  for (const auto& [temp, bytes] : {std::pair{&files.image_temp, image}, std::pair{&files.description_temp,
                                                                                   std::string_view(description_text)}}) {
    if (auto written = write_whole_file(*temp, bytes); !written) {
      discard();
      return std::unexpected(fmt::format("write {}: {}", temp->string(), written.error()));
    }
  }
  // The old description goes first and the new one comes last: until the put is done a get misses.
  if (::unlink(files.description.c_str()) != 0 && errno != ENOENT) {
    // Saved before `discard`, whose `unlink` calls can overwrite `errno`.
    const int err = errno;
    discard();
    return std::unexpected(fmt::format("rename {}: {}", files.description.string(), os_error_text(err)));
  }
  // The order of the pairs matters: with the description first, a get in between could pair new
  // metadata with the old image. If the second rename fails, the new image stays without a
  // description and a get misses.
  for (const auto& [temp, target] : {std::pair{&files.image_temp, &files.image},
                                     std::pair{&files.description_temp, &files.description}}) {
    if (::rename(temp->c_str(), target->c_str()) != 0) {
      const int err = errno;
      discard();
      return std::unexpected(fmt::format("rename {}: {}", target->string(), os_error_text(err)));
    }
  }
  return {};
}

// An empty optional means a miss, which the caller can answer with a put; an error means that a
// file exists but could not be read or parsed.
std::expected<std::optional<ThumbnailSprite>, std::string> thumbnail_sprite_cache_get(const std::string& bundle,
                                                                                       const std::string& key) {
  const SpriteFiles files = sprite_files(bundle, key);
  auto text = read_whole_file_checked(files.description, kOwnFileReadBytes);
  if (!text) {
    if (text.error().code == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("read {}: {}", files.description.string(), text.error().text));
  }
  auto value = json::parse(*text);
  if (!value) return std::unexpected(fmt::format("parse {}: {}", files.description.string(), value.error()));
  auto description = description_reader().read(*value);
  if (!description) return std::unexpected(fmt::format("parse {}: {}", files.description.string(), description.error()));
  // The file name holds only the hash, so the stored key is compared to make sure that the entry
  // belongs to this key.
  if (description->key != key) return std::nullopt;
  auto image = read_whole_file_checked(files.image, kOwnFileReadBytes);
  if (!image) {
    // A description whose image has gone is a miss, not an error.
    if (image.error().code == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("read {}: {}", files.image.string(), image.error().text));
  }
  if (image->empty()) return std::nullopt;
  return ThumbnailSprite{std::vector<std::uint8_t>(image->begin(), image->end()), std::move(description->meta)};
}

}  // namespace fw::library
