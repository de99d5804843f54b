// Writing the library's cache files: whole contents into a named file, or into place by a rename so
// that a reader meets the old file or the new one, never a part. No flush: a cache may be lost in a
// crash, never half-read. Blocking I/O; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fw::library {

// Creates or truncates `file` (0666 before the umask) and writes all of `bytes`. Error: the system's
// text (`os_error_text`).
std::expected<void, std::string> write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` to a temporary sibling ".<name>.<pid>-<n>.tmp" and renames it over `target`; the
// temporary is removed when a step fails. Error: the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace fw::library
