/*
 * Saves a screenshot with its extra images and a metadata file as a new folder in the library. The
 * work runs in a fixed order: find the library, decode and check all input, claim a folder name,
 * write the images, write the metadata. Input errors therefore surface before any bundle folder
 * exists, and the metadata appears only once the images it names are written.
 */
#include "capture/screenshot_bundle.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "capture/base64.h"
#include "common/atomic_file.h"
#include "common/paths.h"

namespace fw::capture {
namespace {

namespace fs = std::filesystem;

// Text made only of blanks comes back empty, which the library lookup treats like an unset
// variable.
std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Creates `dir` and its missing parents with mode 0777 (less the umask).
std::expected<void, std::string> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  // Catches a path that raised no error above and still is not a directory, so callers can rely on
  // having one.
  if (!fs::is_directory(dir, ec)) return std::unexpected(std::string("File exists"));
  return {};
}

// Replaces an existing file and writes in place, so a failure can leave a partial file behind.
std::expected<void, std::string> write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show up only now; the stream has to be tested
  // after this and not before.
  out.close();
  // A stream can fail without setting errno; EIO then keeps the message from reading as success.
  if (!out) return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
  return {};
}

// Missing keys, negative numbers, fractions and other types all give 0: -5 and 12.5 are stored as
// 0, not refused. `object` must be a JSON object.
std::uint64_t non_negative_integer(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

}  // namespace

std::expected<fs::path, std::string> resolve_screenshot_library_directory() {
  // getenv gives null for an unset variable, which must not reach trim.
  const char* root = std::getenv("FRAMEWELL_LIBRARY_ROOT");
  const std::string configured = root ? trim(root) : std::string();
  if (!configured.empty()) {
    fs::path base(configured);
    // A relative path would depend on the working directory of the process. It is an error and
    // does not fall back to the pictures folder.
    if (!base.is_absolute()) return std::unexpected(std::string("FRAMEWELL_LIBRARY_ROOT must be an absolute path"));
    fs::path dir = base / "Screenshot Projects";
    if (auto made = make_dirs(dir); !made) {
      return std::unexpected(
          fmt::format("Failed to create configured Framewell library directory {}: {}", dir.string(), made.error()));
    }
    return dir;
  }
  auto pictures = paths::pictures_dir();
  if (!pictures) return std::unexpected(std::string("Failed to create directory Framewell/Projects: no home folder"));
  fs::path dir = *pictures / "Framewell" / "Projects";
  if (auto made = make_dirs(dir); !made) {
    return std::unexpected(fmt::format("Failed to create directory {}: {}", dir.string(), made.error()));
  }
  return dir;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_png_base64(std::string_view text) {
  // Bare Base64 can't contain this marker, because the comma is not in its alphabet. The 7 is the
  // marker's length. Whether the bytes are really a PNG is not checked.
  if (auto at = text.find("base64,"); at != std::string_view::npos) text.remove_prefix(at + 7);
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected("base64 decode: " + bytes.error());
  return bytes;
}

std::string screenshot_metadata_text(const BundleRequest& request, const std::string& timestamp,
                                     const json::Value& extra_images) {
  json::Value metadata = json::Value::object();  // keys in byte order
  metadata["cursor_union_box"] = request.cursor_union_box;
  metadata["extra_images"] = extra_images;
  metadata["height"] = request.primary_height;
  // This name, and those in `extra_images`, must match the file names write_screenshot_bundle
  // uses. Width and height are the request's own figures, not read from the image.
  metadata["image_file"] = "screenshot.png";
  metadata["kind"] = "screenshot";
  metadata["recording_area"] = request.recording_area;
  metadata["source_areas"] = request.source_areas;
  metadata["timestamp"] = timestamp;
  metadata["version"] = "0.2.0";
  metadata["width"] = request.primary_width;
  return json::write(metadata, json::Style::Pretty);
}

std::expected<json::OrderedValue, std::string> write_screenshot_bundle(const BundleRequest& request, std::time_t now) {
  auto library = resolve_screenshot_library_directory();
  if (!library) return std::unexpected(library.error());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // Dashes stand in the time too, as the stamp becomes part of a folder name. It is 19 characters
  // long and fits the buffer.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  const std::string timestamp = stamp;

  // Every image is decoded and every extra checked before the bundle folder is claimed, so that a
  // refused save leaves nothing behind.
  auto primary = decode_png_base64(request.primary);
  if (!primary) return std::unexpected(primary.error());
  std::vector<std::vector<std::uint8_t>> extra_bytes;
  json::Value extra_images = json::Value::array();
  for (std::size_t i = 0; i < request.extras.size(); ++i) {
    const json::Value& extra = request.extras[i];
    // The order matters: the key is looked up only in an object, and its type is read only when it
    // exists.
    if (!extra.is_object() || !extra.contains("data") || !extra["data"].is_string()) {
      return std::unexpected(fmt::format("extras[{}].data missing", i));
    }
    auto bytes = decode_png_base64(extra["data"].get_ref<const std::string&>());
    if (!bytes) return std::unexpected(bytes.error());
    extra_bytes.push_back(std::move(*bytes));
    // Numbering starts at 1, so extras[0] becomes screenshot-1.png. The writing loop below builds
    // the same name from the same index.
    extra_images.push_back(json::Value{{"height", non_negative_integer(extra, "height")},
                                       {"image_file", fmt::format("screenshot-{}.png", i + 1)},
                                       {"width", non_negative_integer(extra, "width")}});
  }

  // Two saves within one second must not share a folder: claim a fresh name with mkdir.
  fs::path bundle;
  // mkdir creates or fails in one step, so two processes can't both win a name. EEXIST moves on to
  // "(2)", "(3)" and so on; any other error, or the 10000th taken name, ends the save.
  for (int n = 1;; ++n) {
    const std::string name =
        n == 1 ? fmt::format("Screenshot {}.framewell", timestamp) : fmt::format("Screenshot {} ({}).framewell", timestamp, n);
    bundle = *library / name;
    if (::mkdir(bundle.c_str(), 0777) == 0) break;
    if (errno != EEXIST || n >= 10000) {
      return std::unexpected(fmt::format("create bundle dir: {}", std::strerror(errno)));
    }
  }
  const fs::path folder = bundle / "screenshot";
  if (auto made = make_dirs(folder); !made) return std::unexpected("create bundle dir: " + made.error());

  // From here on an error returns with the claimed folder still in place. Images come before
  // metadata, so a folder with metadata.json has all its images.
  if (auto written = write_bytes(folder / "screenshot.png", *primary); !written) {
    return std::unexpected("write primary png: " + written.error());
  }
  for (std::size_t i = 0; i < extra_bytes.size(); ++i) {
    if (auto written = write_bytes(folder / fmt::format("screenshot-{}.png", i + 1), extra_bytes[i]); !written) {
      return std::unexpected(fmt::format("write extra png {}: {}", i + 1, written.error()));
    }
  }
  // The library reads the metadata later: never leave a half-written file.
  if (auto written = write_file_atomic(folder / "metadata.json", screenshot_metadata_text(request, timestamp, extra_images));
      !written) {
    return std::unexpected("write metadata: " + written.error());
  }
  // The ordered type keeps the keys as inserted, so bundlePath has to be set first.
  json::OrderedValue answer = json::OrderedValue::object();
  answer["bundlePath"] = bundle.string();
  answer["imagePath"] = (folder / "screenshot.png").string();
  return answer;
}

}  // namespace fw::capture
