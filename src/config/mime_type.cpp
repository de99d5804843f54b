/*
 * Maps a path and the file's bytes to a MIME type. The extension of the last path segment is
 * looked up first in a fixed table; the bytes are examined only when there is no extension or the
 * table does not know it. The results are views of string literals, so they stay valid after the
 * arguments are gone.
 */
#include "config/mime_type.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace fw::config {
namespace {

// Keys are lower case and without the dot, because they are compared with an extension that has
// been lowered. The size must follow the rows: too small does not compile, too large leaves empty
// pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"hdr", "image/vnd.radiance"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},
    {"bin", "application/octet-stream"},
    {"glsl", "text/plain"},
    {"frag", "text/plain"},
    {"vert", "text/plain"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"xml", "application/xml"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

// Changes only A to Z, independent of the locale; bytes of multi-byte characters pass through
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

// `prefix` must itself be lower case, since only the content is lowered.
bool starts_with_ignoring_case(std::span<const std::uint8_t> content, std::string_view prefix) {
  // Keeps the copy below from reading past the end of short content.
  if (content.size() < prefix.size()) return false;
  std::string head(reinterpret_cast<const char*>(content.data()), prefix.size());
  return lower(head) == prefix;
}

// The tests run from specific to general. Leading white space is skipped for the HTML test alone;
// the image signatures must stand at the very first byte.
std::string_view sniff(std::span<const std::uint8_t> content) {
  std::size_t start = 0;
  while (start < content.size() && (content[start] == ' ' || content[start] == '\t' || content[start] == '\n' ||
                                    content[start] == '\r')) {
    ++start;
  }
  auto rest = content.subspan(start);
  if (starts_with_ignoring_case(rest, "<!doctype html") || starts_with_ignoring_case(rest, "<html")) return "text/html";
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Must come before the search for a zero byte: PNG data has zeros right after its signature and
  // would otherwise be reported as "application/octet-stream".
  if (content.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), content.begin())) return "image/png";
  if (content.size() >= 3 && content[0] == 0xff && content[1] == 0xd8 && content[2] == 0xff) return "image/jpeg";
  // Only the first 512 bytes are searched, so a zero further on still gives "text/plain", as does
  // empty content.
  const auto probe = content.first(std::min<std::size_t>(content.size(), 512));
  if (std::ranges::find(probe, std::uint8_t{0}) != probe.end()) return "application/octet-stream";
  return "text/plain";
}

}  // namespace

std::string_view mime_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  const auto slash = path.rfind('/');
  // The dot is searched in the last segment only: "/dir.v2/file" yields "file", which has no
  // extension, instead of "v2/file".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name ending in its dot has an empty extension and goes to the content test.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const std::string ext = lower(name.substr(dot + 1));
    for (const auto& [known, type] : kByExtension) {
      if (known == ext) return type;
    }
  }
  return sniff(content);
}

}  // namespace fw::config
