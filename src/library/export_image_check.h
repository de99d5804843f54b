// The test for an exported image file: by its file name, or by the export mark. Any thread; reads one
// extended attribute.
#pragma once

#include <filesystem>

namespace fw::library {

// True when the file name, ASCII letters lower-cased, begins with "export_", "frame_export_",
// "frame_clipboard_" or "snapshot_" followed by four ASCII digits, or when the file (symbolic links
// followed) carries the export mark with the one-byte value 1. False otherwise, also when the
// attribute cannot be read.
bool is_export_image(const std::filesystem::path& path);

}  // namespace fw::library
