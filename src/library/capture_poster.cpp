/*
 * Derives a poster's cache path by hashing the given path text, without looking at the file.
 */
#include "library/capture_poster.h"

#include <cstdint>

#include <fmt/format.h>

#include "common/utf8.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/siphash.h"

namespace fw::library {

std::string hex16(std::uint64_t value) { return fmt::format("{:016x}", value); }

std::optional<std::filesystem::path> capture_poster_path(std::string_view path) {
  const std::optional<std::filesystem::path> cache = paths::cache_dir();
  if (!cache || cache->empty()) return std::nullopt;
  // The 0xFF byte is added after the UTF-8 replacement, which would otherwise turn it into U+FFFD
  // and change every name.
  const std::string message = utf8::lossy(path) + '\xFF';
  return *cache / "app.framewell" / "capture-posters" / (hex16(siphash13_64(0, 0, message)) + ".jpg");
}

}  // namespace fw::library
