// How bundle loading reads the recording and screenshot documents and the folder around them: typed
// look-ups that count a value of another JSON type as absent, status queries with symbolic links
// followed, and the text of paths. Any thread; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::library {

// `object[key]`, or nullptr when `object` is not an object or has no such key.
const json::Value* member(const json::Value& object, std::string_view key);
// A JSON number (integer or not) as a 64-bit float.
std::optional<double> number_at(const json::Value& object, std::string_view key);
// A JSON number written without fraction or exponent that fits a signed 64-bit integer (5.0 is none).
std::optional<std::int64_t> integer_at(const json::Value& object, std::string_view key);
std::optional<std::int64_t> as_integer(const json::Value& value);
std::optional<std::string> text_at(const json::Value& object, std::string_view key);
std::optional<bool> bool_at(const json::Value& object, std::string_view key);
// A copy of the member, or null when it is missing.
json::Value copy_at(const json::Value& object, std::string_view key);

// A float for an answer: non-finite values become null.
json::Value float_value(double value);

// A status query on `path` succeeds (symbolic links followed; any kind of entry). A path that holds a
// NUL byte names nothing.
bool path_exists(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
bool is_plain_file(const std::filesystem::path& path);

// The path as answer text. Invalid UTF-8 stays in the value and becomes U+FFFD when the canonical
// writer writes it, as every answer is written.
std::string path_text(const std::filesystem::path& path);

// The text after the last "." of a file name, unless that dot is the name's first character.
std::optional<std::string_view> name_extension(std::string_view name);

// The whole regular file, at most `max_bytes`, as UTF-8 text; the cause is the bounded reader's
// ("<path> is not a regular file", "<path> is larger than <n> bytes", the system's error text), or
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The file's JSON document, when it reads as UTF-8 text within `max_bytes` and parses; none otherwise.
std::optional<json::Value> read_json_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace fw::library
