/*
 * Tells exported images from other files, by a name pattern and then by a one-byte attribute. The
 * name is tested first because that needs no system call.
 */
#include "library/export_image_check.h"

#include <sys/xattr.h>

#include <string>
#include <string_view>

#include "export/export_file.h"

namespace fw::library {
namespace {

// Takes its own copy of the name, which it lower-cases in place; letters outside ASCII stay as
// they are.
bool has_export_name(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view prefix : {"export_", "frame_export_", "frame_clipboard_", "snapshot_"}) {
    if (!std::string_view(name).starts_with(prefix)) continue;
    // Keeps the digit loop inside the string; "export_123" is one character short.
    if (name.size() < prefix.size() + 4) continue;
    bool digits = true;
    for (std::size_t i = prefix.size(); i < prefix.size() + 4; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
    if (digits) return true;
  }
  return false;
}

bool has_export_mark(const std::filesystem::path& path) {
  // The spare second byte lets a two-byte value show up as size 2 and be refused.
  unsigned char value[2] = {0, 0};
  const ssize_t size = ::getxattr(path.c_str(), exports::kExportMarkAttribute, value, sizeof value);
  return size == 1 && value[0] == 1;
}

}  // namespace

bool is_export_image(const std::filesystem::path& path) {
  if (has_export_name(path.filename().string())) return true;
  // An embedded NUL would cut the path short at the system call.
  if (path.native().find('\0') != std::string::npos) return false;
  return has_export_mark(path);
}

}  // namespace fw::library
