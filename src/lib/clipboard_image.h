// Image files for the clipboard: decoding (PNG, JPEG, TIFF through gdk-pixbuf, WebP through libwebp)
// and writing RGBA pixels to the GTK clipboard.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/system_commands.h"
#include "webview/app.h"

namespace fw {

// Reads and decodes `path` by its content into 8-bit RGBA. Error: the cause. Blocking pool.
std::expected<shell::RgbaImage, std::string> decode_image_file(const std::filesystem::path& path);

// Sets the image on the CLIPBOARD selection, on the main thread (waits). Error: the cause. Any thread
// but the main one.
std::expected<void, std::string> write_clipboard_image(webview::App& app, const shell::RgbaImage& image);

}  // namespace fw
