/*
 * Runs one table of paths and contents through mime_type_for, covering the extension lookup, the
 * content tests and the cases where one must not hide the other.
 */
#include "config/mime_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::config {
namespace {

// Keeps the characters without a terminating zero, which would turn the plain text rows into
// binary ones.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(MimeType, ByExtensionThenByContent) {
  struct Case {
    const char* path;
    std::vector<std::uint8_t> content;
    const char* mime;
  };
  // Rows with empty content can only be answered from the extension. "/LICENSE" has spaces and an
  // upper-case doctype, so it needs both the skipping and the case folding. "/noext" ends in a
  // zero byte and checks that the PNG signature is tried before the search for zeros.
  const Case cases[] = {
      {"/index.html", bytes("x"), "text/html"},
      {"/assets/index-B9.js", bytes("x"), "text/javascript"},
      {"/assets/a.CSS", bytes("x"), "text/css"},
      {"/assets/Inter.woff2", {}, "font/woff2"},
      {"/models/phone.glb", {}, "model/gltf-binary"},
      {"/wallpapers/a.webp", {}, "image/webp"},
      {"/cursors/arrow.svg", {}, "image/svg+xml"},
      {"/shaders/display.frag", {}, "text/plain"},
      {"/environments/studio.hdr", {}, "image/vnd.radiance"},
      {"/LICENSE", bytes("  <!DOCTYPE html><p>"), "text/html"},
      {"/noext", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0}, "image/png"},
      {"/blob", {0x01, 0x00, 0x02}, "application/octet-stream"},
      {"/notes", bytes("plain words"), "text/plain"},
      {"/dir.v2/file", bytes("plain"), "text/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path, c.content), c.mime) << c.path;
}

}  // namespace
}  // namespace fw::config
