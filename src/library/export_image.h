// The test for an exported image file, shared by the library scan and the file commands. Pure but for
// one extended-attribute read; any thread.
#pragma once

#include <filesystem>

namespace fw::library {

// Whether `file` is an exported image: its name (ASCII lower-cased) starts with "export_",
// "frame_export_", "frame_clipboard_" or "snapshot_" and four digits, or it carries the export mark
// attribute with the one-byte value 1.
bool is_export_image(const std::filesystem::path& file);

}  // namespace fw::library
