// A screenshot bundle opened like a recording, and an image handed to a page as a data URL. Only
// reads. Any thread; no state.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace fw::library {

// The `LoadedProject` of kind "screenshot" of bundle `path` (unchanged in `projectDir`), from
// "screenshot/metadata.json". Errors: "read screenshot metadata: {}", "parse screenshot metadata: {}",
// "Screenshot file not found: {}".
std::expected<json::Value, std::string> load_screenshot_bundle(const std::string& path);

// "data:image/png;base64," and the Base64 of the file named by `source`'s text "filePath", whatever
// the file holds. Errors: "Could not load screenshot {}: {}", "Screenshot source path missing".
// Blocking read of the whole file.
std::expected<std::string, std::string> inline_screenshot_data_url(const json::Value& source);

}  // namespace fw::library
