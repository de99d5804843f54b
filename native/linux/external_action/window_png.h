// The file side of the window PNG: what an agent's path may replace and how. Any thread.
#pragma once

#include <cstdint>
#include <span>

namespace fw::native::external_action {

// 0 when `path` may be replaced: nothing there, a symlink (replaced, not followed) or a file that
// starts with the PNG signature; else -115 (a directory, another file, an unreadable one).
int32_t check_png_destination(const char* path);
// Writes `bytes` to a temporary sibling (0600) and renames it over `path`: -115 as above or when
// the sibling cannot be made, -116 when writing or the rename fails. The path is untouched then.
int32_t replace_file(const char* path, std::span<const std::uint8_t> bytes);

}  // namespace fw::native::external_action
