/*
 * Answers a page's request for a local file: the address becomes a canonical path, is checked
 * against the scope and opened, and comes back as a status, headers and either a slice of the open
 * file or a body built in memory. The order in serve_asset matters: decoding precedes realpath and
 * realpath precedes the scope check, so encoded dots and symbolic links are already resolved when
 * the globs are asked. Each return of serve_asset goes through with_cors, and error answers start
 * from empty.
 */
#include "webview/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "webview/byte_range.h"
#include "webview/uri.h"

namespace webview {
namespace {

// Several ranges are gathered in memory; beyond this total the whole file is streamed instead.
constexpr std::uint64_t kMaxMultipartBytes = 64ull << 20;

// Error answers pass through here too, since without the allow header a page's script sees a
// failed load instead of the status. Content-Range is hidden from cross-origin scripts unless it
// is exposed by name.
Response with_cors(Response response, std::string_view allow_origin) {
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(allow_origin));
  response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Vary", "Origin");
  return response;
}

Response empty(int status) {
  Response r;
  r.status = status;
  r.mime = "text/plain";
  return r;
}

std::string boundary() {
  std::random_device rd;
  return fmt::format("framewell-{:08x}{:08x}", rd(), rd());
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

std::string asset_url(std::string_view path) { return "asset://localhost/" + percent_encode_component(path); }

std::string mime_for_path(std::string_view path) {
  // The extent must equal the number of rows: a spare element would be a pair of empty strings,
  // whose key matches a name ending in a dot and yields an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> table{{
      {"mp4", "video/mp4"},       {"m4v", "video/mp4"},         {"mov", "video/quicktime"},
      {"webm", "video/webm"},     {"mkv", "video/x-matroska"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"webp", "image/webp"},
      {"gif", "image/gif"},       {"svg", "image/svg+xml"},     {"tif", "image/tiff"},
      {"tiff", "image/tiff"},     {"bmp", "image/bmp"},         {"ico", "image/x-icon"},
      {"wav", "audio/wav"},       {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},       {"ogg", "audio/ogg"},         {"flac", "audio/flac"},
      {"json", "application/json"}, {"txt", "text/plain"},      {"html", "text/html"},
      {"css", "text/css"},        {"js", "text/javascript"},    {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"}, {"hdr", "image/vnd.radiance"}, {"woff2", "font/woff2"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The last dot counts only within the file name: in "/a.b/file" it is at 2 and the slash at 4,
  // so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [key, mime] : table)
    if (key == ext) return std::string(mime);
  return "application/octet-stream";
}

Response serve_asset(const SchemeRequest& request, const AssetScope& scope, std::string_view allow_origin) {
  // A preflight is answered before the path is looked at, so its answer does not depend on the
  // file.
  if (request.method == "OPTIONS") {
    Response r = empty(204);
    r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers",
                           find_header(request.headers, "Access-Control-Request-Headers").value_or("Range"));
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    return with_cors(std::move(r), allow_origin);
  }
  if (request.method != "GET" && request.method != "HEAD") return with_cors(empty(405), allow_origin);
  const bool head = request.method == "HEAD";

  std::string encoded = path_of(request.uri);
  if (encoded.starts_with('/')) encoded.erase(0, 1);
  auto decoded = percent_decode(encoded);
  if (!decoded) return with_cors(empty(400), allow_origin);
  // Lets an address with plain slashes work too: "/home/u/a.png" loses its first slash above and
  // gets it back here.
  if (!decoded->starts_with('/')) decoded->insert(0, "/");

  char buffer[PATH_MAX];
  // realpath fails for a missing path, so the lexical form decides: outside the scope the answer
  // stays 403, as for an existing file there.
  if (::realpath(decoded->c_str(), buffer) == nullptr)
    return with_cors(empty(scope.contains(normalize_path(*decoded)) ? 404 : 403), allow_origin);
  const std::string real(buffer);
  if (!scope.contains(real)) return with_cors(empty(403), allow_origin);

  // Opened without blocking, so that a FIFO in the scope cannot hold the caller; only a regular file
  // is served, and it is read blocking again.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return with_cors(empty(404), allow_origin);
  auto file = std::make_shared<const FileHandle>(fd);
  struct stat st {};
  // Type and size come from the open descriptor, not the path, so they describe the very file that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return with_cors(empty(404), allow_origin);
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return with_cors(empty(404), allow_origin);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string mime = mime_for_path(real);

  const auto range_header = find_header(request.headers, "Range");
  RangeRequest ranges = range_header ? parse_range(*range_header, size) : RangeRequest{};
  if (ranges.kind == RangeRequest::Kind::Ranges && ranges.ranges.size() > 1) {
    std::uint64_t total = 0;
    // Both ends are inclusive, hence the 1: ranges 0-1 and 998-999 give 2 + 2 = 4 bytes.
    for (const auto& r : ranges.ranges) total += r.last - r.first + 1;
    // A default request selects the Whole case, status 200. A single range needs no limit because
    // it is returned as a slice of the file, not gathered here.
    if (total > kMaxMultipartBytes) ranges = RangeRequest{};
  }

  Response r;
  r.mime = mime;
  switch (ranges.kind) {
    case RangeRequest::Kind::Whole:
      r.status = 200;
      r.headers.emplace_back("Content-Length", std::to_string(size));
      if (!head) r.file = FileSlice{file, 0, size};
      break;
    case RangeRequest::Kind::Unsatisfiable:
      // Replaces the whole response, so the file's MIME type gives way to text/plain and the body
      // stays empty.
      r = empty(416);
      r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      break;
    case RangeRequest::Kind::Ranges:
      r.status = 206;
      if (ranges.ranges.size() == 1) {
        const auto [first, last] = ranges.ranges.front();
        r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
        r.headers.emplace_back("Content-Length", std::to_string(last - first + 1));
        if (!head) r.file = FileSlice{file, first, last - first + 1};
      } else {
        const std::string mark = boundary();
        r.mime = "multipart/byteranges; boundary=" + mark;
        for (const auto& [first, last] : ranges.ranges) {
          append(r.body, fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n", mark, mime,
                                     first, last, size));
          const auto part = read_slice(FileSlice{file, first, last - first + 1});
          if (!part) return with_cors(empty(500), allow_origin);
          r.body.insert(r.body.end(), part->begin(), part->end());
          append(r.body, "\r\n");
        }
        append(r.body, fmt::format("--{}--\r\n", mark));
        r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
        // HEAD builds the parts as well, because the length includes their framing; only then is
        // the body dropped.
        if (head) r.body.clear();
      }
      break;
  }
  return with_cors(std::move(r), allow_origin);
}

}  // namespace webview
