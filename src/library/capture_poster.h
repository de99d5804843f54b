// Where the poster of a loose image file is cached: "$XDG_CACHE_HOME/app.framewell/capture-posters/
// <16 hex>.jpg", named by SipHash-1-3-64 (zero keys) of the path's text exactly as given (invalid UTF-8
// replaced) followed by the byte 0xFF. Two spellings of one file give two names. Any thread; no I/O.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw::library {

// 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(std::uint64_t value);

// The cache path of `path`'s poster, or none when the cache folder cannot be determined. Creates
// nothing and does not test whether the file exists.
std::optional<std::filesystem::path> capture_poster_path(std::string_view path);

}  // namespace fw::library
