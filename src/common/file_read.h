// Reads a whole file with plain system calls (no stream exceptions). Any thread; blocking.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fw {

// A system error as "<strerror> (os error <n>)", for example "No such file or directory (os error 2)".
std::string os_error_text(int code);

// The file's bytes, or the cause as `os_error_text`.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);
// The same, with the cause as its errno value (ENOENT for a file that does not exist).
std::expected<std::string, int> read_whole_file_or_errno(const std::filesystem::path& path);

}  // namespace fw
