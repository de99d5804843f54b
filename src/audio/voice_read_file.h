// Reads a whole file with plain system calls (no stream exceptions). Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fw::audio {

// The file's bytes, or "<strerror> (os error <n>)".
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace fw::audio
