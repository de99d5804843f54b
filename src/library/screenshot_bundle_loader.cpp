/*
 * Turns a bundle's screenshot metadata into the project document a page receives, and encodes an
 * image file as a data URL. The loader reads, parses and range-checks the metadata and finds the
 * main image before it builds any output, so a failure returns only an error text.
 * `inline_screenshot_data_url` takes any document with a text "filePath", which both the project
 * and its extra images carry.
 */
#include "library/screenshot_bundle_loader.h"

#include <cstdint>
#include <filesystem>
#include <span>

#include <fmt/format.h>

#include "capture/base64.h"
#include "common/file_read.h"
#include "common/read_limits.h"
#include "library/bundle_values.h"
#include "library/project_bundle.h"

namespace fw::library {

std::expected<json::Value, std::string> load_screenshot_bundle(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path) / "screenshot";
  auto text = read_utf8_file(folder / "metadata.json", kProjectDocumentReadBytes);
  if (!text) return std::unexpected(fmt::format("read screenshot metadata: {}", text.error()));
  auto metadata = json::parse(*text);
  if (!metadata) return std::unexpected(fmt::format("parse screenshot metadata: {}", metadata.error()));
  const json::Value& doc = *metadata;

  // Runs before the image lookup, so a refused size is reported under the parse prefix even when
  // the image is missing too.
  if (auto refused = media_out_of_range(number_at(doc, "width"), number_at(doc, "height"), std::nullopt)) {
    return std::unexpected(fmt::format("parse screenshot metadata: {}", *refused));
  }
  // A missing or non-text "image_file" falls back to the default name; a name that is given but
  // has no file is an error.
  const std::filesystem::path image = folder / text_at(doc, "image_file").value_or("screenshot.png");
  if (!path_exists(image)) return std::unexpected(fmt::format("Screenshot file not found: {}", path_text(image)));

  json::Value extras = json::Value::array();
  if (const json::Value* list = member(doc, "extra_images"); list && list->is_array()) {
    for (const json::Value& element : *list) {
      // Unlike the main image, an extra one without a text name or an existing file is skipped
      // silently, and the rest keep their order.
      auto name = text_at(element, "image_file");
      if (!name || !path_exists(folder / *name)) continue;
      json::Value entry = json::Value::object();
      entry["filePath"] = path_text(folder / *name);
      // Sizes go out as floating point even when stored whole: 10 becomes 10.0, and a missing size
      // 0.0.
      entry["width"] = float_value(number_at(element, "width").value_or(0));
      entry["height"] = float_value(number_at(element, "height").value_or(0));
      extras.push_back(std::move(entry));
    }
  }

  json::Value project = json::Value::object();
  project["kind"] = "screenshot";
  project["filePath"] = path_text(image);
  project["width"] = float_value(number_at(doc, "width").value_or(0));
  project["height"] = float_value(number_at(doc, "height").value_or(0));
  project["projectDir"] = path;
  project["recordingArea"] = copy_at(doc, "recording_area");
  project["cursorUnionBox"] = copy_at(doc, "cursor_union_box");
  // Only an absent member becomes an empty list; a stored null, or a value of another type, is
  // passed on as it is.
  const json::Value* areas = member(doc, "source_areas");
  project["sourceAreas"] = areas ? *areas : json::Value::array();
  project["extraImages"] = std::move(extras);
  return project;
}

std::expected<std::string, std::string> inline_screenshot_data_url(const json::Value& source) {
  auto file = text_at(source, "filePath");
  if (!file) return std::unexpected(std::string("Screenshot source path missing"));
  auto bytes = read_whole_file(*file, kImageReadBytes);
  if (!bytes) return std::unexpected(fmt::format("Could not load screenshot {}: {}", *file, bytes.error()));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return "data:image/png;base64," + capture::encode_base64(std::span<const std::uint8_t>(data, bytes->size()));
}

}  // namespace fw::library
