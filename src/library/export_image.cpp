/*
 * Decides whether a file is an exported image. The name is tried first and settles most of the
 * work without touching the file; the extended attribute is read when no prefix matches.
 */
#include "library/export_image.h"

#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "export/export_file.h"

namespace fw::library {

bool is_export_image(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::array<std::string_view, 4> kPrefixes = {"export_", "frame_export_", "frame_clipboard_", "snapshot_"};
  for (std::string_view prefix : kPrefixes) {
    // Without the length test "export_12" would pass, because all_of would see just its two
    // digits.
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 4) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size(), 4);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  const std::string& native = file.native();
  // c_str() would end at the NUL, and the attribute of another path would be read.
  if (native.find('\0') != std::string::npos) return false;
  // Two bytes of room, so that a two-byte value is told from the one-byte mark; a longer value
  // makes the call fail with ERANGE.
  unsigned char value[2] = {0, 0};
  const ssize_t length = ::getxattr(native.c_str(), exports::kExportMarkAttribute, value, sizeof value);
  return length == 1 && value[0] == 1;
}

}  // namespace fw::library
